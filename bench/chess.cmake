# The chess rules: legal move generation, the legality test, SAN writing and
# move text reading on a spread of middle-game positions, and a perft walk.
add_executable(chess_bench ${CMAKE_CURRENT_LIST_DIR}/chess_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/quit_for_tests.cpp)
target_include_directories(chess_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(chess_bench PRIVATE quendrix_chess quendrix_base
  benchmark::benchmark benchmark::benchmark_main)

# The replay of PGN moves alone (move text to a legal move, then the move
# played with its check test), on games read into memory first, so that the
# reader's share is left out.
add_executable(replay_bench ${CMAKE_CURRENT_LIST_DIR}/replay_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/quit_for_tests.cpp)
target_include_directories(replay_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(replay_bench PRIVATE quendrix_book quendrix_chess quendrix_base
  benchmark::benchmark)
target_compile_definitions(replay_bench PRIVATE
  MAKE_BOOK_GEN_BIN="$<TARGET_FILE:make_book_gen>"
  REPLAY_BENCH_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(replay_bench make_book_gen)

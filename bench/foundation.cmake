# The foundation: the wildcard matcher on an ordinary XBoard command and on a
# long line built to make several stars try every end; the progress bar's
# test made once per counted unit.
add_executable(foundation_bench ${CMAKE_CURRENT_LIST_DIR}/foundation_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/quit_for_tests.cpp)
target_include_directories(foundation_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(foundation_bench PRIVATE quendrix_base
  benchmark::benchmark benchmark::benchmark_main)

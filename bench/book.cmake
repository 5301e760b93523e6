# The opening book: lookups on disk and the adapter's move choice.
add_executable(book_bench ${CMAKE_CURRENT_LIST_DIR}/book_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/quit_for_tests.cpp)
target_include_directories(book_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(book_bench PRIVATE quendrix_book quendrix_chess quendrix_base
  benchmark::benchmark benchmark::benchmark_main)

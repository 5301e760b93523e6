# merge-book against cat on two generated books of 10 million entries each.
add_executable(merge_book_bench ${CMAKE_CURRENT_LIST_DIR}/merge_book_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/quit_for_tests.cpp)
target_include_directories(merge_book_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(merge_book_bench PRIVATE quendrix_book quendrix_chess quendrix_base
  benchmark::benchmark)
target_compile_definitions(merge_book_bench PRIVATE QUENDRIX_BIN="$<TARGET_FILE:quendrix>")
add_dependencies(merge_book_bench quendrix)

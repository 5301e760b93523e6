# The engine link: reading engine lines (dispatch, line taking), the
# isready round trip through real pipes, and the CPU used while a wait sleeps.
add_executable(engine_bench ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/quit_for_tests.cpp)
target_include_directories(engine_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(engine_bench PRIVATE quendrix_engine quendrix_chess quendrix_base
  benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(engine_bench PRIVATE FAKE_ENGINE_BIN="$<TARGET_FILE:fake_engine>")
add_dependencies(engine_bench fake_engine)

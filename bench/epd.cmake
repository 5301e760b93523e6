# The EPD runner: positions per second through the built program against the
# fake engine, the program's CPU use while the engine thinks, and the solution
# test that runs after every engine report once a stop is near.
add_executable(epd_bench ${CMAKE_CURRENT_LIST_DIR}/epd_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/quit_for_tests.cpp)
target_include_directories(epd_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(epd_bench PRIVATE quendrix_epd quendrix_session quendrix_engine quendrix_chess
  quendrix_base
  benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(epd_bench PRIVATE
  QUENDRIX_BIN="$<TARGET_FILE:quendrix>"
  FAKE_ENGINE_BIN="$<TARGET_FILE:fake_engine>"
  QUENDRIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(epd_bench quendrix fake_engine)

# The adapter's round trip over a 300-move game against relay_min, the
# smallest relay (one poll loop forwarding whole reads), with the fake engine.
add_executable(relay_min ${CMAKE_CURRENT_LIST_DIR}/relay_min.cpp)

add_executable(relay_bench ${CMAKE_CURRENT_LIST_DIR}/relay_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/quit_for_tests.cpp)
target_include_directories(relay_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(relay_bench PRIVATE quendrix_chess quendrix_base benchmark::benchmark)
target_compile_definitions(relay_bench PRIVATE
  QUENDRIX_BIN="$<TARGET_FILE:quendrix>"
  RELAY_MIN_BIN="$<TARGET_FILE:relay_min>"
  FAKE_ENGINE_BIN="$<TARGET_FILE:fake_engine>")
add_dependencies(relay_bench quendrix relay_min fake_engine)

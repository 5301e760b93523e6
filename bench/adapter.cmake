# The adapter: relay latency GUI -> engine and engine -> GUI through the built
# quendrix, its CPU use while idle with an engine attached, and the GUI heard
# while the engine floods its output.
add_executable(adapter_bench ${CMAKE_CURRENT_LIST_DIR}/adapter_bench.cpp)
target_link_libraries(adapter_bench PRIVATE benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(adapter_bench PRIVATE
  QUENDRIX_BIN="$<TARGET_FILE:quendrix>"
  FAKE_ENGINE_BIN="$<TARGET_FILE:fake_engine>")
add_dependencies(adapter_bench quendrix fake_engine)

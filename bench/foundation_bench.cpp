// Benchmarks of the wildcard matcher: an ordinary "level" command, and a line
// of about 4000 characters ("level", a thousand words, a thousand colons) that
// fails against "level * *:* *" only after its stars have tried every end.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/parse.h"

namespace {

void match_each_iteration(benchmark::State& state, const std::string& line, const char* pattern) {
    std::string copy;
    for (auto _ : state) {
        copy = line;
        benchmark::DoNotOptimize(parse_match_command(copy.data(), pattern));
    }
    state.counters["line_bytes"] = double(line.size());
}

void BM_ParseMatchLevel(benchmark::State& state) {
    match_each_iteration(state, "level 40 5:00 0", "level * *:* *");
}
BENCHMARK(BM_ParseMatchLevel);

void BM_ParseMatchHostileLine(benchmark::State& state) {
    std::string line = "level";
    for (int i = 0; i < 1000; i++) line += " a";
    line += " ";
    for (int i = 0; i < 1000; i++) line += "b:";
    match_each_iteration(state, line, "level * *:* *");
}
BENCHMARK(BM_ParseMatchHostileLine)->Unit(benchmark::kMicrosecond);

} // namespace

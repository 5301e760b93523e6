// Benchmarks of the wildcard matcher: an ordinary "level" command, and a line
// of about 4000 characters ("level", a thousand words, a thousand colons) that
// fails against "level * *:* *" only after its stars have tried every end;
// and the progress bar's cost per counted unit.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/parse.h"
#include "foundation/platform.h"
#include "foundation/progress.h"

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

// The progress bar's cost per counted unit (one test per game in make-book):
// without a terminal, and on one, where every test reads the clock (a bar set
// active by hand, never drawn, so that nothing is written).
void BM_ProgressUpdateNoTerminal(benchmark::State& state) {
    Progress progress;
    progress_begin(&progress, "game", 1 << 30);
    int64_t count = 0;
    for (auto _ : state) {
        count++;
        if (progress_due(&progress)) progress_update(&progress, count, count);
    }
    progress_end(&progress);
    benchmark::DoNotOptimize(count);
}
BENCHMARK(BM_ProgressUpdateNoTerminal);

void BM_ProgressDueOnTerminal(benchmark::State& state) {
    Progress progress;
    progress_begin(&progress, "game", 1 << 30);
    progress.active = true; // as on a terminal
    progress.drawn_ms = platform_clock_ms();
    int64_t due = 0;
    for (auto _ : state) due += progress_due(&progress) ? 1 : 0;
    benchmark::DoNotOptimize(due);
}
BENCHMARK(BM_ProgressDueOnTerminal);

} // namespace

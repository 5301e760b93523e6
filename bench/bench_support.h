// What the benchmarks that run whole programs side by side share: the median
// of their timings, and runs of two benchmarks registered in turn, one
// iteration each, so that both meet the machine in the same state.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

inline double bench_median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Registers first and second, rounds times each and in turn, timed by hand.
inline void bench_register_alternating(const char* first_name, void (*first)(benchmark::State&),
                                       const char* second_name, void (*second)(benchmark::State&),
                                       int rounds) {
    for (int round = 0; round < rounds; round++) {
        benchmark::RegisterBenchmark(first_name, first)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(second_name, second)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

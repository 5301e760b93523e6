// What the benchmarks that run whole programs side by side share: starting a
// program on two pipes, the median of their timings, and runs of two
// benchmarks registered in turn, one iteration each, so that both meet the
// machine in the same state.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// A program started with its standard input and output on two new pipes.
struct BenchChild {
    pid_t pid;
    int to_child;   // its standard input
    int from_child; // its standard output
};

// Starts argv (a null-ended list; in dir, when given); a failure ends the benchmark.
inline BenchChild bench_spawn(const char* const* argv, const std::string& dir) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        close(in_pipe[1]);
        close(out_pipe[0]);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    return BenchChild{pid, in_pipe[1], out_pipe[0]};
}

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

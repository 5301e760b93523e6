// Benchmarks of the adapter through the built program, as a GUI meets it:
// - the relay: GUI "usermove" to the engine's "go", and the engine's
//   "bestmove" to the GUI's "move", median and 99th percentile. The benchmark
//   is GUI and engine at once; the engine side reaches quendrix through a
//   "cat" relay, whose own one-hop latency is measured as the baseline;
// - the CPU time quendrix uses in ten idle seconds with the fake engine attached;
// - the GUI's ping while the engine floods its output, and quit under that flood.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct LineReader {
    int fd;
    std::string pending;
};

// The next line from fd (no deadline beyond 10 seconds: a benchmark that stalls fails).
std::string read_line(LineReader* reader) {
    for (;;) {
        size_t end = reader->pending.find('\n');
        if (end != std::string::npos) {
            std::string line = reader->pending.substr(0, end);
            reader->pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        pollfd wait{reader->fd, POLLIN, 0};
        if (poll(&wait, 1, 10000) <= 0) {
            fprintf(stderr, "adapter_bench: no answer\n");
            exit(1);
        }
        char buffer[4096];
        ssize_t count = read(reader->fd, buffer, sizeof buffer);
        if (count <= 0) {
            fprintf(stderr, "adapter_bench: peer closed\n");
            exit(1);
        }
        reader->pending.append(buffer, size_t(count));
    }
}

std::string read_until_prefix(LineReader* reader, const std::string& prefix) {
    for (;;) {
        std::string line = read_line(reader);
        if (line.rfind(prefix, 0) == 0) return line;
    }
}

void write_line(int fd, const std::string& line) {
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) exit(1);
}

std::string make_dir(const char* name) {
    std::string dir = (std::filesystem::temp_directory_path() /
                       ("quendrix_bench_" + std::string(name) + "_" + std::to_string(getpid())))
                          .string();
    std::filesystem::create_directories(dir);
    return dir;
}

struct Program {
    pid_t pid;
    int to_program;
    LineReader from_program;
};

// Starts argv (in dir, when given) with its standard input and output on two
// new pipes.
Program spawn(const char* const* argv, const std::string& dir) {
    BenchChild child = bench_spawn(argv, dir);
    return Program{child.pid, child.to_child, {child.from_child, ""}};
}

// Starts quendrix in dir with the INI text and reads its banner.
Program start_quendrix(const std::string& dir, const std::string& ini) {
    std::ofstream(dir + "/quendrix.ini") << ini;
    const char* const argv[] = {QUENDRIX_BIN, "quendrix.ini", nullptr};
    Program program = spawn(argv, dir);
    read_line(&program.from_program);
    return program;
}

void stop_quendrix(Program* program) {
    write_line(program->to_program, "quit");
    close(program->to_program);
    int status;
    waitpid(program->pid, &status, 0);
    close(program->from_program.fd);
}

void report(benchmark::State& state, std::vector<double>& micros, const char* name) {
    std::sort(micros.begin(), micros.end());
    state.counters[std::string(name) + "_median_us"] = micros[micros.size() / 2];
    state.counters[std::string(name) + "_p99_us"] = micros[micros.size() * 99 / 100];
}

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_AdapterRelay(benchmark::State& state) {
    std::string dir = make_dir("relay");
    std::string in_fifo = dir + "/engine_in", out_fifo = dir + "/engine_out";
    mkfifo(in_fifo.c_str(), 0600);
    mkfifo(out_fifo.c_str(), 0600);
    // Read-write opens never block on a FIFO.
    int to_engine = open(in_fifo.c_str(), O_RDWR);
    LineReader from_engine{open(out_fifo.c_str(), O_RDWR), ""};

    Program gui =
        start_quendrix(dir, "EngineCommand = cat engine_in & exec cat > engine_out\n[Engine]\n");
    read_until_prefix(&from_engine, "uci");
    write_line(to_engine, "id name Relay");
    write_line(to_engine, "uciok");
    read_until_prefix(&from_engine, "isready");
    write_line(to_engine, "readyok");

    std::vector<double> to_go, to_move;
    for (auto _ : state) {
        write_line(gui.to_program, "new");
        auto start = Clock::now();
        write_line(gui.to_program, "usermove e2e4");
        read_until_prefix(&from_engine, "go");
        to_go.push_back(micros_since(start));

        start = Clock::now();
        write_line(to_engine, "bestmove e7e5");
        read_until_prefix(&gui.from_program, "move");
        to_move.push_back(micros_since(start));
    }
    report(state, to_go, "usermove_to_go");
    report(state, to_move, "bestmove_to_move");
    stop_quendrix(&gui);
    close(to_engine);
    close(from_engine.fd);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AdapterRelay)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// One hop through a "cat" process: what the engine side's relay adds to the
// figures above, to be subtracted from them.
void BM_CatHopBaseline(benchmark::State& state) {
    const char* const argv[] = {"cat", nullptr};
    Program cat = spawn(argv, "");
    std::vector<double> hop;
    for (auto _ : state) {
        auto start = Clock::now();
        write_line(cat.to_program, "bestmove e7e5");
        read_line(&cat.from_program);
        hop.push_back(micros_since(start));
    }
    report(state, hop, "cat_hop");
    close(cat.to_program);
    int status;
    waitpid(cat.pid, &status, 0);
    close(cat.from_program.fd);
}
BENCHMARK(BM_CatHopBaseline)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// CPU time of a process so far, in seconds (its scheduler's run time).
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    in >> nanoseconds;
    return nanoseconds / 1e9;
}

// Starts quendrix in dir with the fake engine on the script, and a new game
// once the feature list is done.
Program start_game_with_fake(const std::string& dir, const std::string& script) {
    std::ofstream(dir + "/engine.script") << script;
    Program gui = start_quendrix(dir, std::string("EngineCommand = ") + FAKE_ENGINE_BIN + " " +
                                          dir + "/engine.script\n[Engine]\n");
    write_line(gui.to_program, "xboard");
    write_line(gui.to_program, "protover 2");
    read_until_prefix(&gui.from_program, "feature done=1");
    write_line(gui.to_program, "new");
    return gui;
}

void BM_AdapterIdleCpu(benchmark::State& state) {
    std::string dir = make_dir("idle");
    Program gui = start_game_with_fake(dir, "name Idle\n");
    for (auto _ : state) {
        double before = cpu_seconds(gui.pid);
        sleep(10);
        state.counters["idle_cpu_ms_per_10s"] = (cpu_seconds(gui.pid) - before) * 1000.0;
    }
    stop_quendrix(&gui);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AdapterIdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

// An engine that floods its output without pause (a long pv, so that reading
// costs more than writing): the GUI's "ping" to its "pong" meanwhile, and the
// time from "quit" to the program's exit, its engine ended.
void BM_AdapterUnderFlood(benchmark::State& state) {
    std::string dir = make_dir("flood");
    Program gui = start_game_with_fake(
        dir, "on go* => flood info depth 1 score cp 5 nodes 10 pv e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 "
             "g8f6 e1g1 f8e7 f1e1 b7b5 a4b3 d7d6 c2c3 e8g8 h2h3\n");
    write_line(gui.to_program, "e2e4");
    std::vector<double> pong;
    int n = 0;
    for (auto _ : state) {
        std::string id = std::to_string(++n);
        auto start = Clock::now();
        write_line(gui.to_program, "ping " + id);
        read_until_prefix(&gui.from_program, "pong " + id);
        pong.push_back(micros_since(start));
    }
    report(state, pong, "ping_to_pong");
    auto start = Clock::now();
    stop_quendrix(&gui);
    state.counters["quit_to_exit_ms"] = micros_since(start) / 1000.0;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AdapterUnderFlood)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

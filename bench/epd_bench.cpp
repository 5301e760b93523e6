// Benchmarks of the EPD runner:
// - a suite of 240 positions through the built program, the fake engine
//   answering every search at once with 20 reports: wall and CPU time per position;
// - the program's CPU time while the engine thinks silently for two seconds;
// - epd_move_solves on a real position, the test made after every engine
//   report once the depth and time conditions of an early stop hold;
// - "Win at Chess" (299 positions) through Debian's Stockfish, one thread
//   and a fixed 0.2 s a position, with one engine and with eight at once
//   ("-concurrency"): the wall time of the whole run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "chess/attack.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/piece.h"
#include "chess/square.h"
#include "epd/epd.h"
#include "foundation/option.h"
#include "notation/san.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string make_dir(const char* name) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("quendrix_bench_epd_" + std::string(name) + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Writes the INI file and the fake engine's script into dir.
void prepare(const std::string& dir, const std::string& script, const std::string& suite) {
    std::ofstream(dir + "/engine.script") << script;
    std::ofstream(dir + "/suite.epd") << suite;
    std::ofstream(dir + "/quendrix.ini")
        << "EngineCommand = " FAKE_ENGINE_BIN " engine.script\n[Engine]\n";
}

struct RunCost {
    double wall_seconds;
    double cpu_seconds; // quendrix and the engine it reaped
};

// Runs "quendrix epd-test -epd suite.epd" and the arguments in dir, its
// report to /dev/null.
RunCost run_suite(const std::string& dir, const std::vector<std::string>& arguments = {}) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<const char*> argv = {QUENDRIX_BIN, "epd-test", "-epd", "suite.epd"};
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        execv(QUENDRIX_BIN, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "epd_bench: quendrix failed\n");
        exit(1);
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return {wall, cpu};
}

// The mean cost of one run of the suite over the benchmark's iterations.
RunCost run_suite_mean(benchmark::State& state, const std::string& dir) {
    RunCost total = {0.0, 0.0};
    for (auto _ : state) {
        RunCost cost = run_suite(dir);
        total.wall_seconds += cost.wall_seconds;
        total.cpu_seconds += cost.cpu_seconds;
    }
    double runs = double(state.iterations());
    return {total.wall_seconds / runs, total.cpu_seconds / runs};
}

void BM_EpdSuiteThroughProgram(benchmark::State& state) {
    const int repeats = 20;
    std::string wac = slurp(QUENDRIX_SOURCE_DIR "/tests/epd/data/wac12.epd");
    std::string suite;
    for (int i = 0; i < repeats; i++) suite += wac;
    int positions = repeats * 12;
    // Every search: 20 reports of a one-move pv (legal or not, each is read)
    // and the bestmove, all at once.
    std::string answer = "on go* =>";
    for (int depth = 1; depth <= 20; depth++) {
        answer += " send info depth " + std::to_string(depth) + " score cp 10 time " +
                  std::to_string(depth) + " nodes 1000 pv a1a2 ;";
    }
    answer += " send bestmove a1a2\n";
    std::string dir = make_dir("suite");
    prepare(dir, answer, suite);

    RunCost mean = run_suite_mean(state, dir);
    state.counters["positions"] = positions;
    state.counters["wall_us_per_position"] = mean.wall_seconds / positions * 1e6;
    state.counters["cpu_us_per_position"] = mean.cpu_seconds / positions * 1e6;
}
BENCHMARK(BM_EpdSuiteThroughProgram)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EpdIdleWhileEngineThinks(benchmark::State& state) {
    std::string dir = make_dir("idle");
    prepare(dir,
            "on go* => send info depth 1 score cp 0 time 1 nodes 1 pv g2g7 ; sleep 2000 ; "
            "send bestmove g2g7\n",
            "7k/8/8/8/8/8/6Q1/6K1 w - - bm Qg7+; id \"idle\";\n");
    RunCost mean = run_suite_mean(state, dir);
    state.counters["wall_s"] = mean.wall_seconds;
    state.counters["cpu_ms_per_run"] = mean.cpu_seconds * 1e3;
}
BENCHMARK(BM_EpdIdleWhileEngineThinks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EpdMoveSolves(benchmark::State& state) {
    option_defaults();
    cell_tables_init();
    piece_tables_init();
    attack_tables_init();
    key_tables_init();
    Board board;
    board_from_fen(&board, "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1");
    Move move = move_from_text("Qg6", &board);
    for (auto _ : state) {
        benchmark::DoNotOptimize(epd_move_solves(&board, "", move, "Qh7+ Qg6 Nxd7"));
    }
}
BENCHMARK(BM_EpdMoveSolves);

// The engines search at a fixed time (the early stop needs as much time as
// the limit), so the wall time tells how well the engines are kept busy.
void BM_EpdStockfishConcurrency(benchmark::State& state) {
    const char* stockfish = "/usr/games/stockfish";
    if (access(stockfish, X_OK) != 0) {
        state.SkipWithError("stockfish is not installed (apt-get install stockfish)");
        return;
    }
    std::string dir = make_dir(("stockfish" + std::to_string(state.range(0))).c_str());
    std::ofstream(dir + "/suite.epd") << slurp(QUENDRIX_SOURCE_DIR "/tests/epd/data/wac.epd");
    std::ofstream(dir + "/quendrix.ini")
        << "EngineCommand = " << stockfish << "\n[Engine]\nThreads = 1\nHash = 16\n";
    RunCost cost = {0.0, 0.0};
    for (auto _ : state) {
        cost = run_suite(dir, {"-max-time", "0.2", "-min-time", "0.2", "-concurrency",
                               std::to_string(state.range(0))});
    }
    state.counters["engines"] = double(state.range(0));
    state.counters["wall_s"] = cost.wall_seconds;
    state.counters["cpu_s"] = cost.cpu_seconds;
}
BENCHMARK(BM_EpdStockfishConcurrency)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

// The engine link's costs: one "info" line read into the record, lines taken
// out of a full buffer, an isready/readyok round trip over real pipes, a long
// "position" line, and the processor time a wait uses while the engine is silent.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "chess/attack.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/piece.h"
#include "chess/square.h"
#include "engine/pipe.h"
#include "engine/uci.h"
#include "foundation/option.h"
#include "foundation/util.h"

namespace {

void tables() {
    static bool done = false;
    if (done) return;
    signal(SIGPIPE, SIG_IGN); // as in the program
    option_defaults();
    cell_tables_init();
    piece_tables_init();
    attack_tables_init();
    key_tables_init();
    done = true;
}

const char* const INFO_LINE =
    "info depth 18 seldepth 27 multipv 1 score cp 31 nodes 1843221 nps 1620000 hashfull 412 "
    "tbhits 0 time 1138 pv e2e4 e7e5 g1f3 b8c6 f1b5 g8f6 e1g1 f6e4 f1e1 e4d6";

// The frequent line of a search: no pv, so no move list to test for legality.
const char* const CURRMOVE_LINE = "info depth 18 currmove g1f3 currmovenumber 3";

void dispatch_loop(benchmark::State& state, const char* line) {
    tables();
    static Uci uci;
    memset(&uci, 0, sizeof uci);
    board_set_start(&uci.position);
    uci_reset_search(&uci);
    uci.searching = true;
    uci.go_nb = 1;
    static UciInfo info;
    for (auto _ : state) benchmark::DoNotOptimize(uci_dispatch(&uci, line, &info));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_DispatchInfoPv(benchmark::State& state) {
    dispatch_loop(state, INFO_LINE);
}
BENCHMARK(BM_DispatchInfoPv);
// A further line of a multi-line search: read into the line_ fields, the
// engine's own line kept.
void BM_DispatchInfoLine2(benchmark::State& state) {
    std::string line = INFO_LINE;
    line.replace(line.find("multipv 1"), 9, "multipv 2");
    dispatch_loop(state, line.c_str());
}
BENCHMARK(BM_DispatchInfoLine2);
void BM_DispatchCurrmove(benchmark::State& state) {
    dispatch_loop(state, CURRMOVE_LINE);
}
BENCHMARK(BM_DispatchCurrmove);

void BM_TakeLines(benchmark::State& state) {
    static Pipe pipe;
    std::string block;
    while (block.size() + 80 < PIPE_BUFFER_SIZE)
        block += "info depth 12 currmove e2e4 currmovenumber 1 nodes 12345\r\n";
    char line[PIPE_BUFFER_SIZE];
    int64_t lines = 0;
    for (auto _ : state) {
        memcpy(pipe.buffer, block.data(), block.size());
        pipe.used = int(block.size());
        while (pipe_take_line(&pipe, line)) lines++;
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_TakeLines);

void start_fake(const char* script) {
    std::string path =
        (std::filesystem::temp_directory_path() / "quendrix_engine_bench.script").string();
    std::ofstream(path) << script;
    std::string command = "'" FAKE_ENGINE_BIN "' " + path;
    option_store("EngineCommand", command.c_str());
    engine_open(command.c_str());
    UciSettings settings = {option_integer("MateScore"), option_integer("UCIVersion"),
                            command.c_str()};
    uci_handshake(&uci_session, &settings);
}

void stop_fake() {
    engine_put("quit");
    engine_drain();
    engine_shutdown(&uci_session);
    pipe_reap(&engine_pipe, 1000);
}

void BM_ReadyRoundTrip(benchmark::State& state) {
    tables();
    start_fake("");
    for (auto _ : state) uci_wait_ready(&uci_session);
    stop_fake();
}
BENCHMARK(BM_ReadyRoundTrip)->Unit(benchmark::kMicrosecond);

// The "position" command of a long game (2000 plies) sent whole, and the
// isready after it: what a move costs late in a marathon game.
void BM_LongPositionLine(benchmark::State& state) {
    tables();
    start_fake("");
    for (auto _ : state) {
        engine_append("position startpos moves");
        for (int i = 0; i < 500; i++) engine_append(" g1f3 g8f6 f3g1 f6g8");
        engine_put("%s", "");
        uci_wait_ready(&uci_session);
    }
    stop_fake();
}
BENCHMARK(BM_LongPositionLine)->Unit(benchmark::kMicrosecond);

// A wait on an engine that answers after 200 ms: the processor time it takes
// shows whether the wait sleeps or spins.
void BM_SilentWaitCpu(benchmark::State& state) {
    tables();
    start_fake("on isready => sleep 200 ; send readyok\n");
    double cpu_ms = 0;
    for (auto _ : state) {
        std::clock_t before = std::clock();
        uci_wait_ready(&uci_session);
        cpu_ms += 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC;
    }
    state.counters["cpu_ms_per_wait"] = cpu_ms / double(state.iterations());
    stop_fake();
}
BENCHMARK(BM_SilentWaitCpu)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The adapter's round trip against the smallest possible relay, over a whole
// game of 300 moves. The benchmark is the GUI; both sides talk to the same
// scripted fake engine, which answers the n-th "go" with Black's n-th move:
// - through quendrix: "usermove" in, "position" and "go" to the engine,
//   "bestmove" back and "move" out;
// - through relay_min (one poll loop forwarding whole reads): the very lines
//   quendrix sends the engine ("position" with the whole game, then "go") in,
//   "bestmove" out.
// Each round trip is timed from the GUI's write to the answer's arrival. The
// games alternate between the two, each in fresh processes, and the medians
// are printed by band of move numbers with their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "chess/attack.h"
#include "chess/game.h"
#include "chess/key.h"
#include "chess/movegen.h"
#include "chess/piece.h"
#include "chess/square.h"
#include "foundation/option.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int GAME_MOVES = 300; // round trips per game: White's moves, each answered
constexpr int BAND_MOVES = 50;  // moves per band of the report
constexpr int BANDS = GAME_MOVES / BAND_MOVES;

// The game both sides play: the coordinate text of every ply.
std::vector<std::string> game_plies;
std::string bench_dir;

std::mt19937_64 random_moves(20261222);

// Resets the fifty-move count: a pawn move or a capture.
bool resets_count(Move move, const Board* board) {
    return move_captures(move, board) || piece_has_pawn_bits(board->cells[move_from_cell(move)]);
}

// A random legal game of 2 * GAME_MOVES plies that no rule ends: quiet piece
// moves while the fifty-move count is low, pawn moves or captures as it
// grows, and never a move after which the game is over.
bool generate_game() {
    auto game = std::make_unique<Game>();
    auto trial = std::make_unique<Game>();
    game_new(game.get());
    game_plies.clear();
    for (int ply = 0; ply < 2 * GAME_MOVES; ply++) {
        MoveList list;
        gen_legal(&list, &game->board);
        std::vector<Move> quiet, reset;
        for (int i = 0; i < list_size(&list); i++) {
            Move move = list_move_at(&list, i);
            *trial = *game;
            game_add_move(trial.get(), move);
            if (game_result_code(trial.get()) != GameOngoing) continue;
            (resets_count(move, &game->board) ? reset : quiet).push_back(move);
        }
        bool want_reset = game->board.halfmove_clock >= 60 || quiet.empty();
        std::vector<Move>& pool = want_reset && !reset.empty() ? reset : quiet;
        if (pool.empty()) return false;
        Move move = pool[random_moves() % pool.size()];
        char text[16];
        move_to_can(move, &game->board, text, sizeof text);
        game_plies.push_back(text);
        game_add_move(game.get(), move);
    }
    return true;
}

struct Program {
    pid_t pid;
    int to_program;
    int from_program;
    std::string pending;
};

Program spawn(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    BenchChild child = bench_spawn(argv.data(), bench_dir);
    return Program{child.pid, child.to_child, child.from_child, ""};
}

void send_text(Program* program, const std::string& text) {
    if (write(program->to_program, text.data(), text.size()) != ssize_t(text.size())) exit(1);
}

// Reads until a line beginning with the prefix has come (10 seconds at most:
// a benchmark that stalls fails).
void read_until_prefix(Program* program, const std::string& prefix) {
    for (;;) {
        size_t end;
        while ((end = program->pending.find('\n')) != std::string::npos) {
            bool found = program->pending.compare(0, prefix.size(), prefix) == 0;
            program->pending.erase(0, end + 1);
            if (found) return;
        }
        pollfd wait{program->from_program, POLLIN, 0};
        char buffer[65536];
        ssize_t count = poll(&wait, 1, 10000) > 0 ? read(wait.fd, buffer, sizeof buffer) : -1;
        if (count <= 0) {
            fprintf(stderr, "relay_bench: no \"%s\" came\n", prefix.c_str());
            exit(1);
        }
        program->pending.append(buffer, size_t(count));
    }
}

// The CPU time a process has used so far, in microseconds (its scheduler's run time).
double cpu_micros(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    in >> nanoseconds;
    return nanoseconds / 1e3;
}

void finish(Program* program) {
    close(program->to_program);
    int status;
    waitpid(program->pid, &status, 0);
    close(program->from_program);
}

// The engine's script: Black's moves of the game, one per "go", in order.
void write_engine_script() {
    std::ofstream script(bench_dir + "/engine.script");
    script << "name Relay Bench\n";
    for (int move = 0; move < GAME_MOVES; move++) {
        script << "once go* => send bestmove " << game_plies[size_t(2 * move + 1)] << "\n";
    }
}

std::string engine_command() {
    return std::string(FAKE_ENGINE_BIN) + " " + bench_dir + "/engine.script";
}

// Round-trip times in microseconds, by move index, of every game played, and
// the CPU time per move of the program in the middle.
std::vector<double> quendrix_times[GAME_MOVES], relay_times[GAME_MOVES];
std::vector<double> quendrix_cpu, relay_cpu;

double play_quendrix_game() {
    std::ofstream(bench_dir + "/quendrix.ini")
        << "EngineCommand = " << engine_command() << "\n[Engine]\n";
    Program gui = spawn({QUENDRIX_BIN, "quendrix.ini"});
    send_text(&gui, "xboard\nprotover 2\n");
    read_until_prefix(&gui, "feature done=1");
    send_text(&gui, "new\n");
    double total = 0;
    double cpu_before = cpu_micros(gui.pid);
    for (int move = 0; move < GAME_MOVES; move++) {
        std::string line = "usermove " + game_plies[size_t(2 * move)] + "\n";
        auto start = Clock::now();
        send_text(&gui, line);
        read_until_prefix(&gui, "move ");
        double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        quendrix_times[move].push_back(micros);
        total += micros;
    }
    quendrix_cpu.push_back((cpu_micros(gui.pid) - cpu_before) / GAME_MOVES);
    send_text(&gui, "quit\n");
    finish(&gui);
    return total;
}

double play_relay_game() {
    Program gui = spawn({RELAY_MIN_BIN, engine_command()});
    send_text(&gui, "uci\n");
    read_until_prefix(&gui, "uciok");
    send_text(&gui, "isready\n");
    read_until_prefix(&gui, "readyok");
    send_text(&gui, "ucinewgame\n");
    std::string position = "position startpos moves";
    double total = 0;
    double cpu_before = cpu_micros(gui.pid);
    for (int move = 0; move < GAME_MOVES; move++) {
        position += " " + game_plies[size_t(2 * move)];
        std::string lines = position + "\ngo wtime 300000 btime 300000\n";
        auto start = Clock::now();
        send_text(&gui, lines);
        read_until_prefix(&gui, "bestmove");
        double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        relay_times[move].push_back(micros);
        total += micros;
        position += " " + game_plies[size_t(2 * move + 1)];
    }
    relay_cpu.push_back((cpu_micros(gui.pid) - cpu_before) / GAME_MOVES);
    finish(&gui);
    return total;
}

// The median of every round trip of the band, over all games.
double band_median(const std::vector<double>* times, int band) {
    std::vector<double> all;
    for (int move = band * BAND_MOVES; move < (band + 1) * BAND_MOVES; move++) {
        all.insert(all.end(), times[move].begin(), times[move].end());
    }
    return bench_median(all);
}

void BM_QuendrixGame(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(play_quendrix_game() / 1e6);
}
void BM_RelayGame(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(play_relay_game() / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    option_defaults();
    cell_tables_init();
    piece_tables_init();
    attack_tables_init();
    key_tables_init();
    while (!generate_game()) {
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quendrix_relay_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    bench_dir = pattern;
    write_engine_script();
    const int games = 8;
    bench_register_alternating("BM_RelayGame", BM_RelayGame, "BM_QuendrixGame", BM_QuendrixGame,
                               games);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(bench_dir);
    if (quendrix_times[0].empty() || relay_times[0].empty()) return 0;
    printf("median round trip in microseconds, %zu games of %d moves each:\n",
           quendrix_times[0].size(), GAME_MOVES);
    printf("%-12s %10s %10s %7s\n", "moves", "quendrix", "relay", "ratio");
    for (int band = 0; band < BANDS; band++) {
        double quendrix = band_median(quendrix_times, band);
        double relay = band_median(relay_times, band);
        printf("%4d-%-7d %10.1f %10.1f %7.2f\n", band * BAND_MOVES + 1, (band + 1) * BAND_MOVES,
               quendrix, relay, quendrix / relay);
    }
    std::vector<double> all_quendrix, all_relay;
    for (int move = 0; move < GAME_MOVES; move++) {
        all_quendrix.insert(all_quendrix.end(), quendrix_times[move].begin(),
                            quendrix_times[move].end());
        all_relay.insert(all_relay.end(), relay_times[move].begin(), relay_times[move].end());
    }
    printf("%-12s %10.1f %10.1f %7.2f\n", "all", bench_median(all_quendrix),
           bench_median(all_relay), bench_median(all_quendrix) / bench_median(all_relay));
    printf("%-12s %10.1f %10.1f\n", "cpu per move", bench_median(quendrix_cpu),
           bench_median(relay_cpu));
    return 0;
}

// The chess work of replaying PGN games, as make-book does it for every move:
// the move text turned into a legal move and played, with the test of check
// on the side now to move, in one (move_from_text_play). The games (20,000
// random legal games from make_book_gen, about 1.9 M moves) are read into
// memory once, so the figure is the rules' cost alone, in ns a move.
//
//   replay_bench [--games=N] [benchmark flags]
// --games takes the first N games only (a short run under callgrind, whose
// instruction counts divided by the moves give instructions a move).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chess/attack.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/movegen.h"
#include "foundation/option.h"
#include "notation/pgn.h"
#include "notation/san.h"

namespace {

constexpr int REPLAY_GAMES = 20000;
const std::string PGN_PATH = std::string(MAKE_BOOK_BENCH_DIR) + "/replay_20k.pgn";
int games_wanted = REPLAY_GAMES;

struct Games {
    std::vector<char> texts;       // every move text, NUL-terminated, game after game
    std::vector<uint32_t> text_at; // offset of each move's text, as make-book keeps them
    std::vector<size_t> starts;    // index in text_at of each game's first move
    std::vector<int> move_nb;      // moves of each game
    long moves = 0;
};

bool ensure_pgn() {
    if (std::ifstream(PGN_PATH).good()) return true;
    std::string part = PGN_PATH + ".part";
    std::string command = std::string("'" MAKE_BOOK_GEN_BIN "' '") + part + "' " +
                          std::to_string(REPLAY_GAMES) + " 1";
    return system(command.c_str()) == 0 && std::rename(part.c_str(), PGN_PATH.c_str()) == 0;
}

const Games& games() {
    static Games list = [] {
        option_defaults();
        cell_tables_init();
        piece_tables_init();
        attack_tables_init();
        key_tables_init();
        Games out;
        if (!ensure_pgn()) return out;
        auto reader = std::make_unique<PgnReader>();
        pgn_open(reader.get(), PGN_PATH.c_str());
        char text[256];
        while (int(out.starts.size()) < games_wanted && pgn_next_game(reader.get())) {
            out.starts.push_back(out.text_at.size());
            int n = 0;
            while (pgn_next_move(reader.get(), text, sizeof text)) {
                out.text_at.push_back(uint32_t(out.texts.size()));
                out.texts.insert(out.texts.end(), text, text + strlen(text) + 1);
                n++;
            }
            out.move_nb.push_back(n);
            out.moves += n;
        }
        pgn_close(reader.get());
        return out;
    }();
    return list;
}

// Every game from the start position, as make-book's replay does it.
void BM_ReplayChess(benchmark::State& state) {
    const Games& list = games();
    if (list.moves == 0) return state.SkipWithError("could not read the PGN file");
    Board start;
    board_set_start(&start);
    uint64_t keys = 0;
    long played = 0;
    for (auto _ : state) {
        for (size_t g = 0; g < list.starts.size(); g++) {
            Board board = start;
            bool in_check = false;
            const uint32_t* at = &list.text_at[list.starts[g]];
            for (int i = 0; i < list.move_nb[g]; i++) {
                keys ^= board.key;
                Move move = move_from_text_play(&list.texts[at[i]], &board, &in_check);
                if (move == NoMove) break;
                played++;
            }
        }
    }
    benchmark::DoNotOptimize(keys);
    if (played != list.moves * long(state.iterations())) state.SkipWithError("a move was refused");
    state.counters["ns_per_move"] = benchmark::Counter(
        double(played), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["moves"] = double(list.moves);
}
BENCHMARK(BM_ReplayChess)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--games=", 8) == 0) games_wanted = atoi(argv[i] + 8);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

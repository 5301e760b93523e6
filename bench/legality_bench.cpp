// The legality test of one move: the one-move test that the program uses
// against the list-based definition it must agree with (build the pseudo-legal
// list, look the move up, play it on a copy), over the moves of positions from
// random games, legal moves and near misses (the same move with another
// promotion code, or to a neighbouring square) alike.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "chess/attack.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/movegen.h"
#include "foundation/option.h"

namespace {

struct Probe {
    const Board* board; // one of positions(), which every probe of it shares
    Move move;
};

std::vector<Board>& positions() {
    static std::vector<Board> list;
    return list;
}

const std::vector<Probe>& probes() {
    static std::vector<Probe> list = [] {
        option_defaults();
        cell_tables_init();
        piece_tables_init();
        attack_tables_init();
        key_tables_init();
        std::vector<std::pair<int, Move>> found;
        uint32_t seed = 2024;
        for (int game = 0; game < 40; game++) {
            Board board;
            board_set_start(&board);
            for (int ply = 0; ply < 80; ply++) {
                MoveList legal;
                gen_legal(&legal, &board);
                if (list_size(&legal) == 0) break;
                int at = int(positions().size());
                positions().push_back(board);
                for (int i = 0; i < list_size(&legal); i++) {
                    Move move = list_move_at(&legal, i);
                    found.push_back({at, move});
                    if (i % 4 == 0) found.push_back({at, Move(move ^ 0x1000)});
                    if (i % 4 == 1) found.push_back({at, Move(move ^ 0x0001)});
                }
                seed = seed * 1103515245u + 12345u;
                move_play(&board, list_move_at(&legal, int((seed >> 16) % list_size(&legal))));
            }
        }
        std::vector<Probe> out;
        for (const auto& [at, move] : found) out.push_back({&positions()[size_t(at)], move});
        return out;
    }();
    return list;
}

void BM_LegalOneMove(benchmark::State& state) {
    const std::vector<Probe>& list = probes();
    for (auto _ : state) {
        int legal = 0;
        for (const Probe& p : list) legal += move_legal_on(p.move, p.board);
        benchmark::DoNotOptimize(legal);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}
BENCHMARK(BM_LegalOneMove)->Unit(benchmark::kMillisecond);

void BM_LegalByList(benchmark::State& state) {
    const std::vector<Probe>& list = probes();
    for (auto _ : state) {
        int legal = 0;
        for (const Probe& p : list) {
            legal += move_in_pseudo_list(p.move, p.board) && move_keeps_king_safe(p.move, p.board);
        }
        benchmark::DoNotOptimize(legal);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}
BENCHMARK(BM_LegalByList)->Unit(benchmark::kMillisecond);

} // namespace

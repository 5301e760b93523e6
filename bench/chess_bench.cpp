// Rules operations per position or per move over middle-game positions: these
// set the pace at which games can be replayed (book building, PGN moves).
#include <benchmark/benchmark.h>

#include <vector>

#include "chess/attack.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/movegen.h"
#include "foundation/option.h"
#include "notation/san.h"

namespace {

// BM_Perft4 picks its position by index from the list built in this order, so inserting or moving
// an entry above the second one changes what it measures. All eight have White to move, and the
// first, second and last still hold castling rights.
const char* const middle_games[] = {
    "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r2q1rk1/1b2bppp/p2p1n2/1p2p3/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 4 11",
    "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/5N1P/PPB2PP1/RNBQR1K1 w - - 1 13",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "2kr3r/ppp2ppp/2n1bn2/2bqp3/8/2NP1NP1/PP2PPBP/R1BQ1RK1 w - - 4 10",
    "r1bqk2r/pp1nbppp/2p1pn2/3p4/2PP4/2N1PN2/PPQ2PPP/R1B1KB1R w KQkq - 2 7",
};

// The two lists run in parallel: san[i] is the text of moves[i] on board. The benchmarks that loop
// over san count their items by moves.size(), which holds only while both have the same length.
struct Sample {
    Board board;
    std::vector<Move> moves;
    std::vector<std::string> san;
};

// Built once, on the first call, and handed out by reference afterwards. Each benchmark calls it
// before its timed loop, so the set-up stays out of the figures.
const std::vector<Sample>& samples() {
    static std::vector<Sample> list = [] {
        // The options and tables are set up before the first FEN is read, because reading the
        // board, generating moves and writing SAN come after them and may rely on them.
        option_defaults();
        cell_tables_init();
        piece_tables_init();
        attack_tables_init();
        key_tables_init();
        std::vector<Sample> out;
        for (const char* fen : middle_games) {
            Sample sample;
            board_from_fen(&sample.board, fen);
            MoveList legal;
            gen_legal(&legal, &sample.board);
            for (int i = 0; i < list_size(&legal); i++) {
                char text[16];
                move_to_san(list_move_at(&legal, i), &sample.board, text, sizeof(text));
                sample.moves.push_back(list_move_at(&legal, i));
                // The string takes its own copy of the text, since the buffer is gone at the end
                // of each pass.
                sample.san.push_back(text);
            }
            out.push_back(sample);
        }
        return out;
    }();
    return list;
}

int total_moves() {
    int n = 0;
    for (const Sample& sample : samples()) n += static_cast<int>(sample.moves.size());
    return n;
}

// One legal move list per position.
void BM_GenLegal(benchmark::State& state) {
    const auto& positions = samples();
    MoveList list;
    for (auto _ : state) {
        for (const Sample& sample : positions) {
            gen_legal(&list, &sample.board);
            benchmark::DoNotOptimize(list.count);
        }
    }
    // Items are positions here, eight per iteration, while the time shown is for a whole pass over
    // them.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_GenLegal);

// The legality test of one move, as every GUI, engine, book and PGN move gets.
void BM_MoveLegalOn(benchmark::State& state) {
    const auto& positions = samples();
    for (auto _ : state) {
        for (const Sample& sample : positions) {
            for (Move move : sample.moves)
                benchmark::DoNotOptimize(move_legal_on(move, &sample.board));
        }
    }
    // Items are single moves, so the rate stays comparable when positions are added. The sum is
    // taken after the timed loop has ended.
    state.SetItemsProcessed(state.iterations() * total_moves());
}
BENCHMARK(BM_MoveLegalOn);

void BM_MoveToSan(benchmark::State& state) {
    const auto& positions = samples();
    char text[16];
    for (auto _ : state) {
        for (const Sample& sample : positions) {
            for (Move move : sample.moves) {
                benchmark::DoNotOptimize(move_to_san(move, &sample.board, text, sizeof(text)));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * total_moves());
}
BENCHMARK(BM_MoveToSan);

void BM_MoveFromText(benchmark::State& state) {
    const auto& positions = samples();
    for (auto _ : state) {
        for (const Sample& sample : positions) {
            for (const std::string& san : sample.san) {
                benchmark::DoNotOptimize(move_from_text(san.c_str(), &sample.board));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * total_moves());
}
BENCHMARK(BM_MoveFromText);

// A PGN move read, tested and played as three steps; the book builder does
// the three in one (move_from_text_play), which replay_bench measures.
void BM_ReplayMove(benchmark::State& state) {
    const auto& positions = samples();
    for (auto _ : state) {
        for (const Sample& sample : positions) {
            for (const std::string& san : sample.san) {
                // Each move starts from a fresh copy of the sample, as move_play changes the board
                // it is given. The copy is part of the measured time.
                Board board = sample.board;
                Move move = move_from_text(san.c_str(), &board);
                if (move_legal_on(move, &board)) move_play(&board, move);
                // Using the key after the move keeps the compiler from dropping the play as unused
                // work.
                benchmark::DoNotOptimize(board.key);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * total_moves());
}
BENCHMARK(BM_ReplayMove);

// Counts the leaves by recursion and needs a depth of at least 1, the only depth that ends it by
// itself. A position without legal moves above the last ply adds 0.
uint64_t perft(const Board& board, int depth) {
    MoveList list;
    gen_legal(&list, &board);
    // The last ply is counted from the list length, not played: a depth of 4 plays three plies and
    // adds up the list sizes found there.
    if (depth == 1) return static_cast<uint64_t>(list_size(&list));
    uint64_t leaves = 0;
    for (int i = 0; i < list_size(&list); i++) {
        Board child = board;
        move_play(&child, list_move_at(&list, i));
        leaves += perft(child, depth - 1);
    }
    return leaves;
}

// Leaves per second of a depth-4 walk from the second position.
void BM_Perft4(benchmark::State& state) {
    const Board& board = samples()[1].board;
    uint64_t leaves = 0;
    for (auto _ : state) {
        leaves = perft(board, 4);
        benchmark::DoNotOptimize(leaves);
    }
    // The count of the last iteration stands for all of them, as each walks the same tree.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(leaves));
}
BENCHMARK(BM_Perft4)->Unit(benchmark::kMillisecond);

} // namespace

// Leaf counts of the legal move tree against the published values, built on
// gen_legal and move_play, with the incremental key checked at every node.
#include "chess/chess_test_setup.h"
#include "chess/movegen.h"

namespace {

// Counts the leaves of the legal move tree and, beside them, the boards whose carried key differs
// from one recomputed from scratch. A single Perft is passed down the whole recursion and gathers
// both totals. Each parameterised case runs one position through its depths with a fresh Perft
// each time, so a wrong count points to move generation or play, and a key fault to the
// incremental key update.
struct Perft {
    uint64_t leaves = 0;
    uint64_t key_faults = 0;
};

void perft(const Board& board, int depth, Perft* result) {
    if (board.key != key_of_board(&board)) result->key_faults++;
    if (depth == 0) {
        result->leaves++;
        return;
    }
    MoveList list;
    gen_legal(&list, &board);
    // The legal moves of the last ply are themselves the leaves, so they are counted from the list
    // size, 20 for the start position. They are still played once because no recursive call
    // follows to check the child's key on entry.
    if (depth == 1) {
        result->leaves += static_cast<uint64_t>(list_size(&list));
        for (int i = 0; i < list_size(&list); i++) {
            Board child = board;
            move_play(&child, list_move_at(&list, i));
            if (child.key != key_of_board(&child)) result->key_faults++;
        }
        return;
    }
    for (int i = 0; i < list_size(&list); i++) {
        // Moves are played on a copy, so there is nothing to take back and each sibling starts
        // from the same position.
        Board child = board;
        move_play(&child, list_move_at(&list, i));
        perft(child, depth - 1, result);
    }
}

// Every listed depth: a few seconds even under the sanitizers.
constexpr int DEEPEST = 4;

struct PerftCase {
    const char* name;
    const char* fen;
    // Index depth - 1 holds the count for a depth, so the array must have at least DEEPEST
    // entries.
    uint64_t counts[4]; // depths 1 to 4; 0 where not checked
};

const PerftCase perft_cases[] = {
    {"start", FEN_START, {20, 400, 8902, 197281}},
    {"kiwipete",
     "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
     {48, 2039, 97862, 0}},
    {"endgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238}},
    {"promotions",
     "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
     {6, 264, 9467, 0}},
    {"chess960_a",
     "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
     {21, 528, 12189, 326672}},
    {"chess960_b",
     "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9",
     {21, 807, 18002, 667366}},
    {"chess960_c",
     "b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9",
     {20, 479, 10471, 273318}},
};

class PerftTest : public testing::TestWithParam<PerftCase> {};

TEST_P(PerftTest, LeafCounts) {
    const PerftCase& c = GetParam();
    Board board = board_of(c.fen);
    for (int depth = 1; depth <= DEEPEST; depth++) {
        // Kiwipete, for example, has 0 at depth 4 and is run only to depth 3.
        if (c.counts[depth - 1] == 0) continue;
        Perft result;
        perft(board, depth, &result);
        EXPECT_EQ(result.leaves, c.counts[depth - 1]) << c.name << " depth " << depth;
        EXPECT_EQ(result.key_faults, 0u) << c.name << " depth " << depth;
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, PerftTest, testing::ValuesIn(perft_cases),
                         [](const testing::TestParamInfo<PerftCase>& param_info) {
                             // GoogleTest builds the test name from this, so each case name must
                             // be unique and made of letters, digits and underscores.
                             return param_info.param.name;
                         });

} // namespace

// Attack tables, checks and the pin test.
#include "chess/chess_test_setup.h"

namespace {

int cell(const char* name) {
    return cell_parse(name);
}

// No piece has moved, so neither side reaches past the empty middle of the board and each answer
// depends on one side's pieces alone.
TEST(Attack, StartPosition) {
    Board board = board_of(FEN_START);
    for (int file = 0; file < 8; file++) {
        EXPECT_FALSE(attack_cell_attacked(&board, cell_at(file, 2), SIDE_BLACK)) << file;
        EXPECT_TRUE(attack_cell_attacked(&board, cell_at(file, 2), SIDE_WHITE)) << file;
    }
    // Cell 56 is e2: the king on e1 is cell 40, and one rank up adds 16. White's own king, queen,
    // bishop and knight cover it, so a cell held by a piece still counts as attacked by that
    // piece's own side.
    EXPECT_TRUE(attack_cell_attacked(&board, 56, SIDE_WHITE));
    EXPECT_FALSE(attack_cell_attacked(&board, 56, SIDE_BLACK));
    EXPECT_FALSE(attack_side_in_check(&board, SIDE_WHITE));
}

TEST(Attack, PieceReaches) {
    Board open = board_of("4k3/8/8/4p3/4P3/8/8/R3K3 w - - 0 1");
    const int rook = PIECE_WHITE_ROOK;
    EXPECT_TRUE(attack_piece_reaches(&open, rook, cell("a1"), cell("d1")));
    EXPECT_FALSE(attack_piece_reaches(&open, rook, cell("a1"), cell("b2")));
    EXPECT_FALSE(attack_piece_reaches(&open, rook, cell("a1"), cell("h1"))); // the king blocks
    Board empty_rank = board_of("4k3/8/8/8/8/8/4K3/R7 w - - 0 1");
    EXPECT_TRUE(attack_piece_reaches(&empty_rank, rook, cell("a1"), cell("h1")));
    // A piece of either side next to either end of the path blocks it.
    for (const char* first_rank : {"RN6", "Rn6", "R5N1", "R5n1"}) {
        // The king stands on e2 to leave the first rank free, so only the added piece can block:
        // RN6 puts it on b1, beside the rook, and R5N1 on g1, beside the target.
        std::string fen = std::string("4k3/8/8/8/8/8/4K3/") + first_rank + " w - - 0 1";
        Board board = board_of(fen.c_str());
        EXPECT_FALSE(attack_piece_reaches(&board, rook, cell("a1"), cell("h1"))) << first_rank;
    }
    const int pawn = PIECE_WHITE_PAWN;
    // A pawn reaches its capture cells even when they are empty, as d5 and f5 are here, but never
    // the cell straight ahead.
    EXPECT_TRUE(attack_piece_reaches(&open, pawn, cell("e4"), cell("d5")));
    EXPECT_TRUE(attack_piece_reaches(&open, pawn, cell("e4"), cell("f5")));
    EXPECT_FALSE(attack_piece_reaches(&open, pawn, cell("e4"), cell("e5")));
    EXPECT_TRUE(attack_piece_reaches(&open, PIECE_BLACK_PAWN, cell("e5"), cell("d4")));
    EXPECT_TRUE(attack_piece_reaches(&open, PIECE_BLACK_PAWN, cell("e5"), cell("f4")));
    EXPECT_FALSE(attack_piece_reaches(&open, PIECE_BLACK_PAWN, cell("e5"), cell("d6")));
    Board start = board_of(FEN_START);
    // On e2 stands White's own pawn: what occupies the target does not matter, only the path to
    // it.
    for (const char* target : {"h3", "f3", "e2"}) {
        EXPECT_TRUE(attack_piece_reaches(&start, PIECE_WHITE_KNIGHT, cell("g1"), cell(target)));
    }
    // Cell 0 lies off the board, since a1 is cell 36.
    EXPECT_FALSE(attack_piece_reaches(&start, PIECE_WHITE_KNIGHT, cell("g1"), 0));
}

TEST(Attack, MoveUncoversKing) {
    const struct {
        const char* fen;
        const char* from;
        const char* to;
        bool uncovers;
    } cases[] = {
        {"4r1k1/8/8/8/8/8/4B3/4K3 w - - 0 1", "e2", "d3", true},
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2", "e5", false},
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2", "e8", false},
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2", "d2", true},
        {"6k1/8/8/8/8/8/8/2KQ3r w - - 0 1", "d1", "f1", false},
        {"6k1/8/8/8/8/8/8/2KQ3r w - - 0 1", "d1", "d2", true},
        {"6k1/8/8/8/8/8/8/2KQ3R w - - 0 1", "d1", "d2", false},  // own rook pins nothing
        {"6k1/8/8/8/8/8/8/2KQ3n w - - 0 1", "d1", "d2", false},  // a knight pins nothing
        {"6k1/8/8/8/8/8/8/2KQN2r w - - 0 1", "d1", "d2", false}, // a second piece shields
    };
    for (const auto& c : cases) {
        Board board = board_of(c.fen);
        // A pinned piece may slide along the pin line or capture the pinner, as e2e5 and e2e8 do
        // against the rook on e8; leaving the line, as e2d2 does, uncovers the king on e1.
        EXPECT_EQ(attack_move_uncovers_king(&board, cell(c.from), cell(c.to), SIDE_WHITE),
                  c.uncovers)
            << c.fen << " " << c.from << c.to;
    }
}

} // namespace

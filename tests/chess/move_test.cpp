// Move encoding, coordinate text both ways and move_play's bookkeeping.
#include "chess/chess_test_setup.h"
#include "chess/movegen.h"

namespace {

const char* const STANDARD_CASTLE = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";

TEST(Move, CoordinateText) {
    Board start = board_of(FEN_START);
    Move e4 = can_of("e2e4", start);
    EXPECT_EQ(e4, 796);
    EXPECT_EQ(move_from_cell(e4), 56);
    EXPECT_EQ(move_to_cell(e4), 88);
    EXPECT_EQ(can_text(e4, start), "e2e4");
    char small[6];
    EXPECT_FALSE(move_to_can(e4, &start, small, 5));
    for (const char* bad : {"e2", "i2e4", "e2e9", "", "e2e4k", "e2e4x"}) {
        EXPECT_EQ(can_of(bad, start), NoMove) << bad;
    }
}

TEST(Move, CastlingText) {
    Board board = board_of(STANDARD_CASTLE);
    EXPECT_EQ(can_of("e1g1", board), 263);
    EXPECT_EQ(can_of("e1h1", board), 263);
    EXPECT_EQ(can_of("e1c1", board), 256);
    EXPECT_EQ(can_text(263, board), "e1g1");
    EXPECT_EQ(can_text(256, board), "e1c1");
    {
        OptionScope chess960("Chess960", "true");
        EXPECT_EQ(can_text(263, board), "e1h1");
    }
    Board no_right = board_of("r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1");
    EXPECT_EQ(can_of("e1g1", no_right), NoMove);
    // Chess960: the king onto its rook, one file away included.
    Board b1 = board_of("6k1/8/8/8/8/8/8/RK6 w A - 0 1");
    EXPECT_EQ(can_of("b1a1", b1), move_pack(37, 36));
    EXPECT_EQ(can_text(move_pack(37, 36), b1), "b1a1");
}

TEST(Move, PromotionText) {
    Board board = board_of("k7/4P3/8/8/8/8/8/4K3 w - - 0 1");
    const Move queen = static_cast<Move>(0x4000 | move_pack(136, 152));
    EXPECT_EQ(can_of("e7e8q", board), queen);
    EXPECT_EQ(can_of("e7e8Q", board), queen);
    EXPECT_EQ(can_of("e7e8n", board), 0x1000 | move_pack(136, 152));
    EXPECT_EQ(can_of("e7e8", board), move_pack(136, 152));
    EXPECT_FALSE(move_legal_on(can_of("e7e8", board), &board));
    EXPECT_EQ(can_text(queen, board), "e7e8q");
    OptionScope workaround("PromoteWorkAround", "true");
    EXPECT_EQ(can_of("e7e8", board), queen);
}

// Every move leaves a Board whose key and bit boards match those rebuilt
// from its cells, and whose kings are found where the cells hold them.
void expect_consistent(const Board& board) {
    EXPECT_EQ(board.key, key_of_board(&board));
    Board fresh = board;
    board_rebuild_sets(&fresh);
    EXPECT_EQ(fresh.key, board.key);
    for (int side : {SIDE_WHITE, SIDE_BLACK}) {
        int king = board_king_cell(&board, side);
        EXPECT_EQ(board.cells[king], BIT_KING | side);
    }
    EXPECT_EQ(memcmp(board.king_cells, fresh.king_cells, sizeof(board.king_cells)), 0);
    // The bit boards hold the pieces of the cells, by colour and by code.
    for (int side : {SIDE_WHITE, SIDE_BLACK}) EXPECT_EQ(board.side_bb[side], fresh.side_bb[side]);
    for (int index = 0; index < PIECE_KIND_NB; index++) {
        EXPECT_EQ(board.piece_bb[index], fresh.piece_bb[index]) << piece_letters[index];
    }
}

TEST(Move, PlayKeepsEveryField) {
    const struct {
        const char* fen;
        const char* moves;
        const char* after;
    } cases[] = {
        {FEN_START, "e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        {FEN_START, "e2e4 a7a6 e4e5 d7d5",
         "rnbqkbnr/1pp1pppp/p7/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"},
        {FEN_START, "e2e4 a7a6 e4e5 d7d5 e5d6",
         "rnbqkbnr/1pp1pppp/p2P4/8/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3"},
        {FEN_START, "g1f3 g8f6", "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 2 2"},
        {STANDARD_CASTLE, "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"},
        {STANDARD_CASTLE, "e1c1 e8g8", "r4rk1/8/8/8/8/8/8/2KR3R w - - 2 2"},
        {STANDARD_CASTLE, "a1a8", "R3k2r/8/8/8/8/8/8/4K2R b Kk - 0 1"},
        {STANDARD_CASTLE, "h1h8", "r3k2R/8/8/8/8/8/8/R3K3 b Qq - 0 1"},
        {STANDARD_CASTLE, "e1e2", "r3k2r/8/8/8/8/8/4K3/R6R b kq - 1 1"},
        {"r3k2r/1P6/8/8/8/8/8/4K3 w kq - 0 1", "b7a8q", "Q3k2r/8/8/8/8/8/8/4K3 b k - 0 1"},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", "1N2k3/8/8/8/8/8/8/4K3 b - - 0 1"},
        {"4k3/8/8/8/8/8/1p6/R3K3 b Q - 0 1", "b2a1r", "4k3/8/8/8/8/8/8/r3K3 w - - 0 2"},
        // Chess960 castlings: king already on its cell, and king onto the rook's cell.
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", "f1g1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"6k1/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "6k1/8/8/8/8/8/8/2KR4 b - - 1 1"},
    };
    for (const auto& c : cases) {
        Board board = board_after(c.fen, c.moves);
        EXPECT_EQ(fen_of(board), c.after) << c.fen << " / " << c.moves;
        expect_consistent(board);
    }
}

TEST(Move, TheLongestGameFromHeldCountersWritesAValidFen) {
    // A game record holds 4096 moves; played without a capture or pawn move
    // from the highest counter a FEN is read with, the halfmove clock must
    // neither wrap nor leave the FEN readable.
    Board board = board_of("4k3/8/8/8/8/8/8/4K1N1 w - - 30000 30000");
    const char* const shuffle[] = {"g1f3", "e8d8", "f3g1", "d8e8"};
    for (int ply = 0; ply < 4096; ply++) move_play(&board, can_of(shuffle[ply % 4], board));
    EXPECT_GT(board.halfmove_clock, 30000);
    EXPECT_GT(board.full_moves, 30000);
    Board again = board_of(fen_of(board).c_str());
    EXPECT_EQ(again.halfmove_clock, 30000);
    expect_consistent(board);
}

TEST(Move, PlayRefusesAMoveOfNoPiece) {
    Board board = board_of(FEN_START);
    EXPECT_EXIT(move_play(&board, NoMove), testing::ExitedWithCode(1), "move_play\\(\\)");
    EXPECT_EXIT(move_play(&board, can_of("e7e5", board)), testing::ExitedWithCode(1),
                "move_play\\(\\)");
}

} // namespace

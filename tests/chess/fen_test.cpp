// FEN reading (exact failure positions and the sense rules), writing in both
// castling notations, piece lists and the log diagram.
#include <cstring>

#include "chess/chess_test_setup.h"
#include "foundation/util.h"
#include "support/program_folder.h"

namespace {

// Refused where the text is not a file's (a GUI's setboard), fatal where it is.
void expect_bad_fen(const char* fen, int pos) {
    Board board;
    int fail_pos = -1;
    EXPECT_FALSE(board_read_fen(&board, fen, &fail_pos)) << fen;
    EXPECT_EQ(fail_pos, pos) << fen;
    std::string message = "bad FEN \\(pos=" + std::to_string(pos) + "\\)";
    EXPECT_EXIT(board_of(fen), testing::ExitedWithCode(1), message) << fen;
}

TEST(Fen, StartPositionBothNotations) {
    Board board = board_of(FEN_START);
    EXPECT_EQ(fen_of(board), FEN_START);
    {
        OptionScope chess960("Chess960", "true");
        EXPECT_EQ(fen_of(board), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
    }
    Board start;
    board_set_start(&start);
    EXPECT_EQ(memcmp(&start, &board, sizeof(Board)), 0);
    EXPECT_EQ(board.side_bb[SIDE_WHITE], 0xFFFFu);
    EXPECT_EQ(board.side_bb[SIDE_BLACK], 0xFFFFull << 48);
    EXPECT_EQ(board.piece_bb[1], 0xFF00u);     // white pawns
    EXPECT_EQ(board.piece_bb[10], 1ull << 60); // the black king on e8
    EXPECT_EQ(board.piece_bb[7], 0x81u);       // white rooks
    EXPECT_EQ(board_king_cell(&board, SIDE_WHITE), 40);
    EXPECT_EQ(board.ep_cell, 0);
    EXPECT_EQ(board.halfmove_clock, 0);
    EXPECT_EQ(board.full_moves, 0);
}

TEST(Fen, Counters) {
    Board board = board_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    EXPECT_EQ(board.halfmove_clock, 0);
    EXPECT_EQ(board.full_moves, 0);
    board = board_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 7");
    EXPECT_EQ(board.halfmove_clock, 7);
    EXPECT_EQ(board.full_moves, 0);
    board = board_of("4k3/8/8/8/8/8/8/4K3 b - - 12 0");
    EXPECT_EQ(board.full_moves, -1);
    EXPECT_EQ(fen_of(board), "4k3/8/8/8/8/8/8/4K3 b - - 12 0");
    // Counters however many digits they have are held below the 16-bit range,
    // so the text written back is still a valid FEN.
    board = board_of("4k3/8/8/8/8/8/8/4K3 w - - 99999999999999999999 5x");
    EXPECT_EQ(board.halfmove_clock, 30000);
    EXPECT_EQ(board.full_moves, 4);
    board = board_of("4k3/8/8/8/8/8/8/4K3 w - - 0 2147483647");
    EXPECT_EQ(fen_of(board), "4k3/8/8/8/8/8/8/4K3 w - - 0 30000");
}

TEST(Fen, MalformedTextsFailAtTheirPosition) {
    const struct {
        const char* fen;
        int pos;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", 50},
        {"8/8/8/8/8/8/8/9 w - - 0 1", 14},
        {"ppppppppp/8/8/8/8/8/8/8 w - - 0 1", 8},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KX - 0 1", 47},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", 44},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1", 42},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - x 0 1", 48},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - e9 0 1", 49},
        {"", 0},
    };
    for (const auto& c : cases) expect_bad_fen(c.fen, c.pos);
}

// Positions the records cannot hold are refused with the same error: piece
// rules at the end of the placement, a check on the side not to move at the
// side letter, an impossible en-passant cell at its field.
TEST(Fen, SenseRulesProtectTheRecords) {
    const struct {
        const char* fen;
        int pos;
    } cases[] = {
        {"8/8/8/8/8/8/8/4K3 w - - 0 1", 17},                               // no black king
        {"4k3/8/8/8/8/8/8/3KK3 w - - 0 1", 20},                            // two white kings
        {"4k3/8/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/8/4K3 w - - 0 1", 47}, // 33 white pieces
        {"4k3/8/8/8/8/8/8/4R1K1 w - - 0 1", 22},                           // black in check
        {"4k3/8/8/8/8/8/8/4K3 w - e6 0 1", 24},                            // no pawn on e5
        {"4k3/8/8/8/4P3/8/8/4K3 w - e3 0 1", 26},                          // e3 with white to move
        {"4k3/8/4n3/4p3/8/8/8/4K3 w - e6 0 1", 28},                        // e6 occupied
    };
    for (const auto& c : cases) expect_bad_fen(c.fen, c.pos);
}

TEST(Fen, SoundTextsReadExactly) {
    // En passant cell without a pawn ready to capture stays in the Board.
    Board board = board_of("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    EXPECT_EQ(board.ep_cell, 72);
    board = board_of("4k3/8/8/4p3/8/8/8/4K3 w - e6 0 1");
    EXPECT_EQ(board.ep_cell, 120);
    // 30 white pieces fit, and so does the record position of 218 moves.
    board_of("3pkp2/3ppp2/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQ2/8/4K3 w - - 0 1");
    board_of("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
}

TEST(Fen, CastlingLetters) {
    // K and Q take the outermost rook on each wing.
    Board board = board_of("4k3/8/8/8/8/8/8/R5KR w KQ - 0 1");
    EXPECT_EQ(board.castle_rook[SIDE_WHITE][WING_KING], 43);
    EXPECT_EQ(board.castle_rook[SIDE_WHITE][WING_QUEEN], 36);
    board = board_of("4k3/8/8/8/8/8/8/RKR5 w KQ - 0 1");
    EXPECT_EQ(board.castle_rook[SIDE_WHITE][WING_QUEEN], 36);
    EXPECT_EQ(board.castle_rook[SIDE_WHITE][WING_KING], 38);
    board = board_of("4k3/8/8/8/8/8/8/RKR4R w K - 0 1");
    EXPECT_EQ(board.castle_rook[SIDE_WHITE][WING_KING], 43);
    // File letters name the rook's cell.
    board = board_of("4k3/8/8/8/8/8/8/2R1K1R1 w CG - 0 1");
    EXPECT_EQ(board.castle_rook[SIDE_WHITE][WING_QUEEN], 38);
    EXPECT_EQ(board.castle_rook[SIDE_WHITE][WING_KING], 42);
    // A right that matches no king and rook is dropped, so that the text
    // written back (the engine's position) means the position played here.
    struct Case {
        const char* fen;
        const char* written;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w Kq - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
        {"r3k3/8/8/8/8/8/8/R3K3 w Cc - 0 1", "r3k3/8/8/8/8/8/8/R3K3 w - - 0 1"},
        {"4k3/8/8/8/8/8/8/4K3 w CG - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
        {"4k3/8/8/8/8/8/8/r3K3 w A - 0 1", "4k3/8/8/8/8/8/8/r3K3 w - - 0 1"},
        // The king off its first rank has no castling.
        {"r6r/4k3/8/8/8/8/4K3/R6R w KQkq - 0 1", "r6r/4k3/8/8/8/8/4K3/R6R w - - 0 1"},
        {"r6r/4k3/8/8/8/8/4K3/R6R w Hh - 0 1", "r6r/4k3/8/8/8/8/4K3/R6R w - - 0 1"},
        // An inner rook keeps its file letter in standard notation too: Q
        // would name the outer one.
        {"4k3/8/8/8/8/8/8/R1R1K3 w C - 0 1", "4k3/8/8/8/8/8/8/R1R1K3 w C - 0 1"},
        {"4k3/8/8/8/8/8/8/R1R1K3 w A - 0 1", "4k3/8/8/8/8/8/8/R1R1K3 w Q - 0 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(fen_of(board_of(c.fen)), c.written) << c.fen;
    board = board_of("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9");
    EXPECT_EQ(board.castle_rook[SIDE_WHITE][WING_KING], 43);
    EXPECT_EQ(board.castle_rook[SIDE_WHITE][WING_QUEEN], 41);
    EXPECT_EQ(fen_of(board), "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9");
    OptionScope chess960("Chess960", "true");
    EXPECT_EQ(fen_of(board), "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9");
}

TEST(Fen, WriterNeverPassesItsBuffer) {
    char buffer[100];
    memset(buffer, '#', sizeof(buffer));
    Board board = board_of(FEN_START);
    EXPECT_FALSE(board_write_fen(&board, buffer, 91));
    EXPECT_EQ(buffer[0], '#');
    // The longest text (93 characters) needs more than the 92 bytes the writer insists on.
    const char* longest = "rnbqkbnr/pppppppp/nnnnnnnn/bbbbbbbR/BBBBPBBB/NNNN1NNN/PPPP1PPP/RNBQKBNR "
                          "b KQkq e3 30000 30000";
    Board full = board_of("rnbqkbnr/pppppppp/nnnnnnnn/bbbbbbbR/BBBBPBBB/NNNN1NNN/PPPP1PPP/RNBQKBNR "
                          "b KQkq e3 40000 40000");
    EXPECT_FALSE(board_write_fen(&full, buffer, 93));
    EXPECT_EQ(buffer[0], '#');
    ASSERT_TRUE(board_write_fen(&full, buffer, 94));
    EXPECT_STREQ(buffer, longest);
    EXPECT_EQ(buffer[94], '#');
}

// The log goes to a folder of the test's own, so that two builds running the
// suite side by side never write into one file.
class FenLog : public ProgramFolderTest {};

TEST_F(FenLog, Diagram) {
    my_log_start(path("diagram.log").c_str());
    Board start = board_of(FEN_START);
    board_log_diagram(&start);
    EXPECT_EQ(test_read_file(path("diagram.log")),
              std::string("QUENDRIX ") + FEN_START +
                  "\nQUENDRIX\n"
                  "QUENDRIX r n b q k b n r \n"
                  "QUENDRIX p p p p p p p p \n"
                  "QUENDRIX - - - - - - - - \n"
                  "QUENDRIX - - - - - - - - \n"
                  "QUENDRIX - - - - - - - - \n"
                  "QUENDRIX - - - - - - - - \n"
                  "QUENDRIX P P P P P P P P \n"
                  "QUENDRIX R N B Q K B N R \n"
                  "QUENDRIX\nQUENDRIX white to play\nQUENDRIX\n");
}

} // namespace

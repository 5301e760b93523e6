// SAN writing with disambiguation and check marks, and move text reading (SAN
// and coordinate forms), with a round trip over every legal move of several
// positions and their replies.
#include "notation/san.h"

#include <cstring>
#include <string>
#include <vector>

#include "chess/chess_test_setup.h"

namespace {

std::string san_of(Move move, const Board& board) {
    char text[16];
    return move_to_san(move, &board, text, sizeof(text)) ? text : "(false)";
}

std::string text_move(const char* text, const Board& board) {
    Move move = move_from_text(text, &board);
    return move == NoMove ? "none" : can_text(move, board);
}

const char* const CASTLE = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
const char* const KNIGHTS = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";
const char* const PINNED_KNIGHT = "4k3/8/8/8/8/5N2/8/rNK5 w - - 0 1";

TEST(San, Writing) {
    const struct {
        const char* fen;
        const char* move;
        const char* san;
    } cases[] = {
        {FEN_START, "e2e4", "e4"},
        {FEN_START, "g1f3", "Nf3"},
        {FEN_START, "g1g3", "Ng1g3"}, // no legal move like it: the whole square, no mark
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1e8", "Ke1xe8"}, // never played: it takes a king
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", "exd5"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "e8=Q+"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", "e8=N"},
        {"3r4/1k2P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8n", "exd8=N+"},
        {KNIGHTS, "b1d2", "Nbd2"},
        {KNIGHTS, "f3d2", "Nfd2"},
        {PINNED_KNIGHT, "f3d2", "Nd2"},
        {"4k3/8/8/8/8/R7/8/R3K3 w - - 0 1", "a1a2", "R1a2"},
        {"4k3/8/8/8/8/R7/8/R3K3 w - - 0 1", "a3a2", "R3a2"},
        {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a1c3", "Qa1c3"},
        {"K3k3/8/8/8/7Q/8/8/4q3 b - - 0 1", "e1h4", "Qxh4"},
        {CASTLE, "e1g1", "O-O"},
        {CASTLE, "e1c1", "O-O-O"},
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O+"},
        {"2rkr3/2p1p3/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", "O-O-O#"},
        // Chess960: the king already on g1, and the king one file from its rook.
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", "O-O"},
        {"6k1/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "O-O-O"},
        {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4", "Qh4#"},
    };
    for (const auto& c : cases) {
        Board board = board_of(c.fen);
        EXPECT_EQ(san_of(can_of(c.move, board), board), c.san) << c.fen << " " << c.move;
    }
    Board start = board_of(FEN_START);
    char small[8];
    memset(small, '#', sizeof(small));
    EXPECT_FALSE(move_to_san(can_of("e2e4", start), &start, small, 7));
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(san_of(NoMove, start), "");
}

TEST(San, Reading) {
    const struct {
        const char* fen;
        const char* text;
        const char* move; // coordinate text, or "none"
    } cases[] = {
        {FEN_START, "e4", "e2e4"},
        {FEN_START, "e3", "e2e3"},
        {FEN_START, "e5", "none"},
        {FEN_START, "Nf3", "g1f3"},
        {FEN_START, "Nf3+", "g1f3"},
        {FEN_START, "e2e4", "e2e4"},
        {FEN_START, "e2-e4", "e2e4"},
        {FEN_START, "Ng1f3", "g1f3"},
        {FEN_START, "Ng1-f3", "g1f3"},
        {FEN_START, "", "none"},
        {FEN_START, "+", "none"},
        {FEN_START, "Nxxe4", "none"},
        {FEN_START, "zNf3", "none"},
        {FEN_START, "Ng1h2f3", "none"},
        {FEN_START, "Kxe4", "none"},
        {CASTLE, "O-O", "e1g1"},
        {CASTLE, "O-O+", "e1g1"},
        {CASTLE, "O-O-O#", "e1c1"},
        {CASTLE, "0-0", "none"},
        {CASTLE, "o-o", "none"},
        {CASTLE, "e1g1", "e1g1"},
        {CASTLE, "e1c1", "e1c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "O-O", "none"},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "O-O", "g1h1"},
        {"6k1/8/8/8/8/8/8/RK6 w A - 0 1", "O-O-O", "b1a1"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8q", "e7e8q"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8Q", "e7e8q"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=Q", "e7e8q"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=Q+", "e7e8q"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=N", "e7e8n"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=K", "none"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=P", "none"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8", "e7e8"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", "e5d6"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "ed6", "e5d6"},
        {KNIGHTS, "Nd2", "none"},
        {KNIGHTS, "Nbd2", "b1d2"},
        {KNIGHTS, "N1d2", "b1d2"},
        {KNIGHTS, "Nfd2", "f3d2"},
        {PINNED_KNIGHT, "Nd2", "f3d2"},
        {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "Qc3", "none"},
        {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "Qa1c3", "a1c3"},
        {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "Qa1xc3", "a1c3"},
        {"3rk3/8/8/8/8/8/8/3RK3 w - - 0 1", "RxRd8", "d1d8"},
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 1", "Ke7", "e8e7"},
    };
    for (const auto& c : cases) {
        Board board = board_of(c.fen);
        EXPECT_EQ(text_move(c.text, board), c.move) << c.fen << " \"" << c.text << "\"";
    }
}

TEST(San, NormalisedPatterns) {
    Board castle = board_of(CASTLE);
    const struct {
        const char* text;
        bool ok;
        const char* pattern;
    } cases[] = {
        {"O-O", true, "Ke1?h1?"},  {"Nbd2", true, "Nb??d2?"},  {"exd8=N+", true, "?e??d8N"},
        {"e2e4", true, "?e2?e4?"}, {"RxRe8", true, "R??Re8?"}, {"Nxxe4", false, nullptr},
    };
    for (const auto& c : cases) {
        char pattern[256];
        EXPECT_EQ(san_normalise(&castle, c.text, pattern, sizeof(pattern)), c.ok) << c.text;
        if (c.ok) {
            EXPECT_STREQ(pattern, c.pattern) << c.text;
        }
    }
    char small[8];
    EXPECT_FALSE(san_normalise(&castle, "e4", small, 7));
    EXPECT_EQ(san_pattern_to_move("?e2?e4", &castle), NoMove);
}

// Every legal move, written as SAN or as coordinate text, reads back to itself.
TEST(San, RoundTripOverLegalMoves) {
    const char* fens[] = {
        FEN_START,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
        "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9",
        "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1",
    };
    int checked = 0;
    for (const char* fen : fens) {
        Board root = board_of(fen);
        MoveList first;
        gen_legal(&first, &root);
        for (int i = 0; i < list_size(&first); i++) {
            Board board = root;
            move_play(&board, list_move_at(&first, i));
            for (const Board* position : {&root, &board}) {
                MoveList list;
                gen_legal(&list, position);
                for (int j = 0; j < list_size(&list); j++) {
                    Move move = list_move_at(&list, j);
                    std::string san = san_of(move, *position);
                    std::string can = can_text(move, *position);
                    ASSERT_EQ(move_from_text(san.c_str(), position), move)
                        << fen_of(*position) << " " << san;
                    ASSERT_EQ(move_from_text(can.c_str(), position), move)
                        << fen_of(*position) << " " << can;
                    checked++;
                }
            }
        }
    }
    EXPECT_GT(checked, 10000);
}

TEST(San, ReadingWithTheLegalityTest) {
    // Every piece letter to every square, plain, capturing and with a file,
    // on positions with pins, checks and pieces of the same letter that
    // share targets: the legal reading agrees with reading, then testing.
    const char* fens[] = {
        FEN_START,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        PINNED_KNIGHT,
        "4k3/4r3/8/8/8/2n5/8/4K3 w - - 0 1",
        "4k3/8/8/1b6/8/8/3R4/r3K3 w - - 0 1",
        "4k3/8/8/8/8/8/r7/4K3 w - - 0 1",
        "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    };
    int legal = 0;
    for (const char* fen : fens) {
        Board board = board_of(fen);
        bool in_check = board_in_check(&board);
        for (const char* letter : {"", "N", "B", "R", "Q", "K"}) {
            for (const char* middle : {"", "x", "a", "bx", "e", "f"}) {
                for (int cell = 0; cell < 64; cell++) {
                    std::string text =
                        std::string(letter) + middle + char('a' + cell % 8) + char('1' + cell / 8);
                    Move read = move_from_text(text.c_str(), &board);
                    Move expected = read != NoMove && move_legal_on(read, &board) ? read : NoMove;
                    ASSERT_EQ(move_from_text_legal(text.c_str(), &board, in_check), expected)
                        << fen << " " << text;
                    legal += expected != NoMove;
                }
            }
        }
    }
    EXPECT_GT(legal, 200);
}

} // namespace

namespace {

// The move written as SAN without its mark, by letter (none for pawns), with
// and without the capture mark, the origin's file or rank and a promotion.
std::vector<std::string> short_forms(Move move, const Board& board) {
    int from = move_from_cell(move);
    std::string to = can_text(move, board).substr(2, 2);
    std::string file(1, char_of_file(cell_file(from)));
    std::string rank(1, char_of_rank(cell_rank(from)));
    int mover = board.cells[from];
    if (piece_has_pawn_bits(mover)) {
        std::string promo;
        if (move_has_promo(move)) promo = std::string("=") + "NBRQ"[move_promo_code(move) - 1];
        return {to, to + promo, file + to + promo, file + "x" + to + promo, file + "x" + to + "+"};
    }
    std::string letter(1, char(piece_letter(mover) & ~0x20));
    return {letter + to,
            letter + "x" + to,
            letter + file + to,
            letter + rank + to,
            letter + file + "x" + to,
            letter + rank + "x" + to + "#",
            to};
}

// Every field of two Boards alike (compared one by one, the padding aside).
bool same_board(const Board& a, const Board& b) {
    return memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.side_to_move == b.side_to_move &&
           memcmp(a.king_cells, b.king_cells, sizeof a.king_cells) == 0 &&
           memcmp(a.castle_rook, b.castle_rook, sizeof a.castle_rook) == 0 &&
           a.ep_cell == b.ep_cell && a.halfmove_clock == b.halfmove_clock &&
           a.full_moves == b.full_moves && a.key == b.key &&
           memcmp(a.side_bb, b.side_bb, sizeof a.side_bb) == 0 &&
           memcmp(a.piece_bb, b.piece_bb, sizeof a.piece_bb) == 0;
}

// On one position, every legal move written as SAN, and (with all_forms)
// every pseudo-legal move in each of the short forms: reading, testing and
// playing in one agree with reading and then the full tests, and text that
// names no legal move leaves the Board alone.
void expect_replay_agrees(const Board& board, bool all_forms) {
    MoveList list;
    gen_legal(&list, &board);
    bool in_check = board_in_check(&board);
    for (int i = 0; i < list_size(&list); i++) {
        Move move = list_move_at(&list, i);
        char san[16];
        ASSERT_TRUE(move_to_san(move, &board, san, sizeof san));
        ASSERT_EQ(move_from_text_legal(san, &board, in_check), move) << san;
        Board after = board;
        bool checks = move_play_checks(&after, move);
        ASSERT_EQ(checks, board_in_check(&after)) << san;
        // Reading and playing in one leaves the same Board.
        Board played = board;
        bool check = in_check;
        ASSERT_EQ(move_from_text_play(san, &played, &check), move) << fen_of(board) << " " << san;
        ASSERT_EQ(check, checks) << san;
        ASSERT_TRUE(same_board(played, after)) << fen_of(board) << " " << san;
    }
    // Pseudo-legal moves that leave the king in check are refused, as
    // playing them on a copy tells.
    MoveList pseudo;
    gen_pseudo_moves(&pseudo, &board);
    for (int i = 0; i < list_size(&pseudo); i++) {
        Move move = list_move_at(&pseudo, i);
        ASSERT_EQ(move_legal_knowing_check(move, &board, in_check),
                  move_keeps_king_safe(move, &board))
            << fen_of(board) << " " << can_text(move, board);
    }
    // Every pseudo-legal move written in each of the short forms, with and
    // without its capture mark and disambiguation: read with the legality
    // test, it is what reading and then the full tests give.
    for (int i = 0; i < list_size(&pseudo) && all_forms; i++) {
        for (const std::string& text : short_forms(list_move_at(&pseudo, i), board)) {
            Move read = move_from_text(text.c_str(), &board);
            Move expected = read != NoMove && move_is_pseudo_legal(read, &board) &&
                                    move_keeps_king_safe(read, &board)
                                ? read
                                : NoMove;
            ASSERT_EQ(move_from_text_legal(text.c_str(), &board, in_check), expected)
                << fen_of(board) << " " << text;
            Board played = board;
            bool check = in_check;
            ASSERT_EQ(move_from_text_play(text.c_str(), &played, &check), expected)
                << fen_of(board) << " " << text;
            if (expected == NoMove) {
                ASSERT_TRUE(same_board(played, board) && check == in_check) << text;
            }
        }
    }
}

// Random games from the start, every legal move of every position tried: the
// shortcuts of the game replay (the check known from the move just played,
// reading, testing and playing a move in one) agree with the full tests. Promotions,
// castling, en passant and discovered checks all come up in a few thousand
// positions.
TEST(San, ReplayShortcutsAgreeWithTheFullTestsInRandomGames) {
    uint32_t seed = 20261222;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(n));
    };
    int positions = 0;
    for (int game = 0; game < 60; game++) {
        Board board = board_of(FEN_START);
        for (int ply = 0; ply < 160; ply++) {
            MoveList list;
            gen_legal(&list, &board);
            if (list_size(&list) == 0) break;
            expect_replay_agrees(board, ply % 3 == 0);
            if (HasFatalFailure()) return;
            move_play(&board, list_move_at(&list, next(list_size(&list))));
            positions++;
        }
    }
    EXPECT_GT(positions, 5000);
}

// Positions in check that random games seldom reach: the pawn that gave
// check by its double step taken en passant, a double check that only the
// king can answer, a check that a pinned piece could block, a slider's check
// blocked or taken by pawns and pieces, and a king that may not step back
// along the checking line.
TEST(San, ReplayShortcutsAgreeWithTheFullTestsInCheck) {
    const char* fens[] = {
        "4k3/8/8/3pP3/4K3/8/8/8 w - d6 0 2",       "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",
        "4k3/8/8/8/8/5n2/8/r3K2B w - - 0 1",       "4k3/8/8/8/1b6/8/3N4/r3K2R w - - 0 1",
        "4k3/8/8/8/7b/5N2/3P2P1/2B1K2R w - - 0 1", "4r1k1/8/8/8/8/8/4K3/8 w - - 0 1",
        "3qk3/8/8/8/8/8/2N1R3/4K3 b - - 0 1",      "4k3/8/8/8/8/8/4q3/R3K3 w Q - 0 1",
    };
    for (const char* fen : fens) {
        Board board = board_of(fen);
        ASSERT_TRUE(board_in_check(&board)) << fen;
        expect_replay_agrees(board, true);
        if (HasFatalFailure()) return;
    }
}

} // namespace

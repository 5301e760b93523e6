// Generation order, promotions, en passant, castling conditions, legality and
// the check and mate questions.
#include <bitset>
#include <cstdint>
#include <vector>

#include "chess/chess_test_setup.h"
#include "chess/movegen.h"

namespace {

std::vector<std::string> texts(const MoveList& list, const Board& board) {
    std::vector<std::string> out;
    for (int i = 0; i < list_size(&list); i++)
        out.push_back(can_text(list_move_at(&list, i), board));
    return out;
}

std::vector<std::string> legal_texts(const char* fen) {
    Board board = board_of(fen);
    MoveList list;
    gen_legal(&list, &board);
    return texts(list, board);
}

bool has(const std::vector<std::string>& moves, const char* move) {
    for (const auto& m : moves) {
        if (m == move) return true;
    }
    return false;
}

TEST(Movegen, StartPositionOrder) {
    Board board = board_of(FEN_START);
    MoveList pseudo;
    gen_pseudo_moves(&pseudo, &board);
    EXPECT_EQ(list_size(&pseudo), 20);
    EXPECT_EQ(board_legal_move_count(&board), 20);
    std::vector<std::string> moves = texts(pseudo, board);
    // The king comes first in the list but has no move; then a1.. h2 in list order.
    const std::vector<std::string> expected = {
        "b1a3", "b1c3", "g1f3", "g1h3", "a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4",
        "d2d3", "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4"};
    EXPECT_EQ(moves, expected);
    for (int i = 0; i < list_size(&pseudo); i++) EXPECT_EQ(list_value_at(&pseudo, i), 0);
    EXPECT_FALSE(list_has_move(&pseudo, NoMove));
    MoveList empty;
    list_reset(&empty);
    EXPECT_FALSE(list_has_move(&empty, can_of("e2e4", board)));
}

TEST(Movegen, PromotionsAndEnPassant) {
    std::vector<std::string> moves = legal_texts("1n1n3k/2P5/8/8/8/8/8/K7 w - - 0 1");
    const std::vector<std::string> promotions = {"c7b8n", "c7b8b", "c7b8r", "c7b8q",
                                                 "c7d8n", "c7d8b", "c7d8r", "c7d8q",
                                                 "c7c8n", "c7c8b", "c7c8r", "c7c8q"};
    EXPECT_EQ(std::vector<std::string>(moves.end() - 12, moves.end()), promotions);
    // En passant onto the en-passant cell only, removed when the pawn is pinned.
    EXPECT_TRUE(has(legal_texts("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"), "e5d6"));
    EXPECT_FALSE(has(legal_texts("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1"), "e5d6"));
    Board pinned = board_of("4k3/8/8/K2pP2r/8/8/8/8 w - d6 0 1");
    MoveList pseudo;
    gen_pseudo_moves(&pseudo, &pinned);
    EXPECT_TRUE(list_has_move(&pseudo, can_of("e5d6", pinned)));
    EXPECT_FALSE(move_legal_on(can_of("e5d6", pinned), &pinned));
}

TEST(Movegen, CastlingConditions) {
    const struct {
        const char* fen;
        const char* move;
        bool legal;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1a1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8h8", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8a8", true},
        {"r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1", "e1h1", false}, // in check
        {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "e1h1", false},    // no right
        {"r3k2r/8/8/8/8/8/8/R3KN1R w KQkq - 0 1", "e1h1", false},  // f1 occupied
        {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", "e1a1", false},  // b1 occupied (rook's walk)
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", true},
        {"r3k1r1/8/8/8/8/8/8/R3K2R w KQq - 0 1", "e1h1", false}, // g1 attacked
        {"r3kr2/8/8/8/8/8/8/R3K2R w KQq - 0 1", "e1h1", false},  // f1 attacked
        {"1r2k2r/8/8/8/8/8/8/R3K2R w KQk - 0 1", "e1a1", true},  // only b1 attacked: rook passes
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1a1", true},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", true},
        {"4k3/8/8/8/4r3/8/8/R3K2R w KQ - 0 1", "e1a1", false}, // in check
        // Chess960: king b1 with the a1 rook goes to c1, rook to d1, passing over b1.
        {"6k1/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", true},
        {"6k1/8/8/8/8/8/8/RK1N4 w A - 0 1", "b1a1", false}, // d1 occupied
        {"2r3k1/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", false}, // c1 attacked
        {"3r2k1/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", true},  // only the king's cells count
        // A right read from a FEN text without its rook, or with the king off
        // its home rank, gives no castling.
        {"4k3/8/8/8/8/8/8/4K3 w A - 0 1", "e1a1", false},
        {"4k3/8/8/8/8/8/4K3/R7 w A - 0 1", "e2a1", false},
    };
    for (const auto& c : cases) {
        Board board = board_of(c.fen);
        Move move = can_of(c.move, board);
        MoveList legal;
        gen_legal(&legal, &board);
        EXPECT_EQ(move_legal_on(move, &board), c.legal) << c.fen << " " << c.move;
        EXPECT_EQ(list_has_move(&legal, move), c.legal) << c.fen << " " << c.move;
    }
}

TEST(Movegen, RulesQuestions) {
    Board mate = board_after(FEN_START, "f2f3 e7e5 g2g4");
    Move qh4 = can_of("d8h4", mate);
    EXPECT_TRUE(move_gives_check(qh4, &mate));
    EXPECT_TRUE(move_gives_mate(qh4, &mate));
    move_play(&mate, qh4);
    EXPECT_TRUE(board_in_check(&mate));
    EXPECT_TRUE(board_in_checkmate(&mate));
    EXPECT_FALSE(board_has_legal_move(&mate));
    EXPECT_EQ(board_legal_move_count(&mate), 0);

    Board stalemate = board_of("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_FALSE(board_in_check(&stalemate));
    EXPECT_FALSE(board_has_legal_move(&stalemate));

    Board capture = board_of("4k3/8/8/8/8/8/5q2/4K3 w - - 0 1");
    EXPECT_TRUE(board_in_check(&capture));
    EXPECT_FALSE(board_in_checkmate(&capture));

    // A discovered check counts, though the moving piece gives none.
    Board discover = board_of("4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1");
    EXPECT_TRUE(move_gives_check(can_of("e2c3", discover), &discover));
    EXPECT_FALSE(move_legal_on(NoMove, &discover));
}

TEST(Movegen, ListNeverOverflows) {
    // The record position with 218 legal moves, and a list filled past its room.
    Board board = board_of("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
    EXPECT_EQ(board_legal_move_count(&board), 218);
    MoveList list;
    gen_pseudo_moves(&list, &board);
    for (int i = 0; i < 100; i++) list_push(&list, 1, 0);
    EXPECT_EQ(list_size(&list), LIST_CAPACITY);
}

// Positions for the one-move legality test: the perft set, castling in both
// forms with every condition, en passant (pinned, discovering check, taking
// the checker), promotions, checks, double checks and discovered checks.
const char* const legality_fens[] = {
    FEN_START,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9",
    "b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9",
    "6k1/8/8/8/8/8/8/RK6 w A - 0 1",
    "2r3k1/8/8/8/8/8/8/RK6 w A - 0 1",
    "3r2k1/8/8/8/8/8/8/RK6 w A - 0 1",
    "1r5k/8/8/8/8/8/8/1R3KR1 w GB - 0 1",
    "4k3/8/8/8/8/8/8/4K3 w A - 0 1",
    "4k3/8/8/8/8/8/4K3/R7 w A - 0 1",
    "r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1",
    "r3k1r1/8/8/8/8/8/8/R3K2R w KQq - 0 1",
    "1r2k2r/8/8/8/8/8/8/R3K2R w KQk - 0 1",
    "r3k2r/8/8/8/8/8/8/RN2K1NR w KQkq - 0 1",
    "4k3/8/8/K2pP2r/8/8/8/8 w - d6 0 1",
    "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
    "8/8/8/1k1pP2R/8/8/8/4K3 w - d6 0 1",
    "8/8/3k4/2pP4/8/8/8/B3K3 w - c6 0 1",
    "8/8/8/2k5/3pP3/8/8/4K3 b - e3 0 1",
    "8/8/8/8/1k1pP2Q/8/8/4K3 b - e3 0 1",
    "4k3/8/8/8/3pPp2/8/8/4K3 b - e3 0 1",
    "1n1n3k/2P5/8/8/8/8/8/K7 w - - 0 1",
    "k7/8/8/8/8/8/2p5/1N1N3K b - - 0 1",
    "4k3/8/8/8/8/8/3q4/4K3 w - - 0 1",
    "4k3/8/8/1b6/8/8/8/r3K3 w - - 0 1",
    "4k3/4r3/8/8/8/2n5/8/4K3 w - - 0 1",
    "3rk3/8/8/8/8/8/3P4/3K4 w - - 0 1",
    "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    "4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1",
    "7k/8/8/8/3P4/8/1B6/K7 w - - 0 1",
};

// One position: the fast test against the list-based definition for every
// one of the 65536 Move values; returns the number of differences.
int legality_differences(const Board& board) {
    MoveList list;
    gen_pseudo_moves(&list, &board);
    std::bitset<65536> in_list;
    for (int i = 0; i < list_size(&list); i++) in_list.set(list_move_at(&list, i));
    int differences = 0;
    for (int value = 0; value < 65536; value++) {
        Move move = static_cast<Move>(value);
        bool pseudo = in_list.test(value);
        bool legal = pseudo && move_keeps_king_safe(move, &board);
        if (move_is_pseudo_legal(move, &board) == pseudo && move_legal_on(move, &board) == legal) {
            continue;
        }
        if (++differences <= 5) {
            ADD_FAILURE() << fen_of(board) << ": move " << value << " (" << can_text(move, board)
                          << ") pseudo " << pseudo << " legal " << legal;
        }
    }
    return differences;
}

TEST(Movegen, OneMoveLegalityAndCheckMatchTheList) {
    // Each position, then a few dozen random legal plies from it, so that
    // the positions of ordinary play (and their en-passant cells) take part.
    uint32_t seed = 12345;
    int positions = 0;
    for (const char* fen : legality_fens) {

        Board board = board_of(fen);
        for (int ply = 0; ply < 6; ply++) {
            EXPECT_EQ(legality_differences(board), 0) << fen << " after " << ply << " plies";
            positions++;
            MoveList legal;
            gen_legal(&legal, &board);
            bool in_check = board_in_check(&board);
            for (int i = 0; i < list_size(&legal); i++) {
                // The check after each legal move, found from the move alone.
                Move m = list_move_at(&legal, i);
                EXPECT_TRUE(move_legal_knowing_check(m, &board, in_check));
                Board played = board;
                Board told = board;
                move_play(&played, m);
                EXPECT_EQ(move_play_checks(&told, m), board_in_check(&played))
                    << fen_of(board) << " " << can_text(m, board);
            }
            if (list_size(&legal) == 0) break;
            // Prefer pawn double steps now and then, for en-passant cells.
            seed = seed * 1103515245u + 12345u;
            Move move = list_move_at(&legal, int((seed >> 16) % uint32_t(list_size(&legal))));
            for (int i = 0; i < list_size(&legal) && (seed & 0x100) != 0; i++) {
                Move m = list_move_at(&legal, i);
                int distance = move_to_cell(m) - move_from_cell(m);
                if (piece_has_pawn_bits(move_mover(m, &board)) &&
                    (distance == 32 || distance == -32))
                    move = m;
            }
            move_play(&board, move);
        }
    }
    EXPECT_GT(positions, 150);
}

} // namespace

// Generation order, promotions, en passant, castling conditions, legality and
// the check and mate questions.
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
    };
    for (const auto& c : cases) {
        Board board = board_of(c.fen);
        EXPECT_EQ(move_legal_on(can_of(c.move, board), &board), c.legal) << c.fen << " " << c.move;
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

} // namespace

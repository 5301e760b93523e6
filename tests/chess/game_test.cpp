// The game record: moves, stepping back and forward, and every result rule.
#include <sstream>

#include "chess/chess_test_setup.h"
#include "chess/game.h"
#include "chess/movegen.h"

namespace {

// Plays the coordinate moves into the game, each checked for legality first.
void play(Game* game, const char* moves) {
    std::istringstream words(moves);
    std::string word;
    while (words >> word) {
        Move move = move_parse_can(word.c_str(), &game->board);
        ASSERT_TRUE(move_legal_on(move, &game->board)) << word;
        game_add_move(game, move);
    }
}

Game game; // 4096 moves with their keys: too large for the stack of a test

TEST(Game, NewGame) {
    game_new(&game);
    EXPECT_EQ(game_result_code(&game), GameOngoing);
    EXPECT_EQ(game_ply(&game), 0);
    EXPECT_EQ(game_side_to_move(&game), SIDE_WHITE);
    EXPECT_EQ(game_full_moves(&game), 0);
    EXPECT_EQ(game_move_at(&game, 0), NoMove);
}

TEST(Game, MatesAndStalemate) {
    game_new(&game);
    play(&game, "f2f3 e7e5 g2g4");
    EXPECT_EQ(game_result_code(&game), GameOngoing);
    play(&game, "d8h4");
    EXPECT_EQ(game_result_code(&game), GameBlackMates);
    game_new(&game);
    play(&game, "e2e4 f7f6 d2d4 g7g5 d1h5");
    EXPECT_EQ(game_result_code(&game), GameWhiteMates);
    game_set_fen(&game, "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(game_result_code(&game), GameStalemate);
}

TEST(Game, ShortcutsAgreeWithTheFullLegalityTests) {
    // The root count and the game-goes-on test take shortcuts (the pin test,
    // one pawn push or knight step); random games from positions with pins,
    // checks, en passant and stalemates must give the full tests' answers.
    static const char* const fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "8/8/8/KPp4r/8/8/8/6k1 w - c6 0 2",   // the en-passant capture uncovers the king
        "8/8/8/8/3b4/1k6/1N1n4/K7 w - - 0 1", // stalemate: the knight is pinned
        "4r2k/8/8/8/8/4P3/8/4K3 w - - 0 1",   // a pawn pinned along its file pushes
        "7k/8/8/8/8/8/3N4/r3K3 w - - 0 1",    // in check: only the full tests decide
    };
    uint32_t seed = 2026;
    int positions = 0;
    for (const char* fen : fens) {
        for (int round = 0; round < 8; round++) {
            game_set_fen(&game, fen);
            for (int ply = 0; ply < 60; ply++) {
                const Board* board = &game.board;
                MoveList pseudo;
                gen_pseudo_moves(&pseudo, board);
                int count = 0;
                for (int i = 0; i < pseudo.count; i++) {
                    count += move_keeps_king_safe(pseudo.moves[i], board);
                }
                EXPECT_EQ(board_legal_move_count(board), count) << fen << " ply " << ply;
                EXPECT_EQ(game_has_legal_move(&game), count > 0) << fen << " ply " << ply;
                positions++;
                if (count == 0) break;
                MoveList legal;
                gen_legal(&legal, board);
                seed = seed * 1103515245u + 12345u;
                game_add_move(&game, list_move_at(&legal, int((seed >> 16) % uint32_t(count))));
            }
        }
    }
    EXPECT_GT(positions, 1000);
}

TEST(Game, InsufficientMaterial) {
    const struct {
        const char* fen;
        int result;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", GameDrawMaterial},
        {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", GameDrawMaterial},
        {"4k3/8/8/8/8/8/8/2B1K1b1 w - - 0 1", GameDrawMaterial}, // c1 and g1: same shade
        {"4k3/8/8/8/8/8/8/2B1Kb2 w - - 0 1", GameOngoing},       // c1 and f1: opposite shades
        {"4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", GameOngoing},
        {"4k3/8/8/8/8/8/8/3BKN2 w - - 0 1", GameOngoing},
        {"4k3/8/8/8/8/8/8/3BKB2 w - - 0 1", GameOngoing},
        {"4k3/8/8/8/8/8/P7/4K3 w - - 0 1", GameOngoing},
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", GameOngoing},
    };
    for (const auto& c : cases) {
        game_set_fen(&game, c.fen);
        EXPECT_EQ(game_result_code(&game), c.result) << c.fen;
    }
}

TEST(Game, FiftyMoves) {
    game_set_fen(&game, "4k3/8/8/8/8/8/R7/4K3 w - - 99 80");
    EXPECT_EQ(game_result_code(&game), GameOngoing);
    play(&game, "a2a3");
    EXPECT_EQ(game_result_code(&game), GameDrawFifty);
    game_set_fen(&game, "6k1/5ppp/8/8/8/8/R7/4K3 w - - 99 80");
    play(&game, "a2a8");
    EXPECT_EQ(game_result_code(&game), GameWhiteMates);
}

TEST(Game, Repetition) {
    game_new(&game);
    play(&game, "g1f3 g8f6 f3g1 f6g8");
    EXPECT_EQ(game_result_code(&game), GameOngoing);
    play(&game, "g1f3 g8f6 f3g1");
    EXPECT_EQ(game_result_code(&game), GameOngoing);
    play(&game, "f6g8");
    EXPECT_EQ(game_result_code(&game), GameDrawRepetition);
    // A pawn move in between closes the window.
    game_new(&game);
    play(&game, "g1f3 g8f6 f3g1 f6g8 e2e3 e7e6 g1f3 g8f6 f3g1 f6g8");
    EXPECT_EQ(game_result_code(&game), GameOngoing);
}

TEST(Game, SteppingBackAndForward) {
    game_new(&game);
    play(&game, "e2e4 e7e5 g1f3 b8c6");
    Board after_four = game.board;
    game_go_to_ply(&game, game_ply(&game) - 2);
    EXPECT_EQ(game_ply(&game), 2);
    EXPECT_EQ(game.length, 4);
    EXPECT_EQ(fen_of(game.board), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
    Board at;
    game_board_at(&game, &at, 4);
    EXPECT_EQ(memcmp(&at, &after_four, sizeof(Board)), 0);
    game_board_at(&game, &at, -1);
    EXPECT_EQ(memcmp(&at, &game.board, sizeof(Board)), 0);
    game_board_at(&game, &at, 1);
    EXPECT_EQ(fen_of(at), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    game_go_to_ply(&game, 4);
    EXPECT_EQ(memcmp(&game.board, &after_four, sizeof(Board)), 0);
    game_go_to_ply(&game, 2);
    play(&game, "d2d4");
    EXPECT_EQ(game.length, 3);
    EXPECT_EQ(game_move_at(&game, 3), NoMove);
    EXPECT_EXIT(game_go_to_ply(&game, 4), testing::ExitedWithCode(1), "game_go_to_ply\\(\\)");
}

// The moves text as the engine's position line lists it, by replaying the
// game from its start.
std::string replayed_text(const Game& from) {
    Board board = from.start_board;
    std::string text;
    for (int i = 0; i < from.ply; i++) {
        char can[16];
        move_to_can(from.moves[i], &board, can, sizeof can);
        text += std::string(" ") + can;
        move_play(&board, from.moves[i]);
    }
    return text;
}

std::string kept_text() {
    int size = -1;
    const char* text = game_moves_text(&game, &size);
    return std::string(text, size_t(size));
}

// The kept text follows every change of the game, and castling follows the
// option Chess960 however it changes, also between two moves.
TEST(Game, MovesTextFollowsTheGame) {
    struct Step {
        const char* what;
        void (*change)();
        const char* text;
    } steps[] = {
        {"new", [] { game_new(&game); }, ""},
        {"moves and castling", [] { play(&game, "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 e1g1"); },
         " e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 e1g1"},
        {"two back", [] { game_go_to_ply(&game, 5); }, " e2e4 e7e5 g1f3 b8c6 f1c4"},
        {"forward again", [] { game_go_to_ply(&game, 7); }, " e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 e1g1"},
        {"back, another move",
         [] {
             game_go_to_ply(&game, 4);
             play(&game, "f1b5");
         },
         " e2e4 e7e5 g1f3 b8c6 f1b5"},
        {"Chess960 on", [] { option_store("Chess960", "true"); }, " e2e4 e7e5 g1f3 b8c6 f1b5"},
        {"castling under Chess960", [] { play(&game, "g8f6 e1h1"); },
         " e2e4 e7e5 g1f3 b8c6 f1b5 g8f6 e1h1"},
        {"Chess960 off", [] { option_store("Chess960", "false"); },
         " e2e4 e7e5 g1f3 b8c6 f1b5 g8f6 e1g1"},
        {"castling between on and off",
         [] {
             option_store("Chess960", "true");
             play(&game, "f8e7 d2d3 e8h8");
             option_store("Chess960", "false");
         },
         " e2e4 e7e5 g1f3 b8c6 f1b5 g8f6 e1g1 f8e7 d2d3 e8g8"},
        {"a promotion",
         [] {
             game_set_fen(&game, "8/P6k/8/8/8/8/8/K7 w - - 0 1");
             play(&game, "a7a8n");
         },
         " a7a8n"},
        {"set anew", [] { game_set_fen(&game, "8/P6k/8/8/8/8/8/K7 w - - 0 1"); }, ""},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(kept_text(), step.text) << step.what;
        EXPECT_EQ(kept_text(), replayed_text(game)) << step.what;
    }
    // A game of every move the record holds.
    game_new(&game);
    const char* cycle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int ply = 0; ply < GAME_MOVE_MAX; ply++) {
        game_add_move(&game, move_parse_can(cycle[ply % 4], &game.board));
    }
    EXPECT_EQ(kept_text(), replayed_text(game));
}

TEST(Game, OverflowIsFatal) {
    game_new(&game);
    // Knights to and fro: a repetition, but the game goes on being recorded.
    const char* cycle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int ply = 0; ply < GAME_MOVE_MAX; ply++) {
        game_add_move(&game, move_parse_can(cycle[ply % 4], &game.board));
    }
    EXPECT_EQ(game_ply(&game), GAME_MOVE_MAX);
    EXPECT_EXIT(game_add_move(&game, move_parse_can("g1f3", &game.board)),
                testing::ExitedWithCode(1), "game_add_move\\(\\): game overflow");
}

} // namespace

// Shared by the chess and SAN tests: the start-up tables and option defaults
// (filled once, before the first test) and small helpers for reading positions
// and moves in test tables.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "chess/attack.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/move.h"
#include "chess/movegen.h"
#include "foundation/option.h"

class ChessTablesEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        option_defaults();
        cell_tables_init();
        piece_tables_init();
        attack_tables_init();
        key_tables_init();
    }
};

inline testing::Environment* const chess_tables_environment =
    testing::AddGlobalTestEnvironment(new ChessTablesEnvironment);

inline Board board_of(const char* fen) {
    Board board;
    board_from_fen(&board, fen);
    return board;
}

inline std::string fen_of(const Board& board) {
    char text[256];
    return board_write_fen(&board, text, sizeof(text)) ? text : "(no fen)";
}

// Plays blank-separated coordinate moves, each of which must be legal.
inline Board board_after(const char* fen, const char* moves) {
    Board board = board_of(fen);
    std::istringstream words(moves);
    std::string word;
    while (words >> word) {
        Move move = move_parse_can(word.c_str(), &board);
        EXPECT_TRUE(move_legal_on(move, &board)) << word << " in " << fen_of(board);
        if (!move_legal_on(move, &board)) break;
        move_play(&board, move);
    }
    return board;
}

inline Move can_of(const char* text, const Board& board) {
    return move_parse_can(text, &board);
}

inline std::string can_text(Move move, const Board& board) {
    char text[16];
    return move_to_can(move, &board, text, sizeof(text)) ? text : "(none)";
}

// Sets an option for the life of a test scope.
class OptionScope {
  public:
    OptionScope(const char* name, const char* value) { option_store(name, value); }
    ~OptionScope() { option_defaults(); }
};

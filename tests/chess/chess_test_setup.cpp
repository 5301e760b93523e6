/*
 * Plays blank-separated coordinate moves from a FEN position and returns the board reached; an
 * illegal move fails the test and ends the play there.
 */
#include "chess/chess_test_setup.h"

#include <sstream>

#include "chess/movegen.h"

Board board_after(const char* fen, const char* moves) {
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

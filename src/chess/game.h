// The game record: start position, current position, up to 4096 moves with the
// key of the position before each, and the result code by the rules (mate,
// stalemate, insufficient material, fifty moves, repetition), kept after every change.
#pragma once

#include <cstdint>

#include "chess/board.h"
#include "chess/move.h"

constexpr int GAME_MOVE_MAX = 4096;

enum GameResult {
    GameOngoing = 0,
    GameWhiteMates = 1,
    GameBlackMates = 2,
    GameStalemate = 3,
    GameDrawMaterial = 4,
    GameDrawFifty = 5,
    GameDrawRepetition = 6,
};

struct Game {
    Board start_board;
    Board board;    // start_board with moves 0 to ply - 1 played
    int16_t length; // moves stored; moves beyond ply stay stored after stepping back
    int16_t ply;
    int8_t result; // GameResult of board
    Move moves[GAME_MOVE_MAX];
    uint64_t keys[GAME_MOVE_MAX]; // key of the position at ply i, before move i
};

void game_new(Game* game);
bool game_set_fen(Game* game, const char* fen);
// Plays a legal move and appends it, dropping any moves stored beyond ply.
void game_add_move(Game* game, Move move);
// Makes the position at ply 0..length current (a ply outside is a fatal error).
void game_go_to_ply(Game* game, int ply);
// Fills the Board with the position at the ply (negative: the current one).
void game_board_at(const Game* game, Board* board, int ply);
int game_result_code(const Game* game);
int game_ply(const Game* game);
// The stored move at the index; NoMove outside 0..length - 1.
Move game_move_at(const Game* game, int index);
int game_side_to_move(const Game* game);
int game_full_moves(const Game* game);
// The result code of the current position.
int game_update_result(const Game* game);

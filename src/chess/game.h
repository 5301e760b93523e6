// The game record: start position, current position, up to 4096 moves with the
// key of the position before each, and the result code by the rules (mate,
// stalemate, insufficient material, fifty moves, repetition), kept after every
// change. It also keeps the coordinate text of its moves as the game grows and
// the FEN of its start, so that the engine's "position" line never has to be
// rebuilt from the start.
#pragma once

#include <cstdint>

#include "chess/board.h"
#include "chess/move.h"

constexpr int GAME_MOVE_MAX = 4096;
// The longest text of one move in the moves text, its space included: " e7e8q".
constexpr int GAME_MOVE_TEXT_MAX = 6;
// Room for the FEN of the start position: every FEN board_write_fen writes fits.
constexpr int GAME_FEN_SIZE = 128;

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
    bool in_check; // the side to move in board is in check
    Move moves[GAME_MOVE_MAX];
    uint64_t keys[GAME_MOVE_MAX]; // key of the position at ply i, before move i
    // The coordinate text of the stored moves, each after a space: moves 0 to
    // p - 1 are the first text_end[p] bytes. It holds the first text_moves
    // moves, written with the option Chess960 as text_chess960 (castling is
    // written after it); stepping back keeps it, as it keeps the moves.
    char moves_text[GAME_MOVE_MAX * GAME_MOVE_TEXT_MAX + 1]; // room for the last NUL
    int16_t text_end[GAME_MOVE_MAX + 1];
    int16_t text_moves;
    bool text_chess960;
    // The FEN of start_board, written with the option Chess960 as
    // start_fen_chess960 (castling rights are written after it); -1 when not
    // written yet.
    char start_fen[GAME_FEN_SIZE];
    int8_t start_fen_chess960;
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
// True when the side to move has a legal move: the current position is
// neither mate nor stalemate (the result, kept up to date, tells).
bool game_has_legal_move(const Game* game);
// True when the side to move is in check (kept up to date, as the result is).
bool game_in_check(const Game* game);
int game_ply(const Game* game);
// The stored move at the index; NoMove outside 0..length - 1.
Move game_move_at(const Game* game, int index);
int game_side_to_move(const Game* game);
int game_full_moves(const Game* game);
// The result code of the current position.
int game_update_result(const Game* game);
// The coordinate text of moves 0 to ply - 1 (move_to_can, each after a space)
// and its length in size; not ended by a NUL. Written once per move as the
// game grows; only a change of the option Chess960 makes it written anew.
const char* game_moves_text(Game* game, int* size);
// The FEN of the start position, written once and again only after a change
// of the option Chess960.
const char* game_start_fen(Game* game);

// Attack detection: two start-up tables indexed by the difference of two cell
// numbers say which piece kinds can attack across it and the unit step of the
// line; the Board's bit boards and start-up tables of rays, jumps and steps
// tell what stands in between and which pieces reach a square. Also the pin
// test used by SAN, the search for the pieces that reach a target, and the
// test of a cell as it would be after a move.
#pragma once

#include "chess/board.h"

void attack_tables_init();

// True when the piece, standing on the origin, attacks the target on this Board.
bool attack_piece_reaches(const Board* board, int piece, int origin, int target);
// True when any piece of the side attacks the cell (whatever the cell holds).
bool attack_cell_attacked(const Board* board, int cell, int side);
// True when the side's king is attacked by the other side.
bool attack_side_in_check(const Board* board, int side);
// True when the side's piece on the origin is pinned to its king by an enemy
// slider and the move to the target leaves the pin line.
bool attack_move_uncovers_king(const Board* board, int origin, int target, int side);

constexpr int ATTACK_SOURCES_MAX = 8; // one piece per ray or jump of the eight a piece has

// The cells of the pieces with exactly this code that reach the target (as
// attack_piece_reaches tells): pawns, knights and kings looked for on the
// cells around the target, sliders of the code in the piece list tested on
// their lines. Their number, at most ATTACK_SOURCES_MAX.
int attack_sources(const Board* board, int piece, int target, uint8_t* sources);
// attack_cell_attacked on the Board as it would be once a piece went from the
// vacated cell to the filled one, taking what stood there: whether a move
// that is neither castling nor en passant leaves a king (on the cell) attacked.
bool attack_cell_attacked_after(const Board* board, int cell, int side, int vacated, int filled);

// Checks shared by the chess-facing targets: what must hold of every position
// the program accepted, and of every legal move on it.
#pragma once

#include "chess/board.h"

// The position's key is its own, its FEN reads back to the same FEN, and every
// legal move survives the round trips through SAN and coordinate text.
void fuzz_check_position(const Board* board);

// Positions the targets start from, picked by a byte of the input: the start,
// Chess960 castling, both castlings, en passant, promotions, ambiguous knights
// and two Chess960 set-ups with the king beside a rook.
constexpr int FUZZ_POSITION_NB = 8;
extern const char* const FUZZ_POSITIONS[FUZZ_POSITION_NB];

// Reads a UCI "position startpos|fen FEN [moves ...]" line onto the Board;
// false when it is not one, its FEN cannot be read or a move is not legal in
// turn (the Board then holds the position before that move).
bool fuzz_board_from_position_line(Board* board, const char* line);

// The same position as far as the engine can tell from the FEN the adapter
// writes: pieces, side to move, en passant, counters and the castling rights
// whose cell holds a rook of the side (by their rook with Chess960, else by wing).
bool fuzz_same_position(const Board* a, const Board* b);

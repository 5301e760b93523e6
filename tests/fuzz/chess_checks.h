// Checks shared by the chess-facing targets: what must hold of every position
// the program accepted, and of every legal move on it.
#pragma once

#include "chess/board.h"

// The position's key is its own, its FEN reads back to the same FEN, and every
// legal move survives the round trips through SAN and coordinate text.
void fuzz_check_position(const Board* board);

// Lines of moves (an engine's principal variation): arrays of Move ended by
// NoMove, read from coordinate text move by move on a Board copy (notation/san
// writes them as SAN). The holder gives the capacity; nothing is written past it.
#pragma once

#include "chess/move.h"

constexpr int LINE_CAPACITY = 256; // entries of the engine session's lines

inline void line_reset(Move line[]) {
    line[0] = NoMove;
}
// Copies the moves and the terminator; a source longer than the capacity is cut.
void line_assign(Move destination[], const Move source[], int capacity = LINE_CAPACITY);
// Reads blank-separated coordinate moves while they are legal in turn; false
// when capacity - 1 moves do not hold them. The Board is not changed.
bool line_parse_can(Move line[], const Board* board, const char* text, int capacity);

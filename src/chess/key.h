// Position keys: the XOR of entries of a fixed table of 781 random numbers,
// one per piece on a square, castling right, en-passant file and white to move.
// Book files store these keys, so the table and the rules are part of their format.
#pragma once

#include <cstdint>

#include "chess/board.h"

constexpr int KEY_TABLE_SIZE = 781;
constexpr int KEY_CASTLE_BASE =
    768; // white king side, white queen side, black king side, black queen side
constexpr int KEY_EP_BASE = 772; // plus the file of the en-passant cell
constexpr int KEY_WHITE_TO_MOVE = 780;

extern const uint64_t key_table[KEY_TABLE_SIZE];

void key_tables_init();
// The table entry; 0 for a number outside 0..780.
uint64_t key_random(int entry);
// The key of a castling index 0-15 (board_castle_bits).
uint64_t key_castle(int index);
uint64_t key_of_board(const Board* board);

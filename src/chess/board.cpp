/*
 * Empties a position record, copies it, and packs its castling rights into four bits.
 */
#include "chess/board.h"

#include <cstring>

void board_empty(Board* board) {
    memset(board, 0, sizeof(*board));
    // The edge code goes everywhere first, then the 64 real squares are cleared.
    memset(board->cells, CELL_EDGE, sizeof(board->cells));
    for (int index = 0; index < SQUARE_NB; index++) board->cells[cell_of_index(index)] = 0;
}

void board_duplicate(Board* destination, const Board* source) {
    *destination = *source;
}

// Both white rights and black's queen side give 1 + 2 + 8 = 11.
int board_castle_bits(const Board* board) {
    int bits = 0;
    if (board->castle_rook[SIDE_WHITE][WING_KING] != 0) bits |= 1;
    if (board->castle_rook[SIDE_WHITE][WING_QUEEN] != 0) bits |= 2;
    if (board->castle_rook[SIDE_BLACK][WING_KING] != 0) bits |= 4;
    if (board->castle_rook[SIDE_BLACK][WING_QUEEN] != 0) bits |= 8;
    return bits;
}

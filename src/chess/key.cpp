/*
 * Computes position keys from scratch by XOR; key_tables_init must run first, or castling rights
 * add nothing to a key.
 */
#include "chess/key.h"

static uint64_t castle_key_table[16];

void key_tables_init() {
    for (int index = 0; index < 16; index++) {
        uint64_t key = 0;
        for (int bit = 0; bit < 4; bit++) {
            // Index 5 (binary 101) XORs entries 768 and 770, so one lookup equals toggling its
            // rights singly.
            if ((index >> bit) & 1) key ^= key_table[KEY_CASTLE_BASE + bit];
        }
        castle_key_table[index] = key;
    }
}

uint64_t key_random(int entry) {
    return entry >= 0 && entry < KEY_TABLE_SIZE ? key_table[entry] : 0;
}

uint64_t key_castle(int index) {
    return castle_key_table[index & 15];
}

uint64_t key_of_board(const Board* board) {
    uint64_t key = 0;
    for (int kind = 0; kind < PIECE_KIND_NB; kind++) {
        // Each pass clears the lowest set bit, so the loop runs once per piece.
        for (uint64_t pieces = board->piece_bb[kind]; pieces != 0; pieces &= pieces - 1) {
            key ^= key_table[64 * kind + square_lowest(pieces)];
        }
    }
    key ^= key_castle(board_castle_bits(board));
    if (board->ep_cell != 0) key ^= key_table[KEY_EP_BASE + cell_file(board->ep_cell)];
    if (board->side_to_move == SIDE_WHITE) key ^= key_table[KEY_WHITE_TO_MOVE];
    return key;
}

/*
 * Maps piece codes to a dense index and to letters and back. piece_tables_init must run before
 * piece_letter, which reads the table it fills; piece_of_letter scans only constants.
 */
#include "chess/piece.h"

int8_t piece_index_table[256];

const char piece_letters[PIECE_KIND_NB + 1] = "pPnNbBrRqQkK";

// Kept in step with piece_letters: entry 3 is the white knight there and here, 'N'.
static const uint8_t piece_codes[PIECE_KIND_NB] = {
    PIECE_BLACK_PAWN,   PIECE_WHITE_PAWN,   PIECE_BLACK_KNIGHT, PIECE_WHITE_KNIGHT,
    PIECE_BLACK_BISHOP, PIECE_WHITE_BISHOP, PIECE_BLACK_ROOK,   PIECE_WHITE_ROOK,
    PIECE_BLACK_QUEEN,  PIECE_WHITE_QUEEN,  PIECE_BLACK_KING,   PIECE_WHITE_KING,
};

void piece_tables_init() {
    for (int code = 0; code < 256; code++) piece_index_table[code] = -1;
    for (int index = 0; index < PIECE_KIND_NB; index++) {
        piece_index_table[piece_codes[index]] = static_cast<int8_t>(index);
    }
}

char piece_letter(int piece) {
    int index = piece_index12(piece);
    return index < 0 ? '?' : piece_letters[index];
}

int piece_of_letter(int c) {
    // The bound leaves out the terminating NUL, so c == 0 gives PIECE_NONE.
    for (int index = 0; index < PIECE_KIND_NB; index++) {
        if (c == piece_letters[index]) return piece_codes[index];
    }
    return PIECE_NONE;
}

bool is_san_piece_letter(int c) {
    return c == 'P' || c == 'N' || c == 'B' || c == 'R' || c == 'Q' || c == 'K';
}

// Piece codes: one kind bit pattern ORed with the colour code, so that attack
// tables and colour tests work on the code directly. The twelve codes have the
// fixed index order pPnNbBrRqQkK used by piece counters and the key table.
#pragma once

#include <cstdint>

constexpr int BIT_BLACK_PAWN = 0x04;
constexpr int BIT_WHITE_PAWN = 0x08;
constexpr int BIT_KNIGHT = 0x10;
constexpr int BIT_BISHOP = 0x20; // bishops and queens
constexpr int BIT_ROOK = 0x40;   // rooks and queens
constexpr int BIT_KING = 0x80;

constexpr int PIECE_NONE = 0;
constexpr int PIECE_BLACK_PAWN = 0x05;
constexpr int PIECE_WHITE_PAWN = 0x0A;
constexpr int PIECE_BLACK_KNIGHT = 0x11;
constexpr int PIECE_WHITE_KNIGHT = 0x12;
constexpr int PIECE_BLACK_BISHOP = 0x21;
constexpr int PIECE_WHITE_BISHOP = 0x22;
constexpr int PIECE_BLACK_ROOK = 0x41;
constexpr int PIECE_WHITE_ROOK = 0x42;
constexpr int PIECE_BLACK_QUEEN = 0x61;
constexpr int PIECE_WHITE_QUEEN = 0x62;
constexpr int PIECE_BLACK_KING = 0x81;
constexpr int PIECE_WHITE_KING = 0x82;

constexpr int PIECE_KIND_NB = 12; // number of piece codes and of their indexes

// Filled by piece_tables_init: index 0-11 of every piece code, -1 for other values.
extern int8_t piece_index_table[256];
extern const char piece_letters[PIECE_KIND_NB + 1]; // "pPnNbBrRqQkK"

void piece_tables_init();

inline int piece_pawn_of(int side) {
    return side == 2 ? PIECE_WHITE_PAWN : side == 1 ? PIECE_BLACK_PAWN : 0;
}
inline int piece_side(int piece) {
    return piece & 3;
}
inline int piece_strip_side(int piece) {
    return piece & ~3;
}
inline bool piece_has_pawn_bits(int piece) {
    return (piece & 0x0C) != 0;
}
inline bool piece_has_king_bit(int piece) {
    return (piece & BIT_KING) != 0;
}
inline bool piece_has_slider_bits(int piece) {
    return (piece & 0x60) != 0;
}
inline int piece_index12(int piece) {
    return piece_index_table[piece & 0xFF];
}

// The letter of one of the twelve codes ('?' for any other value).
char piece_letter(int piece);
// The code whose letter the character is; 0 for every other character.
int piece_of_letter(int c);
// One of the upper-case SAN letters "PNBRQK".
bool is_san_piece_letter(int c);

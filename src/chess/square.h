// Board geometry and colours: the 192-cell board (16 x 12 cells with the 8x8
// board inside), the 0-63 square index of moves and keys, files, ranks, colour
// codes and their texts. Everything is a constant or a one-line function; the
// cell-to-index table is filled once by cell_tables_init before any Board exists.
#pragma once

#include <cstdint>

constexpr int SIDE_NONE = 0;
constexpr int SIDE_BLACK = 1;
constexpr int SIDE_WHITE = 2;

constexpr int CELL_NB = 192;  // cells of a Board
constexpr int SQUARE_NB = 64; // squares of the 8x8 board
constexpr int CELL_NONE = 0;  // never a board cell: stands for "no cell"
constexpr int CELL_EDGE = 16; // content of every cell off the 8x8 board

// Filled by cell_tables_init: square index of every cell, -1 off the board.
extern int8_t cell_index_table[CELL_NB];
extern const uint8_t cell_of_index_table[SQUARE_NB];

void cell_tables_init();

// Board cells are 36 + 16 * rank + file: less 36, a board cell has no bit
// outside 0x77, and every other int (negative ones too) has one.
inline bool cell_on_board(int cell) {
    return ((static_cast<unsigned>(cell) - 36u) & ~0x77u) == 0;
}
inline int cell_of_index(int index) {
    return cell_of_index_table[index & 63];
}
inline int cell_at(int file, int rank) {
    return cell_of_index_table[(file | (rank << 3)) & 63];
}
inline int cell_index(int cell) {
    return cell_index_table[cell];
}
// The bit of a square index in a bit board (bit i for square i, a1 0, h8 63).
inline uint64_t square_bit(int index) {
    return uint64_t(1) << (index & 63);
}
// The number of squares set in a bit board.
inline int square_count(uint64_t squares) {
    return __builtin_popcountll(squares);
}
// The lowest square set in a bit board that is not 0.
inline int square_lowest(uint64_t squares) {
    return __builtin_ctzll(squares);
}
inline uint64_t square_file_bits(int file) {
    return uint64_t(0x0101010101010101) << (file & 7);
}
inline uint64_t square_rank_bits(int rank) {
    return uint64_t(0xFF) << (8 * (rank & 7));
}
inline int cell_file(int cell) {
    return (cell - 4) & 7;
}
inline int cell_rank(int cell) {
    return (cell >> 4) - 2;
}
inline int cell_rank_for(int cell, int side) {
    return side == SIDE_WHITE ? cell_rank(cell) : 7 - cell_rank(cell);
}
// Rank 1 or rank 8: where a pawn of either colour promotes.
inline bool cell_on_last_rank(int cell) {
    return (cell >> 4) == 2 || (cell >= 144 && cell < 160);
}
// From an en-passant cell to the cell of the pawn that an en-passant capture takes.
inline int cell_ep_victim(int cell) {
    return cell ^ 16;
}
// 0 for a1's shade, 1 for the other; equal shades mean same-coloured squares.
inline int cell_shade(int cell) {
    return (cell & 1) ^ ((cell >> 4) & 1);
}

inline int file_of_char(int c) {
    return c - 'a';
}
inline int rank_of_char(int c) {
    return c - '1';
}
inline char char_of_file(int file) {
    return static_cast<char>('a' + file);
}
inline char char_of_rank(int rank) {
    return static_cast<char>('1' + rank);
}
inline bool is_file_char(int c) {
    return c >= 'a' && c <= 'h';
}
inline bool is_rank_char(int c) {
    return c >= '1' && c <= '8';
}

// Writes "e4" and a NUL; false, writing nothing, below 3 bytes or off the board.
bool cell_write(int cell, char* buffer, int size);
// The cell of a text of exactly two characters such as "e4"; 0 for anything else.
int cell_parse(const char* text);

inline bool side_is_white(int side) {
    return side == SIDE_WHITE;
}
inline bool side_is_black(int side) {
    return side == SIDE_BLACK;
}
// True when the piece (or colour) carries the side's colour bit; never for 0 or CELL_EDGE.
inline bool side_matches(int piece, int side) {
    return (piece & side & 3) != 0;
}
inline int side_other(int side) {
    return side ^ 3;
}

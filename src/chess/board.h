// The position record: a flat 192-cell mailbox, the same pieces as bit boards
// by colour and by piece code (kept in step with the cells by every move
// played; they answer how many pieces of a kind there are and which pieces a
// side has), the cell of each king (asked before nearly every move), castling rights held as rook
// cells, the en-passant cell, the move counters and the position key. Copied by value.
#pragma once

#include <cstdint>

#include "chess/piece.h"
#include "chess/square.h"

constexpr int BOARD_SIDE_PIECES_MAX = 31; // pieces a side may have on a Board read from a FEN
constexpr int WING_KING = 0;              // castle_rook wing towards the h-file
constexpr int WING_QUEEN = 1;             // castle_rook wing towards the a-file

struct Board {
    uint8_t cells[CELL_NB];    // piece code, 0 empty, CELL_EDGE off the board
    int8_t side_to_move;       // SIDE_BLACK or SIDE_WHITE
    uint8_t king_cells[4];     // by colour code: the king's cell, 0 when none (always at 0 and 3)
    uint8_t castle_rook[3][2]; // by colour code and wing: rook cell, 0 when no right
    uint8_t ep_cell;           // en-passant target cell, 0 when none
    int16_t halfmove_clock;    // plies since the last capture or pawn move
    int16_t full_moves;        // the FEN move number minus one
    uint64_t key;              // position key, always key_of_board of the record
    // Bit i stands for square index i (a1 0, b1 1, ..., h8 63).
    uint64_t side_bb[3];              // by colour code: the squares of the side's pieces
    uint64_t piece_bb[PIECE_KIND_NB]; // by piece index: the squares of the pieces of the code
};

// Every cell off the board CELL_EDGE, every board cell empty, everything else 0.
void board_empty(Board* board);
void board_duplicate(Board* destination, const Board* source);
// Bit 0 white king side, bit 1 white queen side, bit 2 black king side, bit 3 black queen side.
int board_castle_bits(const Board* board);
// The cell of the side's king; CELL_NONE for a side without one or for
// SIDE_NONE.
inline int board_king_cell(const Board* board, int side) {
    return board->king_cells[side & 3];
}
inline uint64_t board_occupied(const Board* board) {
    return board->side_bb[SIDE_BLACK] | board->side_bb[SIDE_WHITE];
}
// The squares of the pieces with exactly this code (one of the twelve).
inline uint64_t board_pieces(const Board* board, int piece) {
    return board->piece_bb[piece_index12(piece)];
}

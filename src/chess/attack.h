// Attack detection: two start-up tables indexed by the difference of two cell
// numbers say which piece kinds can attack across it and the unit step of the
// line; start-up tables on squares (0-63) give the rays, the direction from
// one square to another and the squares a piece reaches a square from, and
// the Board's bit boards tell what stands in between. Also the pin test used
// by SAN, the search for the pieces that reach a target, and the test of a
// square as it would be after a move. The tests that replaying games asks for
// every move are inline here, on tables filled once by attack_tables_init and
// only read after it.
#pragma once

#include "chess/board.h"

void attack_tables_init();

// Indexed by target cell - attacking cell + 128 (two board cells differ by
// at most 119): the piece kind bits that can attack across the difference,
// and the unit step of the line joining the cells, 0 off every line.
extern uint8_t attack_flags[256];
extern int8_t attack_step[256];
// By direction and square: the squares strictly beyond the square, out to the
// edge. Directions 0-3 run towards higher squares (north, east, north-east,
// north-west), 4-7 towards lower ones (south, west, south-west, south-east);
// direction 8, that of no line, has no squares.
constexpr int ATTACK_DIR_NONE = 8;
extern uint64_t attack_ray[ATTACK_DIR_NONE + 1][SQUARE_NB];

// By two squares: the direction (0-7) from the first to the second when they
// share a line, ATTACK_DIR_NONE otherwise (the same square included).
extern int8_t attack_dir_between[SQUARE_NB][SQUARE_NB];

// The squares strictly between two squares (0-63) that share a line, 0 for
// squares that share none.
inline uint64_t attack_between_squares(int from, int to) {
    int dir = attack_dir_between[from][to];
    return (attack_ray[dir][from] ^ attack_ray[dir][to]) & ~square_bit(to);
}

// The squares strictly between two board cells that share a line, 0 for
// cells that share none.
inline uint64_t attack_between(int origin, int target) {
    return attack_between_squares(cell_index(origin), cell_index(target));
}

// The nearest square of a bit board that is not 0 and lies on the
// direction's ray from some square: rays towards higher squares meet their
// lowest square first, the others their highest.
inline int attack_first_on(int dir, uint64_t ray) {
    return dir < 4 ? square_lowest(ray) : 63 - __builtin_clzll(ray);
}

// True when the piece, standing on the origin, attacks the target on this Board.
inline bool attack_piece_reaches(const Board* board, int piece, int origin, int target) {
    if (!cell_on_board(origin) || !cell_on_board(target)) return false;
    int d = target - origin + 128;
    if ((attack_flags[d] & piece) == 0) return false;
    // A step, a jump or a knight's jump of a code with slider bits too: nothing between.
    if (!piece_has_slider_bits(piece) || attack_step[d] == 0) return true;
    return (attack_between(origin, target) & board_occupied(board)) == 0;
}

// True when any piece of the side attacks the cell (whatever the cell holds).
bool attack_cell_attacked(const Board* board, int cell, int side);
// True when the side's king is attacked by the other side.
bool attack_side_in_check(const Board* board, int side);

// The side's sliders that move along the direction's lines (0-7): queens,
// and bishops on a diagonal (bit 1 of the direction set) or rooks otherwise.
// Piece indexes run black then white: bishops 4 and 5, rooks 6 and 7,
// queens 8 and 9.
inline uint64_t attack_line_sliders(const Board* board, int dir, int side) {
    // Worked out rather than chosen, as the caller's direction follows no pattern.
    int white = (side >> 1) & 1;
    return board->piece_bb[6 - (dir & 2) + white] | board->piece_bb[8 + white];
}

// Whether, with the pieces on the occupied squares, the first piece on the
// ray from the square along the direction is one of the sliders (0 when the
// direction is ATTACK_DIR_NONE, whose ray is empty).
inline bool attack_ray_first_in(int square, int dir, uint64_t occupied, uint64_t sliders) {
    uint64_t ray = attack_ray[dir][square];
    if ((ray & sliders) == 0) return false;
    return (square_bit(attack_first_on(dir, ray & occupied)) & sliders) != 0;
}

// attack_move_uncovers_king on squares (0-63), the king's square found by
// the caller: the side's piece on the origin is pinned by an enemy slider
// and the move to the target leaves the line from the king through it.
// Whether the origin is on a line of the king at all is as good as a coin
// toss from one move to the next, so it is not branched on: the ray beyond
// the origin is empty off the king's lines (the ray of ATTACK_DIR_NONE) and
// is emptied for a move along the line, and only an enemy slider of the
// line's kind on what is left, which is rare, leads to the full test.
inline bool attack_square_uncovers_king(const Board* board, int king, int origin, int target,
                                        int side) {
    int dir = attack_dir_between[king][origin];
    uint64_t ray = attack_ray[dir][origin];
    ray &= uint64_t(0) - uint64_t(attack_dir_between[king][target] != dir);
    uint64_t sliders = attack_line_sliders(board, dir, side_other(side));
    if ((ray & sliders) == 0) return false;
    uint64_t occupied = board_occupied(board);
    // The origin must be the first piece out from the king, and the next one
    // beyond it a slider of the other side moving along the line.
    if ((attack_between_squares(king, origin) & occupied) != 0) return false;
    return (square_bit(attack_first_on(dir, ray & occupied)) & sliders) != 0;
}

// True when the side's piece on the origin is pinned to its king by an enemy
// slider and the move to the target leaves the pin line.
inline bool attack_move_uncovers_king(const Board* board, int origin, int target, int side) {
    int king = board_king_cell(board, side);
    if (!cell_on_board(king) || !cell_on_board(origin) || !cell_on_board(target)) return false;
    return attack_square_uncovers_king(board, cell_index(king), cell_index(origin),
                                       cell_index(target), side);
}

// By piece index (pPnNbBrRqQkK) and square: the squares from which a piece
// of the index reaches the square on an empty board (a pawn by its capture).
// Nothing can stand between a pawn, knight or king and a square it reaches,
// so attack_between_squares of such a pair is 0.
extern uint64_t attack_reach[PIECE_KIND_NB][SQUARE_NB];

// Whether a piece of the piece index (0-11) on the origin square attacks
// the target square, with the pieces on the occupied squares. A caller that
// knows the piece is no slider says so, and what stands between is not looked at.
inline bool attack_square_reaches(int index, int origin, int target, uint64_t occupied,
                                  bool slider = true) {
    return (attack_reach[index][target] & square_bit(origin)) != 0 &&
           (!slider || (attack_between_squares(origin, target) & occupied) == 0);
}

// Of the pieces on the squares, those with nothing between them and the
// square (on the occupied squares).
inline uint64_t attack_open_to(uint64_t pieces, int square, uint64_t occupied) {
    uint64_t reaching = 0;
    for (; pieces != 0; pieces &= pieces - 1) {
        int from = square_lowest(pieces);
        if ((attack_between_squares(from, square) & occupied) == 0) reaching |= square_bit(from);
    }
    return reaching;
}

// The squares (a bit board) of the pieces of the piece index (0-11) that
// reach the target square (0-63), as attack_piece_reaches tells.
inline uint64_t attack_sources(const Board* board, int index, int square) {
    return attack_open_to(attack_reach[index][square] & board->piece_bb[index], square,
                          board_occupied(board));
}

// The side's pieces that attack the square (0-63) with the board's pieces on
// the occupied squares.
inline uint64_t attack_attackers(const Board* board, int square, int side, uint64_t occupied) {
    const uint64_t* bb = board->piece_bb;
    int white = side == SIDE_WHITE ? 1 : 0; // piece indexes: black first, then white
    uint64_t found = (attack_reach[0 + white][square] & bb[0 + white]) |
                     (attack_reach[2 + white][square] & bb[2 + white]) |
                     (attack_reach[10 + white][square] & bb[10 + white]);
    uint64_t sliders = ((bb[4 + white] | bb[8 + white]) & attack_reach[4][square]) |
                       ((bb[6 + white] | bb[8 + white]) & attack_reach[6][square]);
    if (sliders != 0) found |= attack_open_to(sliders, square, occupied);
    return found;
}

// attack_cell_attacked_after on squares, the vacated and the filled square
// given as bit boards (0 for none): whether the side attacks the square once
// a piece has gone from the one to the other, taking what stood there.
inline bool attack_square_attacked_after(const Board* board, int square, int side, uint64_t vacated,
                                         uint64_t filled) {
    uint64_t occupied = (board_occupied(board) & ~vacated) | filled;
    return (attack_attackers(board, square, side, occupied) & ~filled) != 0;
}

// attack_cell_attacked on the Board as it would be once a piece went from the
// vacated cell to the filled one, taking what stood there: whether a move
// that is neither castling nor en passant leaves a king (on the cell) attacked.
bool attack_cell_attacked_after(const Board* board, int cell, int side, int vacated, int filled);

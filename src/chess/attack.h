// Attack detection: two start-up tables indexed by the difference of two cell
// numbers say which piece kinds can attack across it and the unit step of the
// line; the Board's bit boards and start-up tables of rays, jumps and steps
// tell what stands in between and which pieces reach a square. Also the pin
// test used by SAN, the search for the pieces that reach a target, and the
// test of a cell as it would be after a move. The tests that replaying games
// asks for every move are inline here, on tables filled once by
// attack_tables_init and only read after it.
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
// The direction of a unit step + 17 (the step 0 gives ATTACK_DIR_NONE).
extern int8_t attack_dir_of_step[35];

// The squares strictly between two board cells that share a line, 0 for
// cells that share none.
inline uint64_t attack_between(int origin, int target) {
    int dir = attack_dir_of_step[attack_step[target - origin + 128] + 17];
    int to = cell_index(target);
    return (attack_ray[dir][cell_index(origin)] ^ attack_ray[dir][to]) & ~square_bit(to);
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
    int white = side == SIDE_WHITE ? 1 : 0;
    return board->piece_bb[((dir & 2) != 0 ? 4 : 6) + white] | board->piece_bb[8 + white];
}

// attack_move_uncovers_king once the king (a board cell) and the origin are
// known to share a line along the step (from the origin towards the king)
// that the target leaves.
bool attack_line_opens(const Board* board, int king, int origin, int step, int side);

// attack_line_reaches_king along the direction (0-7) from the king.
bool attack_line_first_reaches(const Board* board, int king, int dir, int side);

// True when the first piece on the line from the king (a board cell) through
// the cell (a board cell that shares a line with it) is a slider of the side
// that moves along that line: whether the side attacks the king along it.
inline bool attack_line_reaches_king(const Board* board, int king, int cell, int side) {
    int dir = attack_dir_of_step[attack_step[cell - king + 128] + 17];
    // No such slider beyond the cell: nothing reaches the king through it.
    if ((attack_ray[dir][cell_index(cell)] & attack_line_sliders(board, dir, side)) == 0)
        return false;
    return attack_line_first_reaches(board, king, dir, side);
}

// attack_move_uncovers_king for a king, origin and target known to be board
// cells, the king's found once by a caller that tests several moves.
inline bool attack_move_uncovers_king_from(const Board* board, int king, int origin, int target,
                                           int side) {
    int step = attack_step[king - origin + 128];
    // Off the king's lines, or along the line, the move opens none.
    if (step == 0 || attack_step[king - target + 128] == step) return false;
    // No enemy slider of the line's kind beyond the origin: nothing to pin it.
    int dir = attack_dir_of_step[17 - step];
    uint64_t sliders = attack_line_sliders(board, dir, side_other(side));
    if ((attack_ray[dir][cell_index(origin)] & sliders) == 0) return false;
    return attack_line_opens(board, king, origin, step, side);
}

// True when the side's piece on the origin is pinned to its king by an enemy
// slider and the move to the target leaves the pin line.
inline bool attack_move_uncovers_king(const Board* board, int origin, int target, int side) {
    int king = board_king_cell(board, side);
    if (!cell_on_board(king) || !cell_on_board(origin) || !cell_on_board(target)) return false;
    return attack_move_uncovers_king_from(board, king, origin, target, side);
}

// By target square: where a pawn of either colour, a knight or a king stands
// to reach it (nothing for the sliders), and the squares of its diagonals
// and of its rank and file, on which alone a slider can reach it.
constexpr int ATTACK_NEAR_NONE = 0;
constexpr int ATTACK_NEAR_BLACK_PAWN = 1;
constexpr int ATTACK_NEAR_WHITE_PAWN = 2;
constexpr int ATTACK_NEAR_KNIGHT = 3;
constexpr int ATTACK_NEAR_KING = 4;
constexpr int ATTACK_NEAR_NB = 5;
extern uint64_t attack_near[ATTACK_NEAR_NB][SQUARE_NB];
extern uint64_t attack_diagonals[SQUARE_NB];
extern uint64_t attack_straights[SQUARE_NB];
// By piece index (pPnNbBrRqQkK): its row of attack_near, and masks of all
// ones for the lines its slider moves along (0 for the other kinds). The
// tables stay small, so that the look-ups of a replay find them in cache.
extern int8_t attack_near_of[PIECE_KIND_NB];
extern uint64_t attack_diagonals_of[PIECE_KIND_NB];
extern uint64_t attack_straights_of[PIECE_KIND_NB];

// Of the sliders on the squares (each on one of the square's lines), those
// with nothing between them and the square.
inline uint64_t attack_sliders_reaching(uint64_t sliders, int square, uint64_t occupied) {
    uint64_t reaching = 0;
    int target = cell_of_index(square);
    for (; sliders != 0; sliders &= sliders - 1) {
        int from = square_lowest(sliders);
        if ((attack_between(cell_of_index(from), target) & occupied) == 0) {
            reaching |= square_bit(from);
        }
    }
    return reaching;
}

// The squares (a bit board) of the pieces of the piece index (0-11) that
// reach the target square (0-63), as attack_piece_reaches tells.
inline uint64_t attack_sources(const Board* board, int index, int square) {
    uint64_t pieces = board->piece_bb[index];
    // No branch on the kind: the tables of the code hold nothing for the
    // ways it does not move.
    uint64_t found = attack_near[attack_near_of[index]][square] & pieces;
    uint64_t lines = (attack_diagonals[square] & attack_diagonals_of[index]) |
                     (attack_straights[square] & attack_straights_of[index]);
    uint64_t sliders = lines & pieces;
    if (sliders != 0) found |= attack_sliders_reaching(sliders, square, board_occupied(board));
    return found;
}

// attack_cell_attacked on the Board as it would be once a piece went from the
// vacated cell to the filled one, taking what stood there: whether a move
// that is neither castling nor en passant leaves a king (on the cell) attacked.
bool attack_cell_attacked_after(const Board* board, int cell, int side, int vacated, int filled);

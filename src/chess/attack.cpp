#include "chess/attack.h"

#include <initializer_list>

// Indexed by target cell - attacking cell + 128.
static uint8_t attack_flags[256];
static int8_t attack_step[256];

static void attack_add(int difference, int bits) {
    attack_flags[difference + 128] |= bits;
}

void attack_tables_init() {
    for (int i = 0; i < 256; i++) {
        attack_flags[i] = 0;
        attack_step[i] = 0;
    }
    attack_add(-17, BIT_BLACK_PAWN);
    attack_add(-15, BIT_BLACK_PAWN);
    attack_add(+15, BIT_WHITE_PAWN);
    attack_add(+17, BIT_WHITE_PAWN);
    for (int jump : {-33, -31, -18, -14, +14, +18, +31, +33}) attack_add(jump, BIT_KNIGHT);
    for (int step : {-17, -15, +15, +17}) {
        for (int k = 1; k <= 7; k++) {
            attack_add(k * step, BIT_BISHOP);
            attack_step[k * step + 128] = static_cast<int8_t>(step);
        }
    }
    for (int step : {-16, -1, +1, +16}) {
        for (int k = 1; k <= 7; k++) {
            attack_add(k * step, BIT_ROOK);
            attack_step[k * step + 128] = static_cast<int8_t>(step);
        }
    }
    for (int step : {-17, -16, -15, -1, +1, +15, +16, +17}) attack_add(step, BIT_KING);
}

// Both cells are board cells, so the difference lies within -119..+119.
static bool attack_reaches(const Board* board, int piece, int origin, int target) {
    int d = target - origin + 128;
    if ((attack_flags[d] & piece) == 0) return false;
    if (!piece_has_slider_bits(piece)) return true;
    int step = attack_step[d];
    // No line joins the cells: the reach is a knight's jump of the same piece code.
    if (step == 0) return true;
    for (int cell = origin + step; cell != target; cell += step) {
        if (board->cells[cell] != 0) return false;
    }
    return true;
}

bool attack_piece_reaches(const Board* board, int piece, int origin, int target) {
    if (!cell_on_board(origin) || !cell_on_board(target)) return false;
    return attack_reaches(board, piece, origin, target);
}

bool attack_cell_attacked(const Board* board, int cell, int side) {
    if (!cell_on_board(cell)) return false;
    for (const uint8_t* from = board->piece_list[side & 3]; *from != 0; from++) {
        if (attack_reaches(board, board->cells[*from], *from, cell)) return true;
    }
    return false;
}

bool attack_side_in_check(const Board* board, int side) {
    return attack_cell_attacked(board, board_king_cell(board, side), side_other(side));
}

bool attack_move_uncovers_king(const Board* board, int origin, int target, int side) {
    int king = board_king_cell(board, side);
    if (!cell_on_board(king) || !cell_on_board(origin) || !cell_on_board(target)) return false;
    int step = attack_step[king - origin + 128];
    if (step == 0) return false;
    int cell = origin + step;
    while (board->cells[cell] == 0) cell += step;
    if (cell != king) return false;
    cell = origin - step;
    while (board->cells[cell] == 0) cell -= step;
    if (!cell_on_board(cell)) return false;
    int piece = board->cells[cell];
    return (attack_flags[king - cell + 128] & piece) != 0 &&
           side_matches(piece, side_other(side)) && attack_step[king - target + 128] != step;
}

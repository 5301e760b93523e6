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
static inline bool attack_reaches(const Board* board, int piece, int origin, int target) {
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
    // Off the king's lines, or along the line, the move opens none.
    if (step == 0 || attack_step[king - target + 128] == step) return false;
    int cell = origin + step;
    while (board->cells[cell] == 0) cell += step;
    if (cell != king) return false;
    cell = origin - step;
    while (board->cells[cell] == 0) cell -= step;
    if (!cell_on_board(cell)) return false;
    int piece = board->cells[cell];
    return (attack_flags[king - cell + 128] & piece) != 0 && side_matches(piece, side_other(side));
}

// The differences (target - origin) a pawn, knight or king reaches across.
static const int attack_knight_jumps[8] = {-33, -31, -18, -14, +14, +18, +31, +33};
static const int attack_king_steps[8] = {-17, -16, -15, -1, +1, +15, +16, +17};
static const int attack_white_pawn_steps[2] = {+15, +17};
static const int attack_black_pawn_steps[2] = {-17, -15};

// The sources one jump or step away, noted without a branch on the cells;
// the margin of the board keeps every such cell within it.
static int attack_near_sources(const Board* board, int piece, int target, const int* jumps,
                               int jump_nb, uint8_t* sources) {
    int count = 0;
    for (int i = 0; i < jump_nb; i++) {
        int origin = target - jumps[i];
        sources[count] = static_cast<uint8_t>(origin);
        count += board->cells[origin] == piece;
    }
    return count;
}

int attack_sources(const Board* board, int piece, int target, uint8_t* sources) {
    if (!cell_on_board(target)) return 0;
    switch (piece_strip_side(piece)) {
    case BIT_WHITE_PAWN:
        return attack_near_sources(board, piece, target, attack_white_pawn_steps, 2, sources);
    case BIT_BLACK_PAWN:
        return attack_near_sources(board, piece, target, attack_black_pawn_steps, 2, sources);
    case BIT_KNIGHT:
        return attack_near_sources(board, piece, target, attack_knight_jumps, 8, sources);
    case BIT_KING: return attack_near_sources(board, piece, target, attack_king_steps, 8, sources);
    case BIT_BISHOP:
    case BIT_ROOK:
    case BIT_BISHOP | BIT_ROOK: break;
    default: return 0;
    }
    // Sliders are few: the side's pieces of the code, each tested on its
    // line, the list read only as far as the last of them.
    int count = 0;
    int left = board->kind_count[piece_index12(piece)];
    for (const uint8_t* from = board->piece_list[piece_side(piece)]; left > 0 && *from != 0;
         from++) {
        if (board->cells[*from] != piece) continue;
        left--;
        if (attack_reaches(board, piece, *from, target)) sources[count++] = *from;
    }
    return count;
}

bool attack_cell_attacked_after(const Board* board, int cell, int side, int vacated, int filled) {
    if (!cell_on_board(cell)) return false;
    for (const uint8_t* from = board->piece_list[side & 3]; *from != 0; from++) {
        int origin = *from;
        if (origin == filled) continue; // taken by the move
        int piece = board->cells[origin];
        int d = cell - origin + 128;
        if ((attack_flags[d] & piece) == 0) continue;
        int step = attack_step[d];
        if (!piece_has_slider_bits(piece) || step == 0) return true;
        int at = origin + step;
        while (at != cell && at != filled && (board->cells[at] == 0 || at == vacated)) at += step;
        if (at == cell) return true;
    }
    return false;
}

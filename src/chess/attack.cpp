/*
 * Fills, once at start-up, the tables that the inline attack tests in the header read, and answers
 * whether a side attacks a cell. One pair of tables goes by the difference of two mailbox cells,
 * the others by squares 0-63. The questions here take mailbox cells, turn away cells off the board
 * and codes that are no side, then pass squares on to the inline tests. attack_tables_init must
 * have run before any of them, since an unfilled table gives wrong answers rather than an error.
 */
#include "chess/attack.h"

#include <initializer_list>

uint8_t attack_flags[256];
int8_t attack_step[256];
uint64_t attack_ray[ATTACK_DIR_NONE + 1][SQUARE_NB];
int8_t attack_dir_between[SQUARE_NB][SQUARE_NB];

static const int attack_dir_file[ATTACK_DIR_NONE] = {0, 1, 1, -1, 0, -1, -1, 1};
static const int attack_dir_rank[ATTACK_DIR_NONE] = {1, 0, 1, 1, -1, 0, -1, -1};
uint64_t attack_reach[PIECE_KIND_NB][SQUARE_NB];

static void attack_add(int difference, int bits) {
    attack_flags[difference + 128] |= bits;
}

// The bit of the square a file and rank step away, 0 off the board.
static uint64_t attack_bit_at(int square, int file_step, int rank_step) {
    // File and rank are tested apart because a sum of square numbers would wrap round the edge:
    // one step east of h1 (7) would give 8, which is a2.
    int file = (square & 7) + file_step;
    int rank = (square >> 3) + rank_step;
    if (file < 0 || file > 7 || rank < 0 || rank > 7) return 0;
    return square_bit(file | (rank << 3));
}

static void attack_bit_boards_init() {
    for (int square = 0; square < SQUARE_NB; square++) {
        attack_ray[ATTACK_DIR_NONE][square] = 0;
        for (int other = 0; other < SQUARE_NB; other++) {
            // Pairs on no common line keep this value, so it must be set before the rays overwrite
            // the others; its ray is empty, which makes the squares between such a pair 0.
            attack_dir_between[square][other] = ATTACK_DIR_NONE;
        }
    }
    for (int dir = 0; dir < ATTACK_DIR_NONE; dir++) {
        int file_step = attack_dir_file[dir];
        int rank_step = attack_dir_rank[dir];
        for (int square = 0; square < SQUARE_NB; square++) {
            uint64_t ray = 0;
            for (int k = 1; k < 8; k++) ray |= attack_bit_at(square, k * file_step, k * rank_step);
            attack_ray[dir][square] = ray;
            // Each round takes the lowest square of the ray and clears it. Two squares share at
            // most one line, so no direction overwrites another.
            for (uint64_t on = ray; on != 0; on &= on - 1) {
                attack_dir_between[square][square_lowest(on)] = static_cast<int8_t>(dir);
            }
        }
    }
    static const int knight_steps[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                           {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (int square = 0; square < SQUARE_NB; square++) {
        uint64_t knight = 0, king = 0;
        for (const auto& step : knight_steps) knight |= attack_bit_at(square, step[0], step[1]);
        for (int dir = 0; dir < ATTACK_DIR_NONE; dir++) {
            king |= attack_bit_at(square, attack_dir_file[dir], attack_dir_rank[dir]);
        }
        uint64_t diagonals = attack_ray[2][square] | attack_ray[3][square] | attack_ray[6][square] |
                             attack_ray[7][square];
        uint64_t straights = attack_ray[0][square] | attack_ray[1][square] | attack_ray[4][square] |
                             attack_ray[5][square];
        // A pawn captures onto the square from one rank behind it, seen
        // from its own side: a black pawn from above, a white one from below.
        attack_reach[0][square] = attack_bit_at(square, -1, 1) | attack_bit_at(square, 1, 1);
        attack_reach[1][square] = attack_bit_at(square, -1, -1) | attack_bit_at(square, 1, -1);
        // Indexes come in black and white pairs after the pawns, so index / 2 - 1 picks the kind:
        // 4 and 5 give 1, the diagonals. These moves run both ways, so one set serves both
        // colours.
        const uint64_t by_kind[5] = {knight, diagonals, straights, diagonals | straights, king};
        for (int index = 2; index < PIECE_KIND_NB; index++) {
            attack_reach[index][square] = by_kind[index / 2 - 1];
        }
    }
}

// The entries are cleared first because attack_add only adds bits. Lines and knight jumps share no
// difference, so attack_step stays 0 for a knight's jump, and attack_piece_reaches relies on that.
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
            // Seven steps span the board: 7 * 17 = 119 goes to index 247 and -119 to index 9, both
            // inside the table.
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
    attack_bit_boards_init();
}

// A colour code of either side: attacks by no side, or by a value that is
// not one, find nothing.
static inline bool attack_is_side(int side) {
    return side == SIDE_WHITE || side == SIDE_BLACK;
}

bool attack_cell_attacked(const Board* board, int cell, int side) {
    // Both guards matter: attack_attackers takes every code but white for black, so without the
    // second one a side of none would find black's attackers.
    if (!cell_on_board(cell) || !attack_is_side(side)) return false;
    return attack_attackers(board, cell_index(cell), side, board_occupied(board)) != 0;
}

bool attack_side_in_check(const Board* board, int side) {
    return attack_cell_attacked(board, board_king_cell(board, side), side_other(side));
}

// The side is the attacking one. For a king stepping from e2 to e1 with an enemy rook on e8, the
// vacated e2 no longer blocks, so e1 counts as attacked if the rest of the file is empty.
bool attack_cell_attacked_after(const Board* board, int cell, int side, int vacated, int filled) {
    if (!cell_on_board(cell) || !attack_is_side(side)) return false;
    // The filled cell blocks and its piece, taken, attacks no more; the
    // vacated cell is open.
    uint64_t vacated_bit = cell_on_board(vacated) ? square_bit(cell_index(vacated)) : 0;
    uint64_t filled_bit = cell_on_board(filled) ? square_bit(cell_index(filled)) : 0;
    return attack_square_attacked_after(board, cell_index(cell), side, vacated_bit, filled_bit);
}

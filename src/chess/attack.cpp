#include "chess/attack.h"

#include <initializer_list>

uint8_t attack_flags[256];
int8_t attack_step[256];
uint64_t attack_ray[ATTACK_DIR_NONE + 1][SQUARE_NB];
int8_t attack_dir_of_step[35];

static const int attack_dir_file[ATTACK_DIR_NONE] = {0, 1, 1, -1, 0, -1, -1, 1};
static const int attack_dir_rank[ATTACK_DIR_NONE] = {1, 0, 1, 1, -1, 0, -1, -1};
// The squares a knight or a king reaches from a square, and by colour code
// the squares a pawn of that colour attacks from it.
static uint64_t attack_knight[SQUARE_NB];
static uint64_t attack_king[SQUARE_NB];
static uint64_t attack_pawn[3][SQUARE_NB];
// The squares of a square's diagonals and of its rank and file: a slider
// elsewhere cannot reach it whatever stands between.
static uint64_t attack_diagonals[SQUARE_NB];
static uint64_t attack_straights[SQUARE_NB];
uint64_t attack_near_of[PIECE_KIND_NB][SQUARE_NB];
uint64_t attack_lines_of[PIECE_KIND_NB][SQUARE_NB];

static void attack_add(int difference, int bits) {
    attack_flags[difference + 128] |= bits;
}

// The bit of the square a file and rank step away, 0 off the board.
static uint64_t attack_bit_at(int square, int file_step, int rank_step) {
    int file = (square & 7) + file_step;
    int rank = (square >> 3) + rank_step;
    if (file < 0 || file > 7 || rank < 0 || rank > 7) return 0;
    return square_bit(file | (rank << 3));
}

static void attack_bit_boards_init() {
    for (int step = 0; step < 35; step++) attack_dir_of_step[step] = ATTACK_DIR_NONE;
    for (int square = 0; square < SQUARE_NB; square++) attack_ray[ATTACK_DIR_NONE][square] = 0;
    for (int dir = 0; dir < ATTACK_DIR_NONE; dir++) {
        int file_step = attack_dir_file[dir];
        int rank_step = attack_dir_rank[dir];
        attack_dir_of_step[file_step + 16 * rank_step + 17] = static_cast<int8_t>(dir);
        for (int square = 0; square < SQUARE_NB; square++) {
            uint64_t ray = 0;
            for (int k = 1; k < 8; k++) ray |= attack_bit_at(square, k * file_step, k * rank_step);
            attack_ray[dir][square] = ray;
        }
    }
    static const int knight_steps[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                           {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (int square = 0; square < SQUARE_NB; square++) {
        attack_knight[square] = 0;
        attack_king[square] = 0;
        for (const auto& step : knight_steps) {
            attack_knight[square] |= attack_bit_at(square, step[0], step[1]);
        }
        for (int dir = 0; dir < ATTACK_DIR_NONE; dir++) {
            attack_king[square] |=
                attack_bit_at(square, attack_dir_file[dir], attack_dir_rank[dir]);
        }
        attack_diagonals[square] = attack_ray[2][square] | attack_ray[3][square] |
                                   attack_ray[6][square] | attack_ray[7][square];
        attack_straights[square] = attack_ray[0][square] | attack_ray[1][square] |
                                   attack_ray[4][square] | attack_ray[5][square];
        attack_pawn[SIDE_NONE][square] = 0;
        attack_pawn[SIDE_WHITE][square] =
            attack_bit_at(square, -1, 1) | attack_bit_at(square, 1, 1);
        attack_pawn[SIDE_BLACK][square] =
            attack_bit_at(square, -1, -1) | attack_bit_at(square, 1, -1);
    }
    for (int square = 0; square < SQUARE_NB; square++) {
        for (int index = 0; index < PIECE_KIND_NB; index++) {
            attack_near_of[index][square] = 0;
            attack_lines_of[index][square] = 0;
        }
        // Even indexes are black, odd ones white; a pawn captures onto the
        // target from where a pawn of the other colour would capture.
        attack_near_of[0][square] = attack_pawn[SIDE_WHITE][square];
        attack_near_of[1][square] = attack_pawn[SIDE_BLACK][square];
        for (int white = 0; white < 2; white++) {
            attack_near_of[2 + white][square] = attack_knight[square];
            attack_near_of[10 + white][square] = attack_king[square];
            attack_lines_of[4 + white][square] = attack_diagonals[square];
            attack_lines_of[6 + white][square] = attack_straights[square];
            attack_lines_of[8 + white][square] =
                attack_diagonals[square] | attack_straights[square];
        }
    }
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
    attack_bit_boards_init();
}

// The side's pieces that attack the square with the board's pieces on the
// occupied squares.
static inline uint64_t attack_attackers(const Board* board, int square, int side,
                                        uint64_t occupied) {
    const uint64_t* bb = board->piece_bb;
    int white = side == SIDE_WHITE ? 1 : 0; // piece indexes: black first, then white
    uint64_t found = (attack_pawn[side_other(side)][square] & bb[0 + white]) |
                     (attack_knight[square] & bb[2 + white]) |
                     (attack_king[square] & bb[10 + white]);
    uint64_t sliders = ((bb[4 + white] | bb[8 + white]) & attack_diagonals[square]) |
                       ((bb[6 + white] | bb[8 + white]) & attack_straights[square]);
    if (sliders != 0) found |= attack_sliders_reaching(sliders, square, occupied);
    return found;
}

// A colour code of either side: attacks by no side, or by a value that is
// not one, find nothing.
static inline bool attack_is_side(int side) {
    return side == SIDE_WHITE || side == SIDE_BLACK;
}

bool attack_cell_attacked(const Board* board, int cell, int side) {
    if (!cell_on_board(cell) || !attack_is_side(side)) return false;
    return attack_attackers(board, cell_index(cell), side, board_occupied(board)) != 0;
}

bool attack_side_in_check(const Board* board, int side) {
    return attack_cell_attacked(board, board_king_cell(board, side), side_other(side));
}

// The first occupied square on the ray, which is not empty.
static inline int attack_first_on(int dir, uint64_t ray) {
    return dir < 4 ? square_lowest(ray) : 63 - __builtin_clzll(ray);
}

bool attack_line_opens(const Board* board, int king, int origin, int step, int side) {
    // Outward from the king: the origin must be the first piece on the line
    // and a slider of the other side moving along it the next one.
    uint64_t occupied = board_occupied(board);
    if ((attack_between(king, origin) & occupied) != 0) return false;
    int dir = attack_dir_of_step[17 - step];
    uint64_t beyond = attack_ray[dir][cell_index(origin)] & occupied;
    if (beyond == 0) return false;
    int cell = cell_of_index(attack_first_on(dir, beyond));
    int piece = board->cells[cell];
    return (attack_flags[king - cell + 128] & piece) != 0 && side_matches(piece, side_other(side));
}

bool attack_line_reaches_king(const Board* board, int king, int cell, int side) {
    int dir = attack_dir_of_step[attack_step[cell - king + 128] + 17];
    uint64_t ray = attack_ray[dir][cell_index(king)] & board_occupied(board);
    if (ray == 0) return false;
    int first = cell_of_index(attack_first_on(dir, ray));
    int piece = board->cells[first];
    return side_matches(piece, side) &&
           (attack_flags[king - first + 128] & piece & (BIT_BISHOP | BIT_ROOK)) != 0;
}

bool attack_cell_attacked_after(const Board* board, int cell, int side, int vacated, int filled) {
    if (!cell_on_board(cell) || !attack_is_side(side)) return false;
    // The filled cell blocks and its piece, taken, attacks no more; the
    // vacated cell is open.
    uint64_t occupied = board_occupied(board);
    uint64_t taken = 0;
    if (cell_on_board(vacated)) occupied &= ~square_bit(cell_index(vacated));
    if (cell_on_board(filled)) {
        taken = square_bit(cell_index(filled));
        occupied |= taken;
    }
    return (attack_attackers(board, cell_index(cell), side, occupied) & ~taken) != 0;
}

#include "chess/attack.h"

#include <initializer_list>

uint8_t attack_flags[256];
int8_t attack_step[256];
uint64_t attack_ray[ATTACK_DIR_NONE + 1][SQUARE_NB];
int8_t attack_dir_of_step[35];

static const int attack_dir_file[ATTACK_DIR_NONE] = {0, 1, 1, -1, 0, -1, -1, 1};
static const int attack_dir_rank[ATTACK_DIR_NONE] = {1, 0, 1, 1, -1, 0, -1, -1};
uint64_t attack_diagonals[SQUARE_NB];
uint64_t attack_straights[SQUARE_NB];
uint64_t attack_near[ATTACK_NEAR_NB][SQUARE_NB];
int8_t attack_near_of[PIECE_KIND_NB];
uint64_t attack_diagonals_of[PIECE_KIND_NB];
uint64_t attack_straights_of[PIECE_KIND_NB];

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
        uint64_t* near = &attack_near[0][square];
        for (int row = 0; row < ATTACK_NEAR_NB; row++) near[row * SQUARE_NB] = 0;
        for (const auto& step : knight_steps) {
            attack_near[ATTACK_NEAR_KNIGHT][square] |= attack_bit_at(square, step[0], step[1]);
        }
        for (int dir = 0; dir < ATTACK_DIR_NONE; dir++) {
            attack_near[ATTACK_NEAR_KING][square] |=
                attack_bit_at(square, attack_dir_file[dir], attack_dir_rank[dir]);
        }
        // A pawn captures onto the square from one rank behind it, seen
        // from its own side.
        attack_near[ATTACK_NEAR_WHITE_PAWN][square] =
            attack_bit_at(square, -1, -1) | attack_bit_at(square, 1, -1);
        attack_near[ATTACK_NEAR_BLACK_PAWN][square] =
            attack_bit_at(square, -1, 1) | attack_bit_at(square, 1, 1);
        attack_diagonals[square] = attack_ray[2][square] | attack_ray[3][square] |
                                   attack_ray[6][square] | attack_ray[7][square];
        attack_straights[square] = attack_ray[0][square] | attack_ray[1][square] |
                                   attack_ray[4][square] | attack_ray[5][square];
    }
    static const int8_t near_of[PIECE_KIND_NB] = {
        ATTACK_NEAR_BLACK_PAWN, ATTACK_NEAR_WHITE_PAWN, ATTACK_NEAR_KNIGHT, ATTACK_NEAR_KNIGHT,
        ATTACK_NEAR_NONE,       ATTACK_NEAR_NONE,       ATTACK_NEAR_NONE,   ATTACK_NEAR_NONE,
        ATTACK_NEAR_NONE,       ATTACK_NEAR_NONE,       ATTACK_NEAR_KING,   ATTACK_NEAR_KING};
    for (int index = 0; index < PIECE_KIND_NB; index++) {
        attack_near_of[index] = near_of[index];
        int kind = index >> 1; // pawn, knight, bishop, rook, queen, king
        attack_diagonals_of[index] = kind == 2 || kind == 4 ? ~uint64_t(0) : 0;
        attack_straights_of[index] = kind == 3 || kind == 4 ? ~uint64_t(0) : 0;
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
    uint64_t found = (attack_near[white ? ATTACK_NEAR_WHITE_PAWN : ATTACK_NEAR_BLACK_PAWN][square] &
                      bb[0 + white]) |
                     (attack_near[ATTACK_NEAR_KNIGHT][square] & bb[2 + white]) |
                     (attack_near[ATTACK_NEAR_KING][square] & bb[10 + white]);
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

bool attack_line_first_reaches(const Board* board, int king, int dir, int side) {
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

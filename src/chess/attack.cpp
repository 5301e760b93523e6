#include "chess/attack.h"

#include <initializer_list>

// Indexed by target cell - attacking cell + 128: the piece kinds that can
// attack across the difference, and the unit step of the line joining the
// cells (0 off every line). They answer at once whether two cells share a
// line at all, before any bit board is looked at.
static uint8_t attack_flags[256];
static int8_t attack_step[256];

// Bit boards of the eight directions, 0-3 towards higher squares (north, east,
// north-east, north-west), 4-7 towards lower ones (south, west, south-west,
// south-east): the squares strictly beyond a square, out to the edge.
constexpr int ATTACK_DIR_NB = 8;
static const int attack_dir_file[ATTACK_DIR_NB] = {0, 1, 1, -1, 0, -1, -1, 1};
static const int attack_dir_rank[ATTACK_DIR_NB] = {1, 0, 1, 1, -1, 0, -1, -1};
static uint64_t attack_ray[ATTACK_DIR_NB][SQUARE_NB];
// The direction of a cell step (the cell numbers differ by 16 a rank) + 17.
static int8_t attack_dir_of_step[35];
// The squares a knight or a king reaches from a square, and by colour code
// the squares a pawn of that colour attacks from it.
static uint64_t attack_knight[SQUARE_NB];
static uint64_t attack_king[SQUARE_NB];
static uint64_t attack_pawn[3][SQUARE_NB];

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
    for (int dir = 0; dir < ATTACK_DIR_NB; dir++) {
        int file_step = attack_dir_file[dir];
        int rank_step = attack_dir_rank[dir];
        attack_dir_of_step[file_step + 16 * rank_step + 17] = static_cast<int8_t>(dir);
        for (int square = 0; square < SQUARE_NB; square++) {
            uint64_t ray = 0;
            for (int k = 1; k < 8; k++) ray |= attack_bit_at(square, k * file_step, k * rank_step);
            attack_ray[dir][square] = ray;
        }
    }
    static const int knight_steps[8][2] = {{1, 2},  {2, 1},  {2, -1}, {1, -2},
                                           {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (int square = 0; square < SQUARE_NB; square++) {
        attack_knight[square] = 0;
        attack_king[square] = 0;
        for (const auto& step : knight_steps) {
            attack_knight[square] |= attack_bit_at(square, step[0], step[1]);
        }
        for (int dir = 0; dir < ATTACK_DIR_NB; dir++) {
            attack_king[square] |= attack_bit_at(square, attack_dir_file[dir], attack_dir_rank[dir]);
        }
        attack_pawn[SIDE_NONE][square] = 0;
        attack_pawn[SIDE_WHITE][square] = attack_bit_at(square, -1, 1) | attack_bit_at(square, 1, 1);
        attack_pawn[SIDE_BLACK][square] =
            attack_bit_at(square, -1, -1) | attack_bit_at(square, 1, -1);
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

// The squares a slider reaches from the square in one direction, up to and
// including the first occupied one. A sentinel bit on the far corner (whose
// own ray that way is empty) spares the test for an empty ray.
static inline uint64_t attack_slide(int dir, int square, uint64_t occupied) {
    uint64_t ray = attack_ray[dir][square];
    uint64_t blockers = ray & occupied;
    int first = dir < 4 ? __builtin_ctzll(blockers | square_bit(63))
                        : 63 - __builtin_clzll(blockers | square_bit(0));
    return ray ^ attack_ray[dir][first];
}

static inline uint64_t attack_bishop_reach(int square, uint64_t occupied) {
    return attack_slide(2, square, occupied) | attack_slide(3, square, occupied) |
           attack_slide(6, square, occupied) | attack_slide(7, square, occupied);
}

static inline uint64_t attack_rook_reach(int square, uint64_t occupied) {
    return attack_slide(0, square, occupied) | attack_slide(1, square, occupied) |
           attack_slide(4, square, occupied) | attack_slide(5, square, occupied);
}

// The squares between two squares of one line in the direction from the
// first to the second, neither of them included.
static inline uint64_t attack_between(int dir, int from, int to) {
    return attack_ray[dir][from] ^ attack_ray[dir][to] ^ square_bit(to);
}

// Both cells are board cells: whether the piece code's kind bits (any of
// them) reach the target from the origin, sliders over empty cells.
static inline bool attack_reaches(const Board* board, int piece, int origin, int target) {
    int d = target - origin + 128;
    if ((attack_flags[d] & piece) == 0) return false;
    if (!piece_has_slider_bits(piece)) return true;
    int step = attack_step[d];
    // No line joins the cells: the reach is a knight's jump of the same piece code.
    if (step == 0) return true;
    int dir = attack_dir_of_step[step + 17];
    return (attack_between(dir, cell_index(origin), cell_index(target)) & board_occupied(board)) ==
           0;
}

bool attack_piece_reaches(const Board* board, int piece, int origin, int target) {
    if (!cell_on_board(origin) || !cell_on_board(target)) return false;
    return attack_reaches(board, piece, origin, target);
}

// The side's pieces that attack the square with the board's pieces on the
// occupied squares.
static inline uint64_t attack_attackers(const Board* board, int square, int side,
                                        uint64_t occupied) {
    const uint64_t* bb = board->piece_bb;
    int black = side == SIDE_BLACK ? 0 : 1; // piece indexes: black first, then white
    uint64_t diagonal = bb[4 + black] | bb[8 + black];
    uint64_t straight = bb[6 + black] | bb[8 + black];
    return (attack_pawn[side_other(side)][square] & bb[0 + black]) |
           (attack_knight[square] & bb[2 + black]) | (attack_king[square] & bb[10 + black]) |
           (attack_bishop_reach(square, occupied) & diagonal) |
           (attack_rook_reach(square, occupied) & straight);
}

bool attack_cell_attacked(const Board* board, int cell, int side) {
    if (!cell_on_board(cell) || (side & 3) == SIDE_NONE || (side & 3) == 3) return false;
    return attack_attackers(board, cell_index(cell), side & 3, board_occupied(board)) != 0;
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
    // Outward from the king: the origin must be the first piece on the line
    // and a slider of the other side moving along it the next one.
    int dir = attack_dir_of_step[17 - step];
    int from = cell_index(origin);
    uint64_t occupied = board_occupied(board);
    if ((attack_between(dir, cell_index(king), from) & occupied) != 0) return false;
    uint64_t beyond = attack_ray[dir][from] & occupied;
    if (beyond == 0) return false;
    int next = dir < 4 ? __builtin_ctzll(beyond) : 63 - __builtin_clzll(beyond);
    int cell = cell_of_index(next);
    int piece = board->cells[cell];
    return (attack_flags[king - cell + 128] & piece) != 0 && side_matches(piece, side_other(side));
}

// The cells of the squares set in the bit board, lowest first.
static int attack_cells_of(uint64_t squares, uint8_t* cells) {
    int count = 0;
    for (; squares != 0 && count < ATTACK_SOURCES_MAX; squares &= squares - 1) {
        cells[count++] = static_cast<uint8_t>(cell_of_index(__builtin_ctzll(squares)));
    }
    return count;
}

int attack_sources(const Board* board, int piece, int target, uint8_t* sources) {
    int index = piece_index12(piece);
    if (!cell_on_board(target) || index < 0) return 0;
    int square = cell_index(target);
    uint64_t reach;
    switch (piece_strip_side(piece)) {
    case BIT_WHITE_PAWN:
    case BIT_BLACK_PAWN: reach = attack_pawn[side_other(piece_side(piece))][square]; break;
    case BIT_KNIGHT: reach = attack_knight[square]; break;
    case BIT_KING: reach = attack_king[square]; break;
    case BIT_BISHOP: reach = attack_bishop_reach(square, board_occupied(board)); break;
    case BIT_ROOK: reach = attack_rook_reach(square, board_occupied(board)); break;
    default:
        reach = attack_bishop_reach(square, board_occupied(board)) |
                attack_rook_reach(square, board_occupied(board));
        break;
    }
    return attack_cells_of(reach & board->piece_bb[index], sources);
}

bool attack_cell_attacked_after(const Board* board, int cell, int side, int vacated, int filled) {
    if (!cell_on_board(cell) || (side & 3) == SIDE_NONE || (side & 3) == 3) return false;
    // The filled cell blocks and its piece, taken, attacks no more; the
    // vacated cell is open.
    uint64_t occupied = board_occupied(board);
    uint64_t taken = 0;
    if (cell_on_board(vacated)) occupied &= ~square_bit(cell_index(vacated));
    if (cell_on_board(filled)) {
        occupied |= square_bit(cell_index(filled));
        taken = square_bit(cell_index(filled));
    }
    return (attack_attackers(board, cell_index(cell), side & 3, occupied) & ~taken) != 0;
}

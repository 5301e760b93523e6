#include "chess/movegen.h"

#include <initializer_list>

#include "chess/attack.h"

bool list_has_move(const MoveList* list, Move move) {
    for (int i = 0; i < list->count; i++) {
        if (list->moves[i] == move) return true;
    }
    return false;
}

void gen_add_pawn_move(int origin, int target, MoveList* list) {
    if (cell_on_last_rank(target)) {
        for (int promo = MOVE_PROMO_KNIGHT; promo <= MOVE_PROMO_QUEEN; promo++) {
            list_push(list, move_pack_promo(origin, target, promo), 0);
        }
    } else {
        list_push(list, move_pack(origin, target), 0);
    }
}

static const int knight_jumps[8] = {-33, -31, -18, -14, +14, +18, +31, +33};
static const int king_steps[8] = {-17, -16, -15, -1, +1, +15, +16, +17};
static const int bishop_steps[4] = {-17, -15, +15, +17};
static const int rook_steps[4] = {-16, -1, +1, +16};

static void gen_pawn_moves(MoveList* list, const Board* board, int from, int side) {
    int forward = side == SIDE_WHITE ? 16 : -16;
    int capture_left = side == SIDE_WHITE ? 15 : -17;
    int capture_right = side == SIDE_WHITE ? 17 : -15;
    int enemy = side_other(side);
    for (int capture : {capture_left, capture_right}) {
        int to = from + capture;
        if (to == board->ep_cell || side_matches(board->cells[to], enemy)) {
            gen_add_pawn_move(from, to, list);
        }
    }
    int to = from + forward;
    if (board->cells[to] != 0) return;
    gen_add_pawn_move(from, to, list);
    if (cell_rank_for(from, side) == 1 && board->cells[to + forward] == 0) {
        list_push(list, move_pack(from, to + forward), 0);
    }
}

static void gen_slider_moves(MoveList* list, const Board* board, int from, const int* steps,
                             int step_nb, int enemy) {
    for (int i = 0; i < step_nb; i++) {
        int to = from + steps[i];
        while (board->cells[to] == 0) {
            list_push(list, move_pack(from, to), 0);
            to += steps[i];
        }
        if (side_matches(board->cells[to], enemy)) list_push(list, move_pack(from, to), 0);
    }
}

static void gen_step_moves(MoveList* list, const Board* board, int from, const int* steps,
                           int enemy) {
    for (int i = 0; i < 8; i++) {
        int to = from + steps[i];
        int target = board->cells[to];
        if (target == 0 || side_matches(target, enemy)) list_push(list, move_pack(from, to), 0);
    }
}

void gen_plain_moves(MoveList* list, const Board* board) {
    int side = board->side_to_move;
    int enemy = side_other(side);
    // The side's pieces in square order, a1 first.
    for (uint64_t pieces = board->side_bb[side & 3]; pieces != 0; pieces &= pieces - 1) {
        int from = cell_of_index(square_lowest(pieces));
        int kind = piece_strip_side(board->cells[from]);
        switch (kind) {
        case BIT_WHITE_PAWN:
        case BIT_BLACK_PAWN: gen_pawn_moves(list, board, from, side); break;
        case BIT_KNIGHT: gen_step_moves(list, board, from, knight_jumps, enemy); break;
        case BIT_BISHOP: gen_slider_moves(list, board, from, bishop_steps, 4, enemy); break;
        case BIT_ROOK: gen_slider_moves(list, board, from, rook_steps, 4, enemy); break;
        case BIT_BISHOP | BIT_ROOK:
            gen_slider_moves(list, board, from, king_steps, 8, enemy);
            break;
        case BIT_KING: gen_step_moves(list, board, from, king_steps, enemy); break;
        default: break;
        }
    }
}

// Castling on one wing: the king and the rook walk to their cells over cells
// that are empty (but for the two of them), the king over cells not attacked.
static bool gen_castling_allowed(const Board* board, int king, int rook, int king_to, int rook_to) {
    int enemy = side_other(board->side_to_move);
    if (king != king_to) {
        int step = king_to > king ? 1 : -1;
        for (int cell = king + step;; cell += step) {
            if (cell != rook && board->cells[cell] != 0) return false;
            if (attack_cell_attacked(board, cell, enemy)) return false;
            if (cell == king_to) break;
        }
    }
    if (rook != rook_to) {
        int step = rook_to > rook ? 1 : -1;
        for (int cell = rook + step;; cell += step) {
            if (cell != king && board->cells[cell] != 0) return false;
            if (cell == rook_to) break;
        }
    }
    return true;
}

// The rook cell of the side to move's castling on the wing when its
// conditions hold on the Board (the check test aside), 0 otherwise.
static int gen_castling_rook(const Board* board, int wing) {
    int side = board->side_to_move;
    int king = board_king_cell(board, side);
    int home = cell_at(0, side == SIDE_WHITE ? 0 : 7);
    // Rights read from a FEN text need not match the pieces: castle only with
    // the king on its home rank and a rook of the side on the right's cell.
    if (king < home || king > home + 7) return 0;
    int rook = board->castle_rook[side][wing];
    if (rook == 0 || board->cells[rook] != (side | BIT_ROOK)) return 0;
    int king_to = home + (wing == WING_KING ? 6 : 2);
    int rook_to = home + (wing == WING_KING ? 5 : 3);
    return gen_castling_allowed(board, king, rook, king_to, rook_to) ? rook : 0;
}

void gen_castling(const Board* board, MoveList* list) {
    int king = board_king_cell(board, board->side_to_move);
    for (int wing : {WING_KING, WING_QUEEN}) {
        int rook = gen_castling_rook(board, wing);
        if (rook != 0) list_push(list, move_pack(king, rook), 0);
    }
}

void gen_pseudo_moves(MoveList* list, const Board* board) {
    list_reset(list);
    gen_plain_moves(list, board);
    if (!board_in_check(board)) gen_castling(board, list);
}

bool move_keeps_king_safe(Move move, const Board* board) {
    Board copy = *board;
    move_play(&copy, move);
    return !attack_side_in_check(&copy, board->side_to_move);
}

void list_keep_legal(MoveList* list, const Board* board) {
    int kept = 0;
    for (int i = 0; i < list->count; i++) {
        if (!move_keeps_king_safe(list->moves[i], board)) continue;
        list->moves[kept] = list->moves[i];
        list->values[kept] = list->values[i];
        kept++;
    }
    list->count = static_cast<int16_t>(kept);
}

void gen_legal(MoveList* list, const Board* board) {
    gen_pseudo_moves(list, board);
    list_keep_legal(list, board);
}

bool move_in_pseudo_list(Move move, const Board* board) {
    MoveList list;
    gen_pseudo_moves(&list, board);
    return list_has_move(&list, move);
}

// A pawn move of the generator's patterns: the two captures (en passant
// included), the push and the double step, promoting exactly on the last rank.
static bool move_is_pseudo_pawn(Move move, const Board* board, int from, int to) {
    int side = board->side_to_move;
    int forward = side == SIDE_WHITE ? 16 : -16;
    int promo = move_promo_code(move);
    bool promo_fits = cell_on_last_rank(to) ? promo >= MOVE_PROMO_KNIGHT : promo == 0;
    int delta = to - from;
    if (delta == forward - 1 || delta == forward + 1) {
        bool target_fits = to == board->ep_cell || side_matches(board->cells[to], side_other(side));
        return target_fits && promo_fits;
    }
    if (delta == forward) return board->cells[to] == 0 && promo_fits;
    if (delta == 2 * forward) {
        return promo == 0 && cell_rank_for(from, side) == 1 && board->cells[from + forward] == 0 &&
               board->cells[to] == 0;
    }
    return false;
}

bool move_is_pseudo_legal(Move move, const Board* board) {
    // Generated moves never carry bit 15 or a promotion code above the queen's.
    if ((move & 0x8000) != 0 || move_promo_code(move) > MOVE_PROMO_QUEEN) return false;
    int side = board->side_to_move;
    int from = move_from_cell(move);
    int to = move_to_cell(move);
    int piece = board->cells[from];
    if (!side_matches(piece, side)) return false;
    int kind = piece_strip_side(piece);
    if (kind == BIT_WHITE_PAWN || kind == BIT_BLACK_PAWN) {
        return move_is_pseudo_pawn(move, board, from, to);
    }
    if (move_has_promo(move)) return false;
    int target = board->cells[to];
    if (kind == BIT_KING && side_matches(target, side)) {
        // Only castling puts the king onto a piece of its own side.
        if (from != board_king_cell(board, side) || board_in_check(board)) return false;
        for (int wing : {WING_KING, WING_QUEEN}) {
            if (board->castle_rook[side][wing] == to && gen_castling_rook(board, wing) == to) {
                return true;
            }
        }
        return false;
    }
    switch (kind) {
    case BIT_KNIGHT:
    case BIT_BISHOP:
    case BIT_ROOK:
    case BIT_BISHOP | BIT_ROOK:
    case BIT_KING:
        // The piece's pattern, and for sliders the empty cells on the way.
        return (target == 0 || side_matches(target, side_other(side))) &&
               attack_piece_reaches(board, piece, from, to);
    default: return false;
    }
}

bool move_legal_on(Move move, const Board* board) {
    return move_legal_knowing_check(move, board, board_in_check(board));
}

// Whether a pseudo-legal move leaves its own king safe, in_check telling
// whether the side to move is in check now. Castling and en passant, which
// move two pieces or take off another cell, are played on a copy; every
// other move is decided on the board as it stands.
static bool pseudo_move_keeps_king_safe(Move move, const Board* board, bool in_check) {
    int side = board->side_to_move;
    int from = move_from_cell(move);
    int to = move_to_cell(move);
    int piece = board->cells[from];
    bool en_passant = piece_has_pawn_bits(piece) && to == board->ep_cell;
    bool king = piece_has_king_bit(piece);
    if (en_passant || (king && side_matches(board->cells[to], side))) {
        return move_keeps_king_safe(move, board);
    }
    int enemy = side_other(side);
    if (king) return !attack_cell_attacked_after(board, to, enemy, from, to);
    // Out of check, a move by another piece than the king can only expose
    // the king by leaving a pin line; in check the move must end every check.
    if (!in_check) return !attack_move_uncovers_king(board, from, to, side);
    return !attack_cell_attacked_after(board, board_king_cell(board, side), enemy, from, to);
}

bool move_legal_knowing_check(Move move, const Board* board, bool in_check) {
    return move_is_pseudo_legal(move, board) && pseudo_move_keeps_king_safe(move, board, in_check);
}

bool board_has_legal_move(const Board* board) {
    MoveList list;
    gen_pseudo_moves(&list, board);
    bool in_check = board_in_check(board);
    for (int i = 0; i < list.count; i++) {
        if (pseudo_move_keeps_king_safe(list.moves[i], board, in_check)) return true;
    }
    return false;
}

int board_legal_move_count(const Board* board) {
    MoveList list;
    gen_pseudo_moves(&list, board);
    bool in_check = board_in_check(board);
    int count = 0;
    for (int i = 0; i < list.count; i++) {
        count += pseudo_move_keeps_king_safe(list.moves[i], board, in_check);
    }
    return count;
}

bool board_in_check(const Board* board) {
    return attack_side_in_check(board, board->side_to_move);
}

bool board_in_checkmate(const Board* board) {
    return board_in_check(board) && !board_has_legal_move(board);
}

bool move_gives_check(Move move, const Board* board) {
    Board copy = *board;
    move_play(&copy, move);
    return board_in_check(&copy);
}

bool move_gives_mate(Move move, const Board* board) {
    Board copy = *board;
    move_play(&copy, move);
    return board_in_checkmate(&copy);
}

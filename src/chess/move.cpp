#include "chess/move.h"

#include <cstring>

#include "chess/attack.h"
#include "chess/key.h"
#include "foundation/option.h"
#include "foundation/util.h"

// Piece bits of the promotion codes; the unused codes 5-7 promote to nothing.
static const int move_promo_table[8] = {0, BIT_KNIGHT, BIT_BISHOP, BIT_ROOK, BIT_BISHOP | BIT_ROOK,
                                        0, 0,          0};

int move_promo_bits(Move move) {
    return move_promo_table[move_promo_code(move)];
}

int move_promo_piece(Move move, const Board* board) {
    int bits = move_promo_bits(move);
    return bits == 0 ? 0 : bits | board->side_to_move;
}

bool move_captures(Move move, const Board* board) {
    int to = move_to_cell(move);
    if (piece_has_pawn_bits(move_mover(move, board)) && to == board->ep_cell) return true;
    return board->cells[to] != 0;
}

bool move_to_can(Move move, const Board* board, char* buffer, int size) {
    if (size < MOVE_CAN_SIZE_MIN) return false;
    int from = move_from_cell(move);
    int to = move_to_cell(move);
    if (move_castles(move, board) && !option_flag("Chess960")) {
        // The king's two-square step of standard chess.
        if (from == cell_at(4, 0) || from == cell_at(4, 7)) {
            int home = from - 4;
            if (to == home + 7) to = home + 6;
            if (to == home) to = home + 2;
        }
    }
    cell_write(from, buffer, 3);
    cell_write(to, buffer + 2, 3);
    int bits = move_promo_bits(move);
    if (bits != 0) {
        buffer[4] = piece_letter(bits | SIDE_BLACK);
        buffer[5] = '\0';
    }
    return true;
}

Move move_parse_can(const char* text, const Board* board) {
    for (int i = 0; i < 4; i++) {
        if (text[i] == '\0') return NoMove;
    }
    char square[3] = {text[0], text[1], '\0'};
    int from = cell_parse(square);
    square[0] = text[2];
    square[1] = text[3];
    int to = cell_parse(square);
    if (from == 0 || to == 0) return NoMove;
    int mover = board->side_to_move;
    int piece = board->cells[from];
    if (piece_has_king_bit(piece) && cell_rank(from) == cell_rank(to) &&
        (to - from >= 2 || from - to >= 2)) {
        int rook = board->castle_rook[mover & 3][to > from ? WING_KING : WING_QUEEN];
        if (rook == 0) return NoMove;
        to = rook;
    }
    int promo;
    switch (text[4]) {
    case '\0':
        promo = piece_has_pawn_bits(piece) && cell_rank_for(to, mover) == 7 &&
                        option_flag("PromoteWorkAround")
                    ? MOVE_PROMO_QUEEN
                    : MOVE_PROMO_NONE;
        break;
    case 'q':
    case 'Q': promo = MOVE_PROMO_QUEEN; break;
    case 'r':
    case 'R': promo = MOVE_PROMO_ROOK; break;
    case 'b':
    case 'B': promo = MOVE_PROMO_BISHOP; break;
    case 'n':
    case 'N': promo = MOVE_PROMO_KNIGHT; break;
    default: return NoMove;
    }
    return move_pack_promo(from, to, promo);
}

void move_log(Move move, const Board* board) {
    char text[256];
    if (!move_to_can(move, board, text, sizeof(text))) text[0] = '\0';
    my_log_printf("QUENDRIX %s\n", text);
}

// Takes the piece (index kind) off the square or puts it there, in the bit
// boards and the key alike.
static inline void board_flip_piece(Board* board, int side, int kind, int square) {
    board->side_bb[side] ^= square_bit(square);
    board->piece_bb[kind] ^= square_bit(square);
    board->key ^= key_table[64 * kind + square];
}

// Only a move that is not even pseudo-legal takes a king: its side is left
// without a king cell.
void board_take_piece(Board* board, int cell, int piece) {
    board->cells[cell] = 0;
    if (piece_has_king_bit(piece)) board->king_cells[piece_side(piece)] = CELL_NONE;
    board_flip_piece(board, piece_side(piece), piece_index12(piece), cell_index(cell));
}

void board_place_piece(Board* board, int cell, int piece) {
    board->cells[cell] = static_cast<uint8_t>(piece);
    if (piece_has_king_bit(piece))
        board->king_cells[piece_side(piece)] = static_cast<uint8_t>(cell);
    board_flip_piece(board, piece_side(piece), piece_index12(piece), cell_index(cell));
}

// board_shift_piece's work on the piece's cells and squares, inlined into
// move_play, where nearly every move ends; gives the change of the key,
// which the caller puts in.
static inline uint64_t board_shift(Board* board, int origin, int target, int piece, int from,
                                   int to) {
    board->cells[origin] = 0;
    board->cells[target] = static_cast<uint8_t>(piece);
    if (piece_has_king_bit(piece))
        board->king_cells[piece_side(piece)] = static_cast<uint8_t>(target);
    int kind = piece_index12(piece);
    // A Chess960 king may castle without leaving its cell: the same square
    // twice then changes nothing.
    uint64_t both = square_bit(from) ^ square_bit(to);
    board->side_bb[piece_side(piece)] ^= both;
    board->piece_bb[kind] ^= both;
    return key_table[64 * kind + from] ^ key_table[64 * kind + to];
}

void board_shift_piece(Board* board, int origin, int target, int piece) {
    board->key ^= board_shift(board, origin, target, piece, cell_index(origin), cell_index(target));
}

// The rights by the bit order of board_castle_bits: white before black, king
// side first.
uint64_t move_drop_rights(Board* board, int mover, int piece, int from, int to) {
    uint64_t key = 0;
    int opp = side_other(mover);
    int mover_bit = mover == SIDE_WHITE ? 0 : 2;
    int opp_bit = 2 - mover_bit;
    for (int wing = 0; wing < 2; wing++) {
        uint8_t* own = &board->castle_rook[mover][wing];
        if (*own != 0 && (piece_has_king_bit(piece) || *own == from)) {
            *own = 0;
            key ^= key_table[KEY_CASTLE_BASE + mover_bit + wing];
        }
        uint8_t* other = &board->castle_rook[opp][wing];
        if (*other != 0 && *other == to) {
            *other = 0;
            key ^= key_table[KEY_CASTLE_BASE + opp_bit + wing];
        }
    }
    return key;
}

// move_play's work for every kind of move: castling, en passant, promotions,
// lost castling rights and the en-passant cell included.
static void move_play_full(Board* board, Move move) {
    const int mover = board->side_to_move;
    const int from_square = (move >> 6) & 63;
    const int to_square = move & 63;
    const int from = cell_of_index(from_square);
    const int to = cell_of_index(to_square);
    const int piece = board->cells[from];
    // A move without a piece of the side to move (NoMove among them) would
    // corrupt the bit boards: stop with a clear error instead.
    if (!side_matches(piece, mover) || from == to) {
        my_fatal_error("move_play(): no move of the side to move: %04X\n", move);
    }
    const int target_piece = board->cells[to];
    const bool pawn = piece_has_pawn_bits(piece);
    const int ep_before = board->ep_cell;
    // The key is worked out here and stored once: every store into the
    // Board's byte arrays could otherwise make the compiler read it again.
    uint64_t key = board->key ^ move_play_state(board, piece, target_piece, from, to);

    int promo_bits = move_promo_bits(move);
    if (target_piece == 0 && !(pawn && (to == ep_before || promo_bits != 0))) {
        // A move onto an empty cell that takes and promotes nothing, the
        // most common of all.
        board->key = key ^ board_shift(board, from, to, piece, from_square, to_square);
        return;
    }
    // Taking and placing pieces put their change into the stored key.
    board->key = key;
    if (side_matches(target_piece, mover)) {
        // Castling: the king onto its own rook, both to their g/f or c/d cells.
        int home = cell_at(0, mover == SIDE_WHITE ? 0 : 7);
        bool king_side = to > from;
        int king_to = home + (king_side ? 6 : 2);
        int rook_to = home + (king_side ? 5 : 3);
        board_take_piece(board, to, target_piece);
        board_shift_piece(board, from, king_to, piece);
        board_place_piece(board, rook_to, target_piece);
        return;
    }

    if (pawn && to == ep_before) {
        int victim = cell_ep_victim(to);
        if (board->cells[victim] != 0) board_take_piece(board, victim, board->cells[victim]);
    } else if (target_piece != 0) {
        board_take_piece(board, to, target_piece);
    }

    if (promo_bits != 0 && pawn) {
        board_take_piece(board, from, piece);
        board_place_piece(board, to, mover | promo_bits);
    } else {
        board->key ^= board_shift(board, from, to, piece, from_square, to_square);
    }
}

// Whether the move, by the piece on the origin cell to the target cell
// (holding the target), is a plain one, as nearly all moves of a game are: a
// piece of the side to move goes to an empty cell or takes an enemy piece
// other than the king, neither castling nor taking en passant nor promoting.
static inline bool move_is_plain(const Board* board, Move move, int piece, int target, int to) {
    int mover = board->side_to_move;
    return (piece & mover & 3) != 0 && (target & (mover | BIT_KING)) == 0 && (move >> 12) == 0 &&
           !(piece_has_pawn_bits(piece) && to == board->ep_cell);
}

// Plays the move when it is a plain one, giving the index of its piece;
// false, playing nothing, for any other move.
__attribute__((always_inline)) static inline bool move_play_if_plain(Board* board, Move move,
                                                                     int* kind) {
    const int from_square = (move >> 6) & 63;
    const int to_square = move & 63;
    const int from = cell_of_index(from_square);
    const int to = cell_of_index(to_square);
    const int piece = board->cells[from];
    const int target = board->cells[to];
    if (!move_is_plain(board, move, piece, target, to)) return false;
    *kind = piece_index12(piece);
    move_play_plain(board, piece, *kind, target, from_square, to_square, from, to);
    return true;
}

void move_play(Board* board, Move move) {
    int kind;
    if (!move_play_if_plain(board, move, &kind)) move_play_full(board, move);
}

bool move_play_checks_full(Board* board, Move move) {
    int side = board->side_to_move;
    int from = move_from_cell(move);
    int to = move_to_cell(move);
    int piece = board->cells[from];
    bool en_passant = piece_has_pawn_bits(piece) && to == board->ep_cell;
    bool castling = piece_has_king_bit(piece) && side_matches(board->cells[to], side);
    move_play_full(board, move);
    if (en_passant || castling) return attack_side_in_check(board, board->side_to_move);
    return move_left_check(board, piece_index12(board->cells[to]), (move >> 6) & 63, move & 63,
                           side);
}

bool move_play_checks(Board* board, Move move) {
    const int side = board->side_to_move;
    int kind;
    if (!move_play_if_plain(board, move, &kind)) return move_play_checks_full(board, move);
    return move_left_check(board, kind, (move >> 6) & 63, move & 63, side);
}

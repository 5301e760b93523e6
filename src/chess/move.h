// The 16-bit Move (target square in bits 0-5, origin in 6-11, promotion in
// 12-14; castling is the king onto its own rook), its coordinate text,
// move_play, which plays a move and keeps every field of the Board current,
// and move_play_checks, which also tells whether the move gave check. The
// plain moves, nearly all of a game's, are played by inline code here, which
// the replay of games (move_from_text_play) shares.
#pragma once

#include <cstdint>
#include <cstring>

#include "chess/attack.h"
#include "chess/board.h"
#include "chess/key.h"

using Move = uint16_t;
constexpr Move NoMove = 0;

constexpr int MOVE_PROMO_NONE = 0;
constexpr int MOVE_PROMO_KNIGHT = 1;
constexpr int MOVE_PROMO_BISHOP = 2;
constexpr int MOVE_PROMO_ROOK = 3;
constexpr int MOVE_PROMO_QUEEN = 4;
constexpr int MOVE_CAN_SIZE_MIN = 6; // smallest buffer move_to_can accepts

inline Move move_pack(int origin, int target) {
    return static_cast<Move>((cell_index(origin) << 6) | cell_index(target));
}
// A move with promotion code MOVE_PROMO_KNIGHT..MOVE_PROMO_QUEEN (0: none).
inline Move move_pack_promo(int origin, int target, int promo) {
    return static_cast<Move>(move_pack(origin, target) | ((promo & 7) << 12));
}
inline int move_from_cell(Move move) {
    return cell_of_index((move >> 6) & 63);
}
inline int move_to_cell(Move move) {
    return cell_of_index(move & 63);
}
inline int move_promo_code(Move move) {
    return (move >> 12) & 7;
}
inline bool move_has_promo(Move move) {
    return move_promo_code(move) != 0;
}
// Piece bits without colour of the promotion (0 when none).
int move_promo_bits(Move move);
// The promoted piece with the colour of the side to move, 0 when none.
int move_promo_piece(Move move, const Board* board);
inline int move_mover(Move move, const Board* board) {
    return board->cells[move_from_cell(move)];
}
// The target holds a piece of the side to move: the king castles with that rook.
inline bool move_castles(Move move, const Board* board) {
    return side_matches(board->cells[move_to_cell(move)], board->side_to_move);
}
// A capture, en passant included (asked only of moves that are not castlings).
bool move_captures(Move move, const Board* board);

// Writes the coordinate text (e2e4, e7e8q, e1g1 or e1h1); false below 6 bytes.
bool move_to_can(Move move, const Board* board, char* buffer, int size);
// Reads coordinate text, both castling forms; NoMove when the text names no move.
Move move_parse_can(const char* text, const Board* board);
void move_log(Move move, const Board* board);

// Plays a legal (or at least pseudo-legal) move; nothing is tested.
void move_play(Board* board, Move move);
// Plays a legal move and tells whether the side now to move is in check,
// as board_in_check would after move_play. The board must be one reached by
// legal moves (the side not to move is not in check), so that only the moved
// piece and the line it leaves can give the check; castling and en passant
// are tested in full.
bool move_play_checks(Board* board, Move move);
void board_take_piece(Board* board, int cell, int piece);
void board_place_piece(Board* board, int cell, int piece);
void board_shift_piece(Board* board, int origin, int target, int piece);

// The replay's path: the plain moves (nearly all of a game's) played and
// tested for check inline, every other one by move_play_checks_full.

// Whether the origin or the target is the rook cell of one of the four
// rights (bytes of the word; a right's cell is never 0, nor any cell of a
// move): only a king's move or such a move can lose a right. Each cell is
// spread over the four bytes and compared with all of them at once.
inline bool move_names_right(uint32_t rights, int from, int to) {
    uint32_t at_from = rights ^ (0x01010101u * static_cast<uint32_t>(from));
    uint32_t at_to = rights ^ (0x01010101u * static_cast<uint32_t>(to));
    // A byte of the XOR is 0 where the cell matches: the classic zero-byte test.
    uint32_t zero = ((at_from - 0x01010101u) & ~at_from) | ((at_to - 0x01010101u) & ~at_to);
    return (zero & 0x80808080u) != 0;
}

// Takes off the Board the castling rights that the move of the piece from
// the origin cell to the target cell loses (the king's move or its rook's
// loses the mover's, a capture on a rook's cell the other side's) and gives
// their key numbers (the bit order of board_castle_bits).
uint64_t move_drop_rights(Board* board, int mover, int piece, int from, int to);

// What a caller knows of a plain move before it is played, so that the
// inline play below leaves out the tests that cannot apply: any plain move,
// a pawn's push (it takes nothing and can lose no castling right), a pawn's
// capture, a knight's, bishop's, rook's or queen's move, or a king's step.
constexpr int MOVE_SHAPE_ANY = 0;
constexpr int MOVE_SHAPE_PUSH = 1;
constexpr int MOVE_SHAPE_PAWN_TAKE = 2;
constexpr int MOVE_SHAPE_PIECE = 3;
constexpr int MOVE_SHAPE_KING = 4;

// What every move changes besides the pieces it moves: the castling rights
// it loses, the en-passant cell, the clocks and the side to move. Gives the
// change of the key for these; the piece moves from the origin cell to the
// target cell, which holds the target (0 when empty; for a shape other than
// MOVE_SHAPE_ANY never a piece of the mover's side).
__attribute__((always_inline)) inline uint64_t
move_play_state(Board* board, int piece, int target, int from, int to, int shape = MOVE_SHAPE_ANY) {
    const int mover = board->side_to_move;
    const bool pawn = shape == MOVE_SHAPE_PUSH || shape == MOVE_SHAPE_PAWN_TAKE ||
                      (shape == MOVE_SHAPE_ANY && piece_has_pawn_bits(piece));
    const bool king =
        shape == MOVE_SHAPE_KING || (shape == MOVE_SHAPE_ANY && piece_has_king_bit(piece));
    uint64_t key = key_table[KEY_WHITE_TO_MOVE];
    if (shape != MOVE_SHAPE_PUSH) {
        // Most positions of a game have no castling right left to lose: the
        // four rights of both sides are read as one word.
        uint32_t rights;
        memcpy(&rights, &board->castle_rook[SIDE_BLACK][0], sizeof rights);
        if (rights != 0 && (king || move_names_right(rights, from, to))) {
            key ^= move_drop_rights(board, mover, piece, from, to);
        }
    }
    const int ep_before = board->ep_cell;
    if (ep_before != 0) key ^= key_table[KEY_EP_BASE + cell_file(ep_before)];
    int ep_after = 0;
    if ((shape == MOVE_SHAPE_PUSH || shape == MOVE_SHAPE_ANY) && pawn &&
        (to - from == 32 || from - to == 32)) {
        // The en-passant cell is kept (and keyed) only where an enemy pawn
        // stands beside the pawn to take it.
        int enemy_pawn = piece_pawn_of(side_other(mover));
        if (board->cells[to - 1] == enemy_pawn || board->cells[to + 1] == enemy_pawn) {
            ep_after = (from + to) / 2;
            key ^= key_table[KEY_EP_BASE + cell_file(ep_after)];
        }
    }
    // Held at the top of its 16 bits: 4096 quiet moves played on from the
    // highest counter a FEN is read with would pass it and wrap below zero.
    // A pawn's move and a capture (castling takes no piece) start it again.
    int clock = board->halfmove_clock;
    if (clock < INT16_MAX) clock++;
    const bool takes = target != 0 && (shape != MOVE_SHAPE_ANY || !side_matches(target, mover));
    if (pawn || takes) clock = 0;
    board->halfmove_clock = static_cast<int16_t>(clock);
    // Black's move ends a full move: counted without a branch, since the
    // many inline copies of this code see the sides alternate each in its own way.
    board->full_moves = static_cast<int16_t>(board->full_moves + (mover & SIDE_BLACK));
    board->side_to_move = static_cast<int8_t>(side_other(mover));
    board->ep_cell = static_cast<uint8_t>(ep_after);
    return key;
}

// Plays a plain move of the piece of index kind from the origin square to
// the target square, the cells given too: a move of a piece of the side to
// move to an empty cell or onto an enemy piece other than the king, neither
// castling nor taking en passant nor promoting.
__attribute__((always_inline)) inline void move_play_plain(Board* board, int piece, int kind,
                                                           int target, int from_square,
                                                           int to_square, int from, int to,
                                                           int shape = MOVE_SHAPE_ANY) {
    const int mover = board->side_to_move;
    // The key is worked out here and stored once: every store into the
    // Board's byte arrays could otherwise make the compiler read it again.
    uint64_t key = board->key ^ key_table[64 * kind + from_square] ^
                   key_table[64 * kind + to_square] ^
                   move_play_state(board, piece, target, from, to, shape);
    if (shape != MOVE_SHAPE_PUSH && target != 0) {
        int taken = piece_index12(target);
        key ^= key_table[64 * taken + to_square];
        board->side_bb[side_other(mover)] ^= square_bit(to_square);
        board->piece_bb[taken] ^= square_bit(to_square);
    }
    board->cells[from] = 0;
    board->cells[to] = static_cast<uint8_t>(piece);
    if (shape == MOVE_SHAPE_KING || (shape == MOVE_SHAPE_ANY && piece_has_king_bit(piece)))
        board->king_cells[mover] = static_cast<uint8_t>(to);
    uint64_t both = square_bit(from_square) | square_bit(to_square);
    board->side_bb[mover] ^= both;
    board->piece_bb[kind] ^= both;
    board->key = key;
}

// Whether the other side's king is in check after a move of the side that
// is neither castling nor en passant, from the origin square to the target
// square, where a piece of the index now stands: the piece on its target
// checks, or a slider that stays where it was checks through the square the
// move left (the first piece from the king along that line). Any other check
// would have stood before the move, on the king of the side not to move.
__attribute__((always_inline)) inline bool move_left_check(const Board* board, int index,
                                                           int origin, int target, int side,
                                                           int shape = MOVE_SHAPE_ANY) {
    int king = cell_index(board_king_cell(board, side_other(side)));
    if (king < 0) return false;
    uint64_t occupied = board_occupied(board);
    // Nothing can stand between a pawn, knight or king and what it attacks.
    bool slider = shape == MOVE_SHAPE_ANY || (shape == MOVE_SHAPE_PIECE && index >= 4);
    if (attack_square_reaches(index, target, king, occupied, slider)) return true;
    // Off the king's lines the ray of ATTACK_DIR_NONE is empty: no branch
    // on whether the origin was on one, which no predictor could learn.
    int dir = attack_dir_between[king][origin];
    return attack_ray_first_in(king, dir, occupied, attack_line_sliders(board, dir, side));
}

// move_play_checks for a move that is not plain: castling and en passant
// are tested in full.
bool move_play_checks_full(Board* board, Move move);

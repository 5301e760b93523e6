// The 16-bit Move (target square in bits 0-5, origin in 6-11, promotion in
// 12-14; castling is the king onto its own rook), its coordinate text,
// move_play, which plays a move and keeps every field of the Board current,
// and move_play_checks, which also tells whether the move gave check (the
// replay of games calls it for every move, with the play inlined).
#pragma once

#include <cstdint>

#include "chess/board.h"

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

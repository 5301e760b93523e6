// Move lists and the rules questions: pseudo-legal generation (castling in the
// king-onto-rook form), the legality filter on Board copies, check, mate and
// move-gives-check. A MoveList never holds more than its 256 entries. Moves
// come piece by piece in square order (a1 first), castling last.
#pragma once

#include <cstdint>

#include "chess/move.h"

constexpr int LIST_CAPACITY = 256;

struct MoveList {
    int16_t count;
    Move moves[LIST_CAPACITY];
    int16_t values[LIST_CAPACITY]; // one value per move; generators store 0
};

inline void list_reset(MoveList* list) {
    list->count = 0;
}
// Appends the move and its value; a full list drops it.
inline void list_push(MoveList* list, Move move, int value) {
    if (list->count >= LIST_CAPACITY) return;
    list->moves[list->count] = move;
    list->values[list->count] = static_cast<int16_t>(value);
    list->count++;
}
inline int list_size(const MoveList* list) {
    return list->count;
}
inline Move list_move_at(const MoveList* list, int pos) {
    return list->moves[pos];
}
inline int list_value_at(const MoveList* list, int pos) {
    return list->values[pos];
}
bool list_has_move(const MoveList* list, Move move);

void gen_pseudo_moves(MoveList* list, const Board* board);
void gen_legal(MoveList* list, const Board* board);
void gen_plain_moves(MoveList* list, const Board* board);
void gen_castling(const Board* board, MoveList* list);
void gen_add_pawn_move(int origin, int target, MoveList* list);
void list_keep_legal(MoveList* list, const Board* board);

bool move_keeps_king_safe(Move move, const Board* board);
bool move_in_pseudo_list(Move move, const Board* board);
// The same answer as move_in_pseudo_list for every 16-bit value, found by
// testing the one move (its piece, pattern, path and castling conditions)
// instead of building the list.
bool move_is_pseudo_legal(Move move, const Board* board);
// The legality test used everywhere: generated for the Board and king left
// safe; answers as move_in_pseudo_list and move_keeps_king_safe together do.
bool move_legal_on(Move move, const Board* board);
// move_legal_on for a caller that already knows whether the side to move is
// in check (in_check, as board_in_check gives it).
bool move_legal_knowing_check(Move move, const Board* board, bool in_check);

bool board_has_legal_move(const Board* board);
int board_legal_move_count(const Board* board);
bool board_in_check(const Board* board);
bool board_in_checkmate(const Board* board);
bool move_gives_check(Move move, const Board* board);
bool move_gives_mate(Move move, const Board* board);

// Attack detection: two start-up tables indexed by the difference of two cell
// numbers say which piece kinds can attack across it and the unit step of the
// line; only sliders walk the cells in between. Also the pin test used by SAN.
#pragma once

#include "chess/board.h"

void attack_tables_init();

// True when the piece, standing on the origin, attacks the target on this Board.
bool attack_piece_reaches(const Board* board, int piece, int origin, int target);
// True when any piece of the side attacks the cell (whatever the cell holds).
bool attack_cell_attacked(const Board* board, int cell, int side);
// True when the side's king is attacked by the other side.
bool attack_side_in_check(const Board* board, int side);
// True when the side's piece on the origin is pinned to its king by an enemy
// slider and the move to the target leaves the pin line.
bool attack_move_uncovers_king(const Board* board, int origin, int target, int side);

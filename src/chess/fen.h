// FEN text in and out, the standard start position and the board diagram of
// the log. A malformed text, or one whose position the records cannot hold, is
// refused (board_read_fen) or a fatal error "board_from_fen(): bad FEN
// (pos=%d)"; sound texts read exactly. Castling rights that match no king and
// rook are dropped, so a FEN written back always means the position read.
#pragma once

#include "chess/board.h"

constexpr int FEN_SIZE_MIN = 92; // smallest buffer board_write_fen accepts
constexpr const char* FEN_START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Fills the Board from the text; false for a text it refuses, with the index
// of the first character that does not fit in fail_pos.
bool board_read_fen(Board* board, const char* fen, int* fail_pos);
// Fills the Board from the text; returns true (a bad text does not return).
bool board_from_fen(Board* board, const char* fen);
// False, writing nothing, below FEN_SIZE_MIN or when the text does not fit.
bool board_write_fen(const Board* board, char* buffer, int size);
void board_set_start(Board* board);
// Rebuilds the bit boards, the kings' cells and the key from the cells.
void board_rebuild_sets(Board* board);
// Writes the FEN text and an 8x8 diagram to the log (nothing when no log is open).
void board_log_diagram(const Board* board);

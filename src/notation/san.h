// Standard Algebraic Notation: writing a Move (or a line of them) as SAN with
// disambiguation and check marks, and reading move text (SAN, or coordinate forms such as e2e4,
// e2-e4, Ng1f3, e1g1) into a Move. Unreadable or ambiguous text gives NoMove.
#pragma once

#include "chess/board.h"
#include "chess/move.h"

constexpr int SAN_SIZE_MIN = 8;     // the longest SAN (Qa1xh8#) and its NUL
constexpr int SAN_PATTERN_SIZE = 8; // a move pattern and its NUL

// 0 none, 1 file of the origin, 2 its rank, 3 the whole origin square.
constexpr int SAN_DISAMBIGUATE_NONE = 0;
constexpr int SAN_DISAMBIGUATE_FILE = 1;
constexpr int SAN_DISAMBIGUATE_RANK = 2;
constexpr int SAN_DISAMBIGUATE_SQUARE = 3;

constexpr int LINE_SAN_SIZE_MIN = 1024; // smallest buffer line_write_san accepts

// Writes the SAN of the move played from the Board; false below 8 bytes.
bool move_to_san(Move move, const Board* board, char* text, int size);
int san_disambiguation(Move move, const Board* board);
// Writes a line of moves (chess/line) played in turn from the Board as
// blank-separated SAN, up to its first move that is not legal; false on lack
// of room.
bool line_write_san(const Move line[], const Board* board, char* buffer, int size);
// The move the text names on the Board; NoMove when it names none or several.
// Legality is the caller's test (move_legal_on).
Move move_from_text(const char* text, const Board* board);
// The legal move the text names, or NoMove: move_from_text and then
// move_legal_knowing_check (in_check as board_in_check gives it) in one,
// skipping the tests that finding the move already made.
Move move_from_text_legal(const char* text, const Board* board, bool in_check);
// move_from_text_legal, and the move found played as move_play_checks plays
// it: in_check tells whether the side to move is in check, and is then set
// to whether the side to move after the move is. NoMove, the Board and
// in_check untouched, when the text names no legal move. The replay of
// games reads and plays every move this way.
Move move_from_text_play(const char* text, Board* board, bool* in_check);
// Turns move text into the seven-slot pattern ("???????" with what the text gave).
bool san_normalise(const Board* board, const char* text, char* pattern, int size);
Move san_pattern_to_move(const char* pattern, const Board* board);

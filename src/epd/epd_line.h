// One line of an EPD suite: its position, its operations (found as
// operations, never inside another one's value), the move lists it is judged
// by and the points it gives moves. Reading a line from the file names the
// file and the line in every error; a line that has been read holds a sound
// position and something to judge the engine's move by.
#pragma once

#include <cstdio>

#include "chess/board.h"
#include "chess/move.h"

constexpr int EPD_LINE_SIZE = 4096; // an EPD line and each operation value read from it
constexpr int EPD_FEN_SIZE = 256;   // the FEN text written back for "position fen"
constexpr int EPD_POINTS_MAX = 256; // moves given points on one line (more than any position has)

// The points a line gives moves: from a comment such as
// c0 "f5=10, Be5+=2, Bf2=3" (moves in SAN), or from c8 "10 3 2" with
// c9 "f4f5 e4e5 d4f2" (the same with moves in coordinates).
struct EpdPoints {
    int count; // moves with points; 0 when the line gives none
    Move move[EPD_POINTS_MAX];
    int points[EPD_POINTS_MAX];
    int max; // the most points a move gets
};

// The position of one line of the suite, with what it is judged by.
struct EpdLine {
    char text[EPD_LINE_SIZE];
    char am[EPD_LINE_SIZE];
    char bm[EPD_LINE_SIZE];
    char id[EPD_LINE_SIZE]; // without the blanks around it
    int number;             // line number in the file, from 1
    Board board;
    bool judged; // its list names moves only: a search can be judged by it
    EpdPoints points;
};

// Where the lines of a suite come from, for the messages that name a line.
struct EpdFile {
    FILE* file;
    const char* path;
    int line_nb; // lines read so far
};

// Reads the next line that holds a position (blank lines are skipped); false
// at the end of the file. A line too long, with a FEN that cannot be read or
// with nothing to judge a move by ends the program, naming the file and the
// line. With warn, a list entry that is not a legal move is named on
// standard error (the line is then not judged, or that entry gets no points).
bool epd_read_line(EpdFile* file, EpdLine* line, bool warn);

// Copies the value of operation `name` of the EPD line into value (capacity
// size): the operations follow the FEN's first four fields, each an opcode,
// a blank and its value up to a ";" that is not inside a quoted text (the
// last one of a line may end at the line's end). Numbers standing where an
// opcode would (move counters after the FEN) are skipped.
bool epd_get_op(const char* line, const char* name, char* value, int size);
// True when one of the entries of the list (blank-separated SAN moves, check
// and mate marks and annotation glyphs ignored) names move on the board.
bool epd_move_listed(const Board* board, Move move, const char* list);
// True when some entry of the list is not a legal move on the board; the first
// such entry is copied into entry (capacity size).
bool epd_list_bad_entry(const Board* board, const char* list, char* entry, int size);
// True when move solves the position by its lists: "bm" decides when present,
// otherwise the move must not be in "am"; a position without a move never counts.
bool epd_move_solves(const Board* board, const char* am, Move move, const char* bm);
// Reads the points the line gives moves on the board (none when it has no
// points list); an entry that names no legal move is copied into bad_entry
// (capacity size, the operation's name first) and gets no points.
void epd_read_points(const char* line, const Board* board, EpdPoints* points, char* bad_entry,
                     int size);
// The points move scores: its own, 0 when the list does not name it.
int epd_points_of(const EpdPoints* points, Move move);
// Whether the engine's move solves the line: by its lists, or on a line with
// points alone, when it scores the most points.
bool epd_line_solved(const EpdLine* line, Move move);

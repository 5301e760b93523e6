// The EPD test runner: the "epd-test" mode runs every position of an EPD file
// through the engine under a time and depth limit, stops a search early once a
// solving move has settled, and prints one result line per position and a summary.
#pragma once

#include <cstdint>

#include "chess/board.h"
#include "chess/line.h"
#include "chess/move.h"
#include "foundation/args.h"

constexpr int EPD_LINE_SIZE = 4096; // an EPD line and each operation value read from it
constexpr int EPD_FEN_SIZE = 256;   // the FEN text written back for "position fen"

// The settings of the mode, set from the command line.
struct EpdSettings {
    char* epd_file;      // owned text
    int32_t min_depth;   // an early stop needs a reported depth above this
    int32_t max_depth;   // depth limit of "go"; stop once the reported depth exceeds it
    double min_time;     // an early stop needs at least this much search time (seconds)
    double max_time;     // time limit of "go"; stop once the reported time reaches it
    int32_t depth_delta; // an early stop needs the best move unchanged for this many plies
};

// What the runner keeps of one engine report that carried a pv.
struct EpdSnapshot {
    Move move; // first move of the pv, NoMove when there was none
    int32_t depth;
    int32_t score; // centipawns or mate-coded, from the engine's point of view
    double time;   // seconds
    int64_t nodes;
    Move pv[LINE_CAPACITY];
};

// The mode's command-line options (with the program's own), for its reader and the help.
extern const ArgMode epd_arg_mode;

// The mode's entry with main's argc/argv (argv[1] is "epd-test").
void epd_test(int argc, char* argv[]);
void epd_test_file(const char* path);

// Copies the value of operation `name` of the EPD line into value (capacity
// size); the last operation of a line may end at the line's end without ";".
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
// Reads one engine line (waiting briefly for it) and keeps the snapshots;
// false once the search's bestmove has arrived.
bool epd_watch_engine();

// The EPD test runner: the "epd-test" mode runs every position of an EPD file
// through one engine or several at once, each searching one position at a
// time under a time and depth limit, stops a search early once a solving move
// has settled, and reports every position in the order of the file with a
// summary (epd_report), the lines themselves being read by epd_line and the
// engines kept by epd_engines.
#pragma once

#include <cstdint>

#include "chess/line.h"
#include "chess/move.h"
#include "epd/epd_line.h"
#include "foundation/args.h"

// The settings of the mode, set from the command line.
struct EpdSettings {
    char* epd_file;      // owned text
    int32_t min_depth;   // an early stop needs a reported depth above this
    int32_t max_depth;   // depth limit of "go"; stop once the reported depth exceeds it
    double min_time;     // an early stop needs at least this much search time (seconds)
    double max_time;     // time limit of "go"; stop once the reported time reaches it
    int32_t depth_delta; // an early stop needs the best move unchanged for this many plies
    int32_t concurrency; // engines searching at once, one position each
    char* csv_file;      // owned text; null: no CSV file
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

// Reads and checks the mode's options (main's argc/argv, argv[1] is
// "epd-test"); a value out of its range is a usage error. Called before the
// engine starts.
void epd_read_options(int argc, char* argv[]);
// Runs the suite of the options with the engine the program started (and
// as many more as -concurrency asks for), then ends every engine.
void epd_test();
void epd_test_file(const char* path);

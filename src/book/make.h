// The make-book tool: replays every game of its PGN files (make_insert),
// counts each (position, move) pair and its score in the pair store
// (make_store; under -memory through files of pairs, make_spill), drops rare
// or poor moves and writes the rest, sorted by position key, as a book
// through the safe writer; the threaded phases run on one pool of workers
// (make_pool) started once for the run. A run that keeps no entry fails and
// writes nothing.
#pragma once

#include "foundation/args.h"

// The tool's command-line options, for its reader and the program's help.
extern const ArgMode book_make_arg_mode;

// Runs the tool on main's own arguments (argv[1] is "make-book").
void book_make(int argc, char* argv[]);

// The merge-book tool: joins two sorted book files into a third, taking every
// position that the first book has from it alone, and the rest from the second.
// Both inputs are checked as they are read (a damaged or unsorted one is the
// fatal error naming it, and the output is left as it was); the output is
// written through the safe book writer, so it may be an input.
#pragma once

#include "foundation/args.h"

// The tool's command-line options, for its reader and the program's help.
extern const ArgMode book_merge_arg_mode;

// Runs the tool on main's own arguments (argv[1] is "merge-book").
void book_merge(int argc, char* argv[]);

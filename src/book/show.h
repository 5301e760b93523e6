// The book-show tool: what a book holds for one position (the start position,
// a FEN, or the position after a list of moves), as a table of its moves in
// SAN, heaviest first, each with its weight, its share of the position's
// weight and its learning counters; with a depth above 1 the same for the
// positions after each move, indented, as a tree. The book is opened and
// checked exactly as the adapter opens its own.
#pragma once

#include "foundation/args.h"

// The tool's command-line options, for its reader and the program's help.
extern const ArgMode book_show_arg_mode;

// Runs the tool on main's own arguments (argv[1] is "book-show").
void book_show(int argc, char* argv[]);

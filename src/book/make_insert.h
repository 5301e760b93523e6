// Reading the games of make-book: every game of the files, in their order,
// replayed from the start position and counted into the pair store (or, under
// -memory, written to the files of pairs). Files are read by several threads
// at once when there are several, and the counts, the progress lines and the
// first error come out as when one thread reads the files move after move.
#pragma once

#include "book/make_filter.h"
#include "book/make_spill.h"

struct InsertSettings {
    const char* const* pgn_paths; // "-" is standard input
    int pgn_nb;
    int ply_limit;
    bool skip_bad; // a game with an illegal move is skipped with a warning
    int threads;
    SpillFiles* spill;          // when set, the pairs go here instead of the store
    const MakeFilters* filters; // the games and sides counted
};

// Reads every game, printing the progress lines and the summary ("%d games.",
// the games each filter dropped, the skipped games, and, unless the pairs go to files, "%d
// entries."); every error is fatal and names the file and the game.
void book_insert(const InsertSettings* settings);

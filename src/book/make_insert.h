// Reading the games of make-book: every game of the files, in their order,
// replayed from the start position and its pairs handed to where they go,
// chosen once for the run: the pair store, or, under -memory, the files of
// pairs. The files are cut into pieces that begin with a game (in a plain
// file read through a mapping, guessed, and checked by their reading); with
// several threads the pool's workers read, replay and count the pieces, and
// the counts, the progress lines and the first error come out as when one
// thread reads the files move after move. A game's text longer than 8 MB is an
// error (skipped with -skip-bad), so that memory stays bounded.
#pragma once

#include "book/make_filter.h"
#include "book/make_spill.h"

struct InsertSettings {
    const char* const* pgn_paths; // "-" is standard input
    int pgn_nb;
    int ply_limit;
    bool skip_bad;     // a game with an illegal move, a PGN error or a text too long is skipped
    int threads;       // the pool's workers, started by the caller
    SpillFiles* spill; // when set, the pairs go here instead of the store
    const MakeFilters* filters; // the games and sides counted
};

// Reads every game, printing the progress lines and the summary ("%d games.",
// the games each filter dropped, the skipped games, and, unless the pairs go to files, "%d
// entries."); every error is fatal and names the file and the game.
void book_insert(const InsertSettings* settings);

// The pair store of make-book: one count of games and points for every
// (position, move) pair played, kept in parts by the top bits of the key,
// with the halving of a position whose pair reaches 16384 games; then the
// filter of rare and poor moves, the sort by key and the writing of a book.
// Pairs are counted in the order they are added, one caller at a time.
#pragma once

#include <cstdint>

#include "book/book.h"
#include "chess/move.h"

struct PlayedPair {
    uint64_t key; // position before the move
    Move move;
    int8_t colour; // side that played the move
    int8_t result; // +1 win, 0 draw, -1 loss for that side
};

struct StoreFilter {
    int min_games;
    double min_score_fraction; // of the maximum score
    bool drop_black_moves;
    bool drop_white_moves;
};

void book_store_init();
// Counts a pair; it may wait in a queue until book_store_drain_all.
void book_store_add(const PlayedPair* pair);
// Counts every waiting pair; the progress lines ("allocating %gMB ...") of
// the pairs so far are printed by then.
void book_store_drain_all();
// The entries of the store (pairs seen, or kept after the filter).
int book_store_count();
// Keeps the entries that pass the filter; the store is not looked up afterwards.
void book_store_filter(const StoreFilter* filter);
// Sorts by key ascending, then weight descending, then move.
void book_store_sort(bool uniform_weights);
// Puts every entry, in order, to the writer.
void book_store_write(BookWriter* writer, bool uniform_weights);
void book_store_free();

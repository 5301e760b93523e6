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
// Counts a pair; it may wait in a queue until its part is drained.
//
// The parts may be shared out among threads: share s of n holds the parts
// whose number is s modulo n. Each share is counted by one thread at a time;
// the pairs of a share must come in the order they were played.
void book_store_add(const PlayedPair* pair);
// The share of n that holds the key's part.
int book_store_share_of(uint64_t key, int shares);
// Counts every waiting pair of the share's parts.
void book_store_drain_share(int share, int shares);
// The entries of the share's parts, its waiting pairs drained.
int64_t book_store_share_count(int share, int shares);
// Prints the progress lines for a store grown to count entries ("allocating
// %gMB ...", one for each power of two passed since the last report).
void book_store_report(int64_t count);
// The entries kept by the filter.
int book_store_count();
// Keeps the entries that pass the filter, with the given number of threads;
// the store is not looked up afterwards.
void book_store_filter(const StoreFilter* filter, int threads);
// Sorts by key ascending, then weight descending, then move.
void book_store_sort(bool uniform_weights, int threads);
// Puts every entry, in order, to the writer: each part is turned into its
// file bytes in place (by the given number of threads) and written in one
// block. The store holds no entries afterwards, only book_store_free.
void book_store_write(BookWriter* writer, bool uniform_weights, int threads);
void book_store_free();

// The pair store of make-book: one count of games and points for every
// (position, move) pair played, kept in parts by the top bits of the key,
// with the halving of a position whose pair reaches 16384 games; then the
// filter of rare and poor moves, the sort by key and the writing of a book.
// Pairs are dealt out by part into batches and counted a share of the parts
// at a time, each share's pairs in the order they were played.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "book/book.h"
#include "chess/move.h"

struct PlayedPair {
    uint64_t key; // position before the move
    Move move;
    int8_t colour; // side that played the move
    int8_t result; // +1 win, 0 draw, -1 loss for that side
    int32_t game;  // its game's place among the games counted together
};

// Leaves the places a vector grows by unwritten, where a plain vector would
// fill each one: a room of pairs is written before it is read, so a fill
// would only write every pair of the room once more.
template <typename T> struct UnfilledAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UnfilledAllocator<U>; };
    UnfilledAllocator() = default;
    template <typename U> UnfilledAllocator(const UnfilledAllocator<U>&) {}
    template <typename U> void construct(U* place) { ::new (static_cast<void*>(place)) U; }
    template <typename U, typename... Args> void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// Pairs written before they are read.
using PairRoom = std::vector<PlayedPair, UnfilledAllocator<PlayedPair>>;

// Pairs to count, dealt out by part of the store: each part's pairs lie
// together, in the order they were played.
struct PairBatch {
    PairRoom pairs;              // may run on past the pairs dealt: part_first bounds them
    std::vector<int> part_first; // where each part's pairs begin, then the end
};

// The pairs of the games first to last (numbers in the chunk) among a
// group's pairs [*begin, *end), which lie in the order of their games: one
// run of them, put back in *begin and *end.
inline void pair_batch_games(const PlayedPair** begin, const PlayedPair** end, int first,
                             int last) {
    *begin = std::partition_point(*begin, *end,
                                  [first](const PlayedPair& pair) { return pair.game < first; });
    *end = std::partition_point(*begin, *end,
                                [last](const PlayedPair& pair) { return pair.game <= last; });
}

// How far ahead of its write, in pairs, the dealing fetches a group's line.
constexpr size_t PAIR_DEAL_FETCH_AHEAD = 8;

// Deals the pairs (in the order they were played) out into the batch by
// group_of(key), a number below group_nb: the groups' pairs lie one group
// after another, each group's in their order. The batch's pairs only grow:
// each one dealt is written before it is read, and a shrunk vector would
// fill its pairs again when it grows back.
template <typename GroupOf>
void pair_batch_deal(PairBatch* batch, const PlayedPair* pairs, size_t count, int group_nb,
                     GroupOf group_of) {
    batch->part_first.assign(size_t(group_nb) + 1, 0);
    int* first = batch->part_first.data();
    for (size_t i = 0; i < count; i++) first[group_of(pairs[i].key) + 1]++;
    for (int g = 0; g < group_nb; g++) first[g + 1] += first[g];
    std::vector<int> at(first, first + group_nb);
    // Each group's pairs are written one after the other, the groups' ends
    // far apart: each write fetches its group's line two lines ahead, so
    // that no write waits for its line, within the room's last places.
    if (batch->pairs.size() < count + PAIR_DEAL_FETCH_AHEAD)
        batch->pairs.resize(count + PAIR_DEAL_FETCH_AHEAD);
    PlayedPair* out = batch->pairs.data();
    for (size_t i = 0; i < count; i++) {
        size_t to = size_t(at[size_t(group_of(pairs[i].key))]++);
        __builtin_prefetch(&out[to + PAIR_DEAL_FETCH_AHEAD], 1);
        out[to] = pairs[i];
    }
}

struct StoreFilter {
    int min_games;
    double min_score_fraction; // of the maximum score
    bool drop_black_moves;
    bool drop_white_moves;
};

// An empty store whose keys all share their top shared_bits bits (0 for the
// whole book, more for one range of keys): its parts and its sort go by the
// bits below them, so that a range spreads over every part. With expected
// above 0 (the pairs of a range, at most one entry each) its slots are
// taken at once for that many entries, in one mapping.
void book_store_init(int shared_bits, int64_t expected);
// Tells the store about how many entries it will hold in the end (a guess
// from the input read so far): the parts then grow once to their share of
// that, in one mapping, rather than step by step. Only the first call
// counts; it may come while shares count.
void book_store_expect(int64_t expected);
// Deals the pairs (in the order they were played) out by part into the batch.
void book_store_deal(PairBatch* batch, const PlayedPair* pairs, size_t count);
// The two steps of the dealing, for a caller that deals one batch out from
// pieces on several threads at once: the number of parts, then adding each
// pair to the count of its part in parts, then putting each pair, in their
// order, at out[at[its part]++].
int book_store_part_nb();
void book_store_tally(const PlayedPair* pairs, size_t count, int* parts);
void book_store_place(const PlayedPair* pairs, size_t count, int* at, PlayedPair* out);
// Counts the batch's pairs of the share whose game lies between first_game
// and last_game, in their order.
//
// The parts are shared out among threads: share s of n holds the parts
// whose number is s modulo n. Each share is counted by one thread at a time, its
// batches in the order their pairs were played.
void book_store_count_batch(const PairBatch* batch, int share, int shares, int first_game,
                            int last_game);
// The entries of the share's parts.
int64_t book_store_share_count(int share, int shares);
// Prints the progress lines for a store grown to count entries ("allocating
// %gMB ...", one for each power of two passed since the last report).
void book_store_report(int64_t count);
// The entries kept by the filter and written by book_store_save.
int book_store_count();
// Keeps the entries that pass the filter, sorts them by key ascending, then
// weight descending, then move, and puts them, in that order, to the writer:
// the parts are kept, sorted and turned into their file bytes by threads of
// the pool's workers (by the caller's thread alone for 1) while the caller's
// thread writes each part in turn, as soon as it is ready, in one block (without a writer they are
// only kept and counted). book_store_count then tells the entries kept; the store holds no entries
// afterwards, only book_store_free.
void book_store_save(const StoreFilter* filter, BookWriter* writer, bool uniform_weights,
                     int threads);
// Frees the store, on the calling thread: the system takes its blocks back
// one at a time however many threads give them, and a block given back while
// other threads run must be cleared from their processors too, so freeing on
// several threads is slower. With keep_mapping its one mapping is kept for
// the next store of about as many entries (the ranges under -memory), which
// then clears each part's piece on the thread that counts it, rather than
// the system clearing every page again; without, it lets the mapping go,
// also one kept after the store was freed.
void book_store_free(bool keep_mapping);
// Gives the pages of the index-th of count equal pieces of the store's
// mapping back to the system, for count threads of the pool to call at once
// before book_store_free: giving back a page takes the system about as long
// as clearing it, and the pieces of several threads are given back side by
// side, where the one call that frees the mapping would go through them all
// alone. The store's entries are gone afterwards; a store without a mapping
// is left as it is.
void book_store_release(int index, int count);

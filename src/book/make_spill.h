// Played pairs kept on disk instead of in memory, for a book built within a
// memory limit: the pairs go, in the order they are counted, into one file
// per range of keys, and each range is then counted on its own with a store
// of its own size. A key lies in one range and its pairs come back in the
// order they were written, so every count comes out as in one store. The
// files are removed as soon as they are created: nothing is left behind,
// however the run ends.
#pragma once

#include <cstdint>
#include <cstdio>

#include "book/make_store.h"

constexpr int SPILL_RANGE_BITS = 6;      // the first split: by the top 6 bits of the key
constexpr int SPILL_BUFFER_PAIRS = 4096; // pairs written at a time per range
// A pair on disk: the key's bits below the range's, with the colour and the
// result in the top bits the range fixes, then the move. 10 bytes instead of
// the 16 of a PlayedPair: the files are written once and read once, and their
// bytes are the cost of a run within a memory limit.
constexpr int SPILL_RECORD_BYTES = 10;

struct SpillRange {
    FILE* file;
    int64_t pairs; // pairs written
    int buffered;  // pairs waiting in buffer
    uint8_t buffer[SPILL_BUFFER_PAIRS * SPILL_RECORD_BYTES];
};

// range_nb files (a power of two); a pair goes to range (key >> shift) AND
// (range_nb - 1). Every key of the files has the bits base above those
// (0 for the first split; a range split again passes its own).
struct SpillFiles {
    int range_nb;
    int shift;
    uint64_t base;
    SpillRange* ranges;
    uint8_t* read_bytes; // what spill_read reads in one call
    size_t read_size;
};

// Creates the files beside the book; failure is fatal.
void spill_open(SpillFiles* spill, const char* book_path, int range_nb, int shift);
// The range of a pair with the key. A range's pairs are added by one thread
// at a time; different ranges may be added to by different threads at once.
// Inline: the pairs of every chunk are dealt out by range with it.
inline int spill_range_of(const SpillFiles* spill, uint64_t key) {
    return int((key >> spill->shift) & uint64_t(spill->range_nb - 1));
}
void spill_add(SpillFiles* spill, const PlayedPair* pair);
// Adds count pairs, all of the range, in their order.
void spill_add_run(SpillFiles* spill, int range, const PlayedPair* pairs, size_t count);
// Writes out what is buffered and goes back to the start of every file.
void spill_rewind(SpillFiles* spill);
// Reads the range's next pairs, in the order they were added, into pairs
// (room for max), in one read of the file; 0 at its end.
int spill_read(SpillFiles* spill, int range, PlayedPair* pairs, int max);
void spill_close(SpillFiles* spill);

// What the counting of the ranges from disk needs of the run.
struct SpillCount {
    const char* book_path; // beside which a range split again gets its files
    int memory_mb;
    int threads; // the pool's workers that read, deal out and count a range
    StoreFilter filter;
    bool uniform_weights;
};

struct SpillTotals {
    int64_t entries; // counted, over all ranges
    int64_t kept;    // kept by the filter and written
};

// Counts, filters and sorts the pairs of every range, in range order, each
// with a store of its own, and puts its entries to the writer in key order;
// a range whose store could pass the memory limit is first split again by
// the next bits of the key, its pairs keeping their order. Closes the files.
void spill_count_ranges(SpillFiles* spill, const SpillCount* count, BookWriter* writer,
                        SpillTotals* totals);

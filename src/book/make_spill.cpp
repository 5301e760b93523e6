#include "book/make_spill.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "book/make_pool.h"
#include "foundation/platform.h"
#include "foundation/util.h"

void spill_open(SpillFiles* spill, const char* book_path, int range_nb, int shift) {
    // The colour and the result take the top 4 bits of a record's key word.
    if (shift > 60) my_fatal_error("spill_open(): ranges too wide (%d bits)\n", 64 - shift);
    spill->range_nb = range_nb;
    spill->shift = shift;
    spill->base = 0;
    spill->read_bytes = nullptr;
    spill->read_size = 0;
    spill->ranges = static_cast<SpillRange*>(my_malloc(sizeof(SpillRange) * size_t(range_nb)));
    size_t size = strlen(book_path) + 32;
    char* path = static_cast<char*>(my_malloc(size));
    int attempt = 0;
    for (int r = 0; r < range_nb; r++) {
        SpillRange& range = spill->ranges[r];
        range.pairs = 0;
        range.buffered = 0;
        range.file = nullptr;
        // "x" never takes a file that exists; the name is given up at once,
        // the open file stays until it is closed or the program ends.
        while (range.file == nullptr) {
            snprintf(path, size, "%s.pairs%d", book_path, attempt++);
            range.file = fopen(path, "wb+x");
            if (range.file == nullptr && (errno != EEXIST || attempt > 100000)) {
                my_fatal_error("book_make(): can't create temporary file \"%s\": %s\n", path,
                               strerror(errno));
            }
        }
        remove(path);
        // Each write and read is a large block of its own: stdio's buffer
        // would only copy the bytes once more.
        setvbuf(range.file, nullptr, _IONBF, 0);
    }
    free(path);
}

static void spill_flush(SpillRange* range) {
    if (range->buffered == 0) return;
    size_t count = size_t(range->buffered);
    if (fwrite(range->buffer, SPILL_RECORD_BYTES, count, range->file) != count) {
        my_fatal_error("book_make(): can't write temporary file: %s\n", strerror(errno));
    }
    range->buffered = 0;
}

static uint64_t spill_low_mask(const SpillFiles* spill) {
    return (uint64_t(1) << spill->shift) - 1;
}

void spill_add_run(SpillFiles* spill, int range_index, const PlayedPair* pairs, size_t count) {
    SpillRange* range = &spill->ranges[range_index];
    uint64_t low_mask = spill_low_mask(spill);
    for (size_t i = 0; i < count; i++) {
        if (range->buffered == SPILL_BUFFER_PAIRS) spill_flush(range);
        const PlayedPair* pair = &pairs[i];
        uint64_t word = (pair->key & low_mask) | uint64_t(pair->colour & 3) << 62 |
                        uint64_t((pair->result + 1) & 3) << 60;
        uint8_t* record = range->buffer + size_t(range->buffered) * SPILL_RECORD_BYTES;
        memcpy(record, &word, sizeof(word));
        memcpy(record + sizeof(word), &pair->move, sizeof(pair->move));
        range->buffered++;
    }
    range->pairs += int64_t(count);
}

void spill_add(SpillFiles* spill, const PlayedPair* pair) {
    spill_add_run(spill, spill_range_of(spill, pair->key), pair, 1);
}

void spill_rewind(SpillFiles* spill) {
    for (int r = 0; r < spill->range_nb; r++) {
        SpillRange& range = spill->ranges[r];
        spill_flush(&range);
        if (fflush(range.file) != 0 || fseek(range.file, 0, SEEK_SET) != 0) {
            my_fatal_error("book_make(): can't write temporary file: %s\n", strerror(errno));
        }
    }
}

// Turns count records of the range into pairs. The records may lie in the
// same memory as the pairs, as long as record i starts at or after pair i:
// each record is read whole before its pair is written, and a pair is longer
// than a record, so pair i never reaches record i + 1.
static void spill_decode(const SpillFiles* spill, int range, const uint8_t* records, size_t count,
                         PlayedPair* pairs) {
    uint64_t low_mask = spill_low_mask(spill);
    uint64_t high = spill->base | uint64_t(range) << spill->shift;
    const uint8_t* record = records;
    for (size_t i = 0; i < count; i++, record += SPILL_RECORD_BYTES) {
        uint64_t word;
        Move move;
        memcpy(&word, record, sizeof(word));
        memcpy(&move, record + sizeof(word), sizeof(move));
        PlayedPair& pair = pairs[i];
        pair.key = high | (word & low_mask);
        pair.move = move;
        pair.colour = int8_t(word >> 62);
        pair.result = int8_t(int((word >> 60) & 3) - 1);
        pair.game = 0;
    }
}

int spill_read(SpillFiles* spill, int range, PlayedPair* pairs, int max) {
    FILE* file = spill->ranges[range].file;
    size_t size = size_t(max) * SPILL_RECORD_BYTES;
    if (spill->read_size < size) {
        spill->read_bytes = static_cast<uint8_t*>(my_realloc(spill->read_bytes, size));
        spill->read_size = size;
    }
    size_t got = fread(spill->read_bytes, SPILL_RECORD_BYTES, size_t(max), file);
    if (got == 0 && ferror(file)) {
        my_fatal_error("book_make(): can't read temporary file: %s\n", strerror(errno));
    }
    spill_decode(spill, range, spill->read_bytes, got, pairs);
    return int(got);
}

void spill_close(SpillFiles* spill) {
    for (int r = 0; r < spill->range_nb; r++) {
        if (spill->ranges[r].file != nullptr) fclose(spill->ranges[r].file);
    }
    free(spill->ranges);
    free(spill->read_bytes);
    spill->ranges = nullptr;
    spill->read_bytes = nullptr;
    spill->read_size = 0;
    spill->range_nb = 0;
}

// The most bytes the store takes per pair counted: a range's store is sized
// at once for one entry per pair, 12-byte slots half as many again as its
// pairs (18 bytes), and a part that gets more than its share grows into a
// block of its own; rounded up. Then the range's pairs themselves, all held,
// dealt out by part, while they are counted: 16 bytes each (of a window of
// them at most).
constexpr int64_t SPILL_STORE_BYTES_PER_PAIR = 24;
constexpr int64_t SPILL_HELD_BYTES_PER_PAIR = int64_t(sizeof(PlayedPair));
// Memory that a run takes besides the store: the chunks of its threads, the
// buffers of its files and the rooms in which the tasks turn a range's
// records into pairs.
constexpr int64_t SPILL_BASE_BYTES = 16 << 20;
constexpr int64_t SPILL_THREAD_BYTES = 2 << 20;
// The most parts a range of keys is split into when its pairs would pass the
// limit: files open at once stay well below the usual limit of 1024.
constexpr int SPILL_SUBRANGE_MAX = 256;
// A range's store may take at least this much, whatever the limit: finer
// ranges would cost more in files than they save in memory.
constexpr int64_t SPILL_RANGE_BYTES_MIN = 4 << 20;
// A range with fewer pairs is counted, filtered and sorted by the calling
// thread alone: handing it to the workers would take about as long as the
// work.
constexpr int64_t SPILL_THREADED_PAIRS = 16384;
// Pairs of a range's file read and turned into pairs at a time by one task.
constexpr int64_t SPILL_READ_PAIRS = 8192;
// The most pairs of a range dealt out and counted at once; a range with more
// is counted a window of them after the other, in their order. A window's
// pairs are held while counted, 16 bytes each (16 MB at most).
constexpr int64_t SPILL_WINDOW_PAIRS = 1 << 20;
// Tasks per worker for reading a range and for counting it: the workers take
// them as they come free, so that a worker the system runs late (the machine
// may be shared) leaves its work to the others rather than holding up the
// range.
constexpr int SPILL_READ_TASKS_PER_THREAD = 2;
constexpr int SPILL_COUNT_TASKS_PER_THREAD = 4;

// The range being counted: all its pairs, dealt out by part. Its file is
// read in pieces, one a task; for each piece the pairs it has in each part,
// then where in the batch they go. Each task reads into its room.
static PairBatch spill_batch;
static std::vector<int> spill_piece_parts;
static std::vector<std::vector<PlayedPair>> spill_rooms;

// The files of the ranges counted, let go of a slice at a time by the
// calling thread while the workers count the next ranges: the system frees
// a large file's pages slowly, about as slowly as the counting of a range,
// and this thread only waits meanwhile. A file cut down to nothing is
// closed.
constexpr int64_t SPILL_END_SLICE_BYTES = 1 << 20;
struct SpillEnding {
    FILE* file;
    int64_t bytes; // left in the file
};
static std::vector<SpillEnding> spill_endings;

// Cuts the first file handed over down by a slice.
static void spill_end_slice() {
    SpillEnding& ending = spill_endings.front();
    ending.bytes = std::max<int64_t>(0, ending.bytes - SPILL_END_SLICE_BYTES);
    // A file that cannot be cut down goes at once.
    if (ending.bytes > 0 && platform_truncate(ending.file, ending.bytes)) return;
    fclose(ending.file);
    spill_endings.erase(spill_endings.begin());
}

// Runs task(0) .. task(count - 1) on the workers and cuts down the files
// handed over meanwhile, a slice after the other until the tasks are done.
template <typename Task> static void spill_run(int count, Task task) {
    std::atomic<int> done = 0;
    make_pool_run(count, [&task, &done](int index) {
        task(index);
        done.fetch_add(1, std::memory_order_release);
    });
    while (!spill_endings.empty() && done.load(std::memory_order_acquire) < count) {
        spill_end_slice();
    }
    make_pool_wait();
}

// Hands the file, of bytes bytes, over to be let go of; with one thread
// there is no time to hide it in, and it is closed at once.
static void spill_end(FILE* file, int64_t bytes, int threads) {
    if (threads == 1) {
        fclose(file);
        return;
    }
    spill_endings.push_back({file, bytes});
}

// Closes the files handed over and not yet let go of, on the workers.
static void spill_end_all() {
    if (spill_endings.empty()) return;
    make_pool_run(int(spill_endings.size()),
                  [](int index) { fclose(spill_endings[size_t(index)].file); });
    make_pool_wait();
    spill_endings.clear();
}

// Room in the batch for count pairs. It is taken at once for the largest
// window of the run, so that it is taken once.
static void spill_hold(int64_t count) {
    if (spill_batch.pairs.size() >= size_t(count)) return;
    PairRoom().swap(spill_batch.pairs);
    spill_batch.pairs.resize(size_t(count));
}

static_assert(sizeof(PlayedPair) > SPILL_RECORD_BYTES, "a record is shorter than its pair");

// Reads the range's pairs from first to first + count, a few thousand at a
// time, and hands each run of them, in their order, to visit. The records
// are read into the end of the room and turned into pairs in place: no
// buffer of records besides.
template <typename Visit>
static void spill_visit(const SpillFiles* spill, int range, int64_t first, int64_t count,
                        std::vector<PlayedPair>* room, Visit visit) {
    if (room->size() < size_t(SPILL_READ_PAIRS)) room->resize(size_t(SPILL_READ_PAIRS));
    PlayedPair* pairs = room->data();
    for (int64_t done = 0; done < count;) {
        size_t n = size_t(std::min(SPILL_READ_PAIRS, count - done));
        uint8_t* records =
            reinterpret_cast<uint8_t*>(pairs) + n * (sizeof(PlayedPair) - SPILL_RECORD_BYTES);
        if (!platform_read_at(spill->ranges[range].file, records, n * SPILL_RECORD_BYTES,
                              (first + done) * SPILL_RECORD_BYTES)) {
            my_fatal_error("book_make(): can't read temporary file: %s\n",
                           errno != 0 ? strerror(errno) : "it ends too soon");
        }
        spill_decode(spill, range, records, n, pairs);
        visit(pairs, n);
        done += int64_t(n);
    }
}

// Counts the pairs of a window of a range (pairs of them from first), all
// dealt out by part at once, in steps each shared out among tasks for the
// workers (done by the calling thread alone for 1). The file is read in
// pieces, task k of n taking piece k: first each task counts its piece's
// pairs in each part; from those the place of every piece's pairs in every
// part follows, the pieces in file order; then each task reads its piece
// again and puts its pairs in their places. No thread alone reads or deals
// out the file, and the batch holds each part's pairs of the whole window
// together, in their order: task s of m then counts the parts whose number
// is s modulo m, each in one run from memory, its slots staying in the
// processor's cache meanwhile. Returns the store's entries so far: after
// the last window, the range's.
static int64_t spill_count_window(SpillFiles* spill, int range, int64_t first, int64_t pairs,
                                  int threads) {
    int pieces = threads == 1 ? 1 : threads * SPILL_READ_TASKS_PER_THREAD;
    int part_nb = book_store_part_nb();
    spill_piece_parts.assign(size_t(pieces) * size_t(part_nb), 0);
    if (spill_rooms.size() < size_t(pieces)) spill_rooms.resize(size_t(pieces));
    auto piece_first = [first, pairs, pieces](int k) { return first + pairs * k / pieces; };
    auto tally = [&](int k) {
        int* parts = &spill_piece_parts[size_t(k) * size_t(part_nb)];
        spill_visit(spill, range, piece_first(k), piece_first(k + 1) - piece_first(k),
                    &spill_rooms[size_t(k)],
                    [parts](const PlayedPair* run, size_t n) { book_store_tally(run, n, parts); });
    };
    auto place = [&](int k) {
        int* at = &spill_piece_parts[size_t(k) * size_t(part_nb)];
        PlayedPair* out = spill_batch.pairs.data();
        spill_visit(spill, range, piece_first(k), piece_first(k + 1) - piece_first(k),
                    &spill_rooms[size_t(k)], [at, out](const PlayedPair* run, size_t n) {
                        book_store_place(run, n, at, out);
                    });
    };
    // Each piece's count in a part turns into the place of its first pair
    // there; the parts' starts go to the batch.
    auto find_places = [&]() {
        spill_batch.part_first.assign(size_t(part_nb) + 1, 0);
        int at = 0;
        for (int p = 0; p < part_nb; p++) {
            spill_batch.part_first[size_t(p)] = at;
            for (int k = 0; k < pieces; k++) {
                int& piece = spill_piece_parts[size_t(k) * size_t(part_nb) + size_t(p)];
                int nb = piece;
                piece = at;
                at += nb;
            }
        }
        spill_batch.part_first[size_t(part_nb)] = at;
        spill_hold(pairs);
    };
    int counts = threads == 1 ? 1 : std::min(part_nb, threads * SPILL_COUNT_TASKS_PER_THREAD);
    std::atomic<int64_t> entries = 0;
    auto count = [counts, &entries](int s) {
        book_store_count_batch(&spill_batch, s, counts, 0, INT_MAX);
        entries += book_store_share_count(s, counts);
    };
    if (threads == 1) {
        tally(0);
        find_places();
        place(0);
        count(0);
        return entries;
    }
    spill_run(pieces, tally);
    find_places();
    spill_run(pieces, place);
    spill_run(counts, count);
    return entries;
}

// Counts, filters and sorts the pairs of one range, whose keys share their
// top shared_bits bits, and writes its entries to the book in key order.
static void spill_count_range(SpillFiles* spill, int range, int shared_bits,
                              const SpillCount* count, BookWriter* writer, SpillTotals* totals) {
    int64_t pairs = spill->ranges[range].pairs;
    book_store_init(shared_bits, pairs);
    int threads = pairs < SPILL_THREADED_PAIRS ? 1 : count->threads;
    int64_t entries = 0;
    for (int64_t first = 0; first < pairs; first += SPILL_WINDOW_PAIRS) {
        entries = spill_count_window(spill, range, first,
                                     std::min(SPILL_WINDOW_PAIRS, pairs - first), threads);
    }
    totals->entries += entries;
    spill_end(spill->ranges[range].file, pairs * SPILL_RECORD_BYTES, threads);
    spill->ranges[range].file = nullptr;
    book_store_save(&count->filter, writer, count->uniform_weights, threads);
    totals->kept += book_store_count();
    book_store_free(true);
}

void spill_count_ranges(SpillFiles* spill, const SpillCount* count, BookWriter* writer,
                        SpillTotals* totals) {
    int64_t budget = int64_t(count->memory_mb) * 1048576 - SPILL_BASE_BYTES -
                     SPILL_THREAD_BYTES * count->threads;
    if (budget < SPILL_RANGE_BYTES_MIN) budget = SPILL_RANGE_BYTES_MIN;
    int shared_bits = 64 - spill->shift;
    // The parts each range is split into: as few as keep each part's store
    // and pairs within the budget.
    auto parts_of = [spill, budget](int range) {
        auto need = [spill, range](int parts) {
            int64_t pairs = spill->ranges[range].pairs / parts;
            return pairs * SPILL_STORE_BYTES_PER_PAIR +
                   std::min(pairs, SPILL_WINDOW_PAIRS) * SPILL_HELD_BYTES_PER_PAIR;
        };
        int parts = 1;
        while (parts < SPILL_SUBRANGE_MAX && need(parts) > budget) parts *= 2;
        return parts;
    };
    int64_t largest = 0;
    for (int range = 0; range < spill->range_nb; range++) {
        if (parts_of(range) == 1) largest = std::max(largest, spill->ranges[range].pairs);
    }
    spill_hold(std::min(largest, SPILL_WINDOW_PAIRS));
    for (int range = 0; range < spill->range_nb; range++) {
        int parts = parts_of(range);
        if (parts == 1) {
            spill_count_range(spill, range, shared_bits, count, writer, totals);
            continue;
        }
        int bits = 0;
        while ((1 << bits) < parts) bits++;
        SpillFiles sub;
        spill_open(&sub, count->book_path, parts, spill->shift - bits);
        sub.base = spill->base | uint64_t(range) << spill->shift;
        std::vector<PlayedPair> pairs(SPILL_BUFFER_PAIRS);
        for (int got; (got = spill_read(spill, range, pairs.data(), SPILL_BUFFER_PAIRS)) > 0;) {
            for (int i = 0; i < got; i++) spill_add(&sub, &pairs[size_t(i)]);
        }
        spill_rewind(&sub);
        spill_end(spill->ranges[range].file, spill->ranges[range].pairs * SPILL_RECORD_BYTES,
                  count->threads);
        spill->ranges[range].file = nullptr;
        for (int part = 0; part < parts; part++) {
            spill_count_range(&sub, part, shared_bits + bits, count, writer, totals);
        }
        spill_close(&sub);
    }
    book_store_free(false);
    spill_end_all();
    spill_batch = {};
    spill_piece_parts.clear();
    spill_piece_parts.shrink_to_fit();
    spill_rooms.clear();
    spill_rooms.shrink_to_fit();
    spill_close(spill);
}

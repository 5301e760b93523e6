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

int spill_range_of(const SpillFiles* spill, uint64_t key) {
    return int((key >> spill->shift) & uint64_t(spill->range_nb - 1));
}

static uint64_t spill_low_mask(const SpillFiles* spill) {
    return (uint64_t(1) << spill->shift) - 1;
}

void spill_add(SpillFiles* spill, const PlayedPair* pair) {
    SpillRange* range = &spill->ranges[spill_range_of(spill, pair->key)];
    if (range->buffered == SPILL_BUFFER_PAIRS) spill_flush(range);
    uint64_t word = (pair->key & spill_low_mask(spill)) | uint64_t(pair->colour & 3) << 62 |
                    uint64_t((pair->result + 1) & 3) << 60;
    uint8_t* record = range->buffer + size_t(range->buffered) * SPILL_RECORD_BYTES;
    memcpy(record, &word, sizeof(word));
    memcpy(record + sizeof(word), &pair->move, sizeof(pair->move));
    range->buffered++;
    range->pairs++;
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
// dealt out by part, while they are counted: 16 bytes each.
constexpr int64_t SPILL_STORE_BYTES_PER_PAIR = 24 + int64_t(sizeof(PlayedPair));
// Memory that a run takes besides the store: the chunks of its threads and
// the buffers of its files, and the room in which each thread turns a
// block of a range's records into pairs.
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
// The most pairs of a block of a range, read, turned into pairs and dealt out
// at a time by one thread.
constexpr int64_t SPILL_BLOCK_PAIRS = 32768;
// Tasks per worker for reading a range and for counting it: the workers take
// them as they come free, so that a worker the system runs late (the machine
// is shared) leaves its work to the others rather than holding up the range.
constexpr int SPILL_LOAD_TASKS_PER_THREAD = 2;
constexpr int SPILL_COUNT_TASKS_PER_THREAD = 4;

// A piece of a range's file, dealt out by part of the store.
struct SpillBlock {
    int64_t first; // its first pair's place among the range's pairs
    int count;     // its pairs
    PairBatch batch;
};

// The blocks of the range being counted, and the room each task of the
// reading turns a block's records into pairs in.
static std::vector<SpillBlock> spill_blocks;
static std::vector<std::vector<PlayedPair>> spill_rooms;
// The file of a range counted, to be closed while the next one is.
static FILE* spill_closing;

static_assert(sizeof(PlayedPair) > SPILL_RECORD_BYTES, "a record is shorter than its pair");

// Reads the block's records, turns them into pairs and deals them out by
// part of the store. The records are read into the end of the room and
// turned into pairs in place: no buffer of records besides.
static void spill_load_block(const SpillFiles* spill, int range, SpillBlock* block,
                             std::vector<PlayedPair>* room) {
    size_t count = size_t(block->count);
    if (room->size() < count) room->resize(count);
    PlayedPair* pairs = room->data();
    uint8_t* records =
        reinterpret_cast<uint8_t*>(pairs) + count * (sizeof(PlayedPair) - SPILL_RECORD_BYTES);
    if (!platform_read_at(spill->ranges[range].file, records, count * SPILL_RECORD_BYTES,
                          block->first * SPILL_RECORD_BYTES)) {
        my_fatal_error("book_make(): can't read temporary file: %s\n",
                       errno != 0 ? strerror(errno) : "it ends too soon");
    }
    spill_decode(spill, range, records, count, pairs);
    book_store_deal(&block->batch, pairs, count);
}

// Counts every pair of a range, in two steps over all its blocks, each step
// shared out among tasks for the threads (done by the calling thread alone
// for 1). First the blocks are read and dealt out by part, task k of n
// taking blocks k, k + n, ...: no thread alone reads the file. Then task s
// of m counts the parts whose number is s modulo m, each part's pairs of
// every block before the next part's, the blocks in file order: a part's
// slots then stay in the processor's cache while all its pairs of the range
// are counted, where counting the range a block at a time went through all
// its slots for every block. Returns the range's entries.
static int64_t spill_count_blocks(SpillFiles* spill, int range, int threads) {
    int64_t pairs = spill->ranges[range].pairs;
    if (pairs == 0) return 0;
    int loads = threads == 1 ? 1 : threads * SPILL_LOAD_TASKS_PER_THREAD;
    int64_t per_load = (pairs + loads - 1) / loads;
    int64_t block_nb = loads * ((per_load + SPILL_BLOCK_PAIRS - 1) / SPILL_BLOCK_PAIRS);
    int64_t block_pairs = (pairs + block_nb - 1) / block_nb;
    // Blocks past the end (when the pairs do not fill them all) stay empty.
    if (spill_blocks.size() < size_t(block_nb)) spill_blocks.resize(size_t(block_nb));
    if (spill_rooms.size() < size_t(loads)) spill_rooms.resize(size_t(loads));
    for (int64_t b = 0; b < block_nb; b++) {
        int64_t first = std::min(pairs, b * block_pairs);
        spill_blocks[size_t(b)].first = first;
        spill_blocks[size_t(b)].count = int(std::min(block_pairs, pairs - first));
    }
    auto load = [spill, range, loads, block_nb](int k) {
        for (int64_t b = k; b < block_nb; b += loads) {
            spill_load_block(spill, range, &spill_blocks[size_t(b)], &spill_rooms[size_t(k)]);
        }
    };
    // The parts, known once a block is dealt out.
    int part_nb = 0;
    int counts = threads == 1 ? 1 : threads * SPILL_COUNT_TASKS_PER_THREAD;
    std::atomic<int64_t> entries = 0;
    auto count = [&counts, &part_nb, block_nb, &entries](int s) {
        for (int p = s; p < part_nb; p += counts) {
            for (int64_t b = 0; b < block_nb; b++) {
                book_store_count_batch(&spill_blocks[size_t(b)].batch, p, part_nb, 0, INT_MAX);
            }
        }
        entries += book_store_share_count(s, counts);
    };
    // The file of the range before is closed by one task while the others
    // count: the system frees its pages then, which takes a while for a
    // large file.
    FILE* closing = spill_closing;
    spill_closing = nullptr;
    if (threads == 1) {
        if (closing != nullptr) fclose(closing);
        load(0);
        part_nb = int(spill_blocks[0].batch.part_first.size()) - 1;
        count(0);
        return entries;
    }
    make_pool_run(loads, load);
    make_pool_wait();
    part_nb = int(spill_blocks[0].batch.part_first.size()) - 1;
    counts = std::min(counts, part_nb);
    int first = closing != nullptr ? 1 : 0;
    make_pool_run(first + counts, [&count, first, closing](int task) {
        if (task < first) {
            fclose(closing);
        } else {
            count(task - first);
        }
    });
    make_pool_wait();
    return entries;
}

// Counts, filters and sorts the pairs of one range, whose keys share their
// top shared_bits bits, and writes its entries to the book in key order.
static void spill_count_range(SpillFiles* spill, int range, int shared_bits,
                              const SpillCount* count, BookWriter* writer, SpillTotals* totals) {
    int64_t pairs = spill->ranges[range].pairs;
    book_store_init(shared_bits, pairs);
    int threads = pairs < SPILL_THREADED_PAIRS ? 1 : count->threads;
    totals->entries += spill_count_blocks(spill, range, threads);
    spill_closing = spill->ranges[range].file;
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
    for (int range = 0; range < spill->range_nb; range++) {
        int64_t need = spill->ranges[range].pairs * SPILL_STORE_BYTES_PER_PAIR;
        int parts = 1;
        while (parts < SPILL_SUBRANGE_MAX && need / parts > budget) parts *= 2;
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
        for (int part = 0; part < parts; part++) {
            spill_count_range(&sub, part, shared_bits + bits, count, writer, totals);
        }
        spill_close(&sub);
    }
    book_store_free(false);
    if (spill_closing != nullptr) fclose(spill_closing);
    spill_closing = nullptr;
    spill_blocks.clear();
    spill_blocks.shrink_to_fit();
    spill_rooms.clear();
    spill_rooms.shrink_to_fit();
    spill_close(spill);
}

#include "book/make_spill.h"

#include <algorithm>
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
// block of its own; rounded up.
constexpr int64_t SPILL_STORE_BYTES_PER_PAIR = 24;
// Memory that a run takes besides the store: the chunks of its threads and
// the buffers of its files.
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
// Pairs of a range read and counted at a time by the calling thread alone:
// the more pairs a batch deals out to each part, the more of them fall on
// each page of its slots.
constexpr int64_t SPILL_ALONE_PAIRS = 1 << 17;
// The most pairs of a block that one worker reads and deals out while the
// others count: two rounds of blocks are held, one per worker each, at 32
// bytes a pair (the pairs, then the batch), 1 MB a worker in all.
constexpr int64_t SPILL_BLOCK_PAIRS = 16384;

// A piece of a range's file: read, turned into pairs and dealt out by part
// by one thread, then counted by every share.
struct SpillBlock {
    int64_t first; // its first pair's place among the range's pairs
    int count;     // its pairs
    std::vector<PlayedPair> pairs;
    PairBatch batch;
};

static std::vector<SpillBlock> spill_blocks;

static_assert(sizeof(PlayedPair) > SPILL_RECORD_BYTES, "a record is shorter than its pair");

// Reads the block's records, turns them into pairs and deals them out by
// part of the store. The records are read into the end of the room for the
// pairs and turned into pairs in place: no buffer of records besides.
static void spill_load_block(const SpillFiles* spill, int range, SpillBlock* block) {
    size_t count = size_t(block->count);
    if (block->pairs.size() < count) block->pairs.resize(count);
    PlayedPair* pairs = block->pairs.data();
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

// Counts the pairs of a range alone, a large block at a time.
static void spill_count_alone(const SpillFiles* spill, int range) {
    int64_t pairs = spill->ranges[range].pairs;
    if (spill_blocks.empty()) spill_blocks.resize(1);
    SpillBlock* block = &spill_blocks[0];
    for (int64_t first = 0; first < pairs; first += SPILL_ALONE_PAIRS) {
        block->first = first;
        block->count = int(std::min(SPILL_ALONE_PAIRS, pairs - first));
        spill_load_block(spill, range, block);
        book_store_count_batch(&block->batch, 0, 1, 0, INT_MAX);
    }
}

// Counts the pairs of a range on the workers, in rounds of one block a
// worker. Each round's blocks are read and dealt out, one by each of
// several workers, while the shares count the round before, each share its
// parts of that round's blocks in block order: so each share's pairs are
// counted in the order of the file, and no thread alone reads or deals out
// the range. The blocks of a range are all about as large, so that a round's
// work is spread evenly.
static void spill_count_threaded(const SpillFiles* spill, int range, int threads) {
    int64_t pairs = spill->ranges[range].pairs;
    int64_t per_round = int64_t(threads) * SPILL_BLOCK_PAIRS;
    int64_t rounds = (pairs + per_round - 1) / per_round;
    int64_t block_pairs = (pairs + rounds * threads - 1) / (rounds * threads);
    if (spill_blocks.size() < size_t(2 * threads)) spill_blocks.resize(size_t(2 * threads));
    // The blocks of a round go in one half of spill_blocks, the next
    // round's in the other; the number of blocks of the round.
    auto place_round = [&](int64_t round) {
        SpillBlock* blocks = &spill_blocks[size_t(round % 2) * size_t(threads)];
        int nb = 0;
        for (; nb < threads; nb++) {
            int64_t first = (round * threads + nb) * block_pairs;
            if (first >= pairs) break;
            blocks[nb].first = first;
            blocks[nb].count = int(std::min(block_pairs, pairs - first));
        }
        return nb;
    };
    int loading = place_round(0);
    make_pool_run(loading, [spill, range](int b) {
        spill_load_block(spill, range, &spill_blocks[size_t(b)]);
    });
    make_pool_wait();
    for (int64_t round = 0; round < rounds; round++) {
        int counting = loading;
        loading = round + 1 < rounds ? place_round(round + 1) : 0;
        const SpillBlock* counted = &spill_blocks[size_t(round % 2) * size_t(threads)];
        SpillBlock* loaded = &spill_blocks[size_t((round + 1) % 2) * size_t(threads)];
        // The shares come first, so that the counting, the longer work,
        // starts on every worker at once.
        make_pool_run(threads + loading, [=](int task) {
            if (task >= threads) {
                spill_load_block(spill, range, &loaded[task - threads]);
                return;
            }
            for (int b = 0; b < counting; b++) {
                book_store_count_batch(&counted[b].batch, task, threads, 0, INT_MAX);
            }
        });
        make_pool_wait();
    }
}

// Counts, filters and sorts the pairs of one range, whose keys share their
// top shared_bits bits, and writes its entries to the book in key order.
static void spill_count_range(const SpillFiles* spill, int range, int shared_bits,
                              const SpillCount* count, BookWriter* writer, SpillTotals* totals) {
    int64_t pairs = spill->ranges[range].pairs;
    book_store_init(shared_bits, pairs);
    int threads = pairs < SPILL_THREADED_PAIRS ? 1 : count->threads;
    if (threads == 1) {
        spill_count_alone(spill, range);
    } else {
        spill_count_threaded(spill, range, threads);
    }
    totals->entries += book_store_share_count(0, 1);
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
    spill_blocks.clear();
    spill_blocks.shrink_to_fit();
    spill_close(spill);
}

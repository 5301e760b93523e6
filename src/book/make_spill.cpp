#include "book/make_spill.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "book/make_pool.h"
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
    uint64_t low_mask = spill_low_mask(spill);
    uint64_t high = spill->base | uint64_t(range) << spill->shift;
    const uint8_t* record = spill->read_bytes;
    for (size_t i = 0; i < got; i++, record += SPILL_RECORD_BYTES) {
        uint64_t word;
        memcpy(&word, record, sizeof(word));
        PlayedPair& pair = pairs[i];
        pair.key = high | (word & low_mask);
        memcpy(&pair.move, record + sizeof(word), sizeof(pair.move));
        pair.colour = int8_t(word >> 62);
        pair.result = int8_t(int((word >> 60) & 3) - 1);
        pair.game = 0;
    }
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
// A block with fewer pairs is counted by the calling thread alone: handing it
// to the workers would take longer than the work. A range with no block so
// large is also filtered and sorted by the calling thread.
constexpr int SPILL_THREADED_PAIRS = 65536;
// Pairs of a range counted at a time: few enough to stay a small part of the
// memory limit (two blocks are held, each also dealt out by part), enough to
// keep the counting threads busy.
constexpr int SPILL_COUNT_PAIRS = 1 << 17;

// Fills pairs with up to SPILL_COUNT_PAIRS pairs of the range; 0 at its end.
static int spill_read_block(SpillFiles* spill, int range, PlayedPair* pairs) {
    int at = 0;
    while (at < SPILL_COUNT_PAIRS) {
        int got = spill_read(spill, range, pairs + at, SPILL_COUNT_PAIRS - at);
        if (got == 0) break;
        at += got;
    }
    return at;
}

// Counts, filters and sorts the pairs of one range, whose keys share their
// top shared_bits bits, and writes its entries to the book in key order.
// The range's pairs are read a block at a time, dealt out by part of the
// store and counted by the workers, one share of the store each, each
// share's pairs in their order. While one block is counted the next one is
// read and dealt out.
static void spill_count_range(SpillFiles* spill, int range, int shared_bits,
                              const SpillCount* count, BookWriter* writer, SpillTotals* totals) {
    static std::vector<PlayedPair> pairs[2];
    static PairBatch batches[2];
    pairs[0].resize(SPILL_COUNT_PAIRS);
    pairs[1].resize(SPILL_COUNT_PAIRS);
    book_store_init(shared_bits, spill->ranges[range].pairs);
    int threads = 1;
    int now = 0;
    auto read_block = [spill, range](int block) {
        int got = spill_read_block(spill, range, pairs[block].data());
        if (got > 0) book_store_deal(&batches[block], pairs[block].data(), size_t(got));
        return got;
    };
    for (int got = read_block(now), next = 0; got > 0; got = next, now = 1 - now) {
        PairBatch* batch = &batches[now];
        if (got < SPILL_THREADED_PAIRS || count->threads == 1) {
            book_store_count_batch(batch, 0, 1, 0, INT_MAX);
            next = read_block(1 - now);
            continue;
        }
        threads = count->threads;
        int shares = threads;
        make_pool_run(shares, [batch, shares](int share) {
            book_store_count_batch(batch, share, shares, 0, INT_MAX);
        });
        next = read_block(1 - now);
        make_pool_wait();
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
    spill_close(spill);
}

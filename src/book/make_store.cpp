#include "book/make_store.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "book/make_pool.h"
#include "chess/square.h"
#include "foundation/util.h"

// A pair that reaches this many games halves every count of its position.
constexpr int STORE_HALVE_GAMES = 16384;
// The most entries the store takes: one table of them would need an index of
// two int slots per entry that an int can still address.
constexpr int STORE_CAPACITY_MAX = 1 << 29;

struct StoreEntry {
    uint64_t key;
    uint16_t move; // NoMove marks an empty slot
    uint16_t games;
    uint16_t points;
    int16_t colour;
};

// The store is split by the top bits of the key into parts, each an
// open-addressing table of its own, and each pair counted waits in its
// part's queue until the queue is full. Counting a whole queue at once works
// on one part, with many pairs on each page of its slots, instead of one
// cache miss per pair in one large table, and the slots of the next pairs
// are fetched while one is counted, so that their misses overlap. A key
// lives in one part only, and every part counts its pairs in the order they
// were played, so the halving of a position happens exactly where it would
// in one table.
constexpr int STORE_PART_BITS = 10;
constexpr int STORE_PART_NB = 1 << STORE_PART_BITS;
constexpr int STORE_QUEUE_SIZE = 128;
constexpr int STORE_PREFETCH_AHEAD = 16;

// Neighbouring parts belong to different shares, counted by different
// threads at once: each part has a cache line of its own, so that one
// thread's counts and queue places are not taken from another's cache.
struct alignas(64) StorePart {
    StoreEntry* slots; // slot_nb slots (a power of two)
    int slot_nb;
    int count;  // entries in use, at most three quarters of the slots
    int queued; // pairs waiting in the part's queue
};

struct BookStore {
    StorePart parts[STORE_PART_NB];
    PlayedPair* queues; // STORE_QUEUE_SIZE per part
    int count;          // entries kept by book_store_save
    int shared_bits;    // top bits of the key that every key counted shares
    int64_t reported;   // entries told by book_store_report
};

static BookStore store;

static int book_store_part_of(uint64_t key) {
    return int((key << store.shared_bits) >> (64 - STORE_PART_BITS));
}

void book_store_init(int shared_bits) {
    store.count = 0;
    store.shared_bits = shared_bits;
    store.reported = 0;
    store.queues =
        static_cast<PlayedPair*>(my_malloc(sizeof(PlayedPair) * STORE_PART_NB * STORE_QUEUE_SIZE));
    for (StorePart& part : store.parts) {
        part.slot_nb = 16;
        part.count = 0;
        part.queued = 0;
        part.slots = static_cast<StoreEntry*>(my_malloc(sizeof(StoreEntry) * 16));
        memset(part.slots, 0, sizeof(StoreEntry) * 16);
    }
}

// The first empty slot on the probe chain of the key.
static int book_store_free_slot(const StorePart* part, uint64_t key) {
    int mask = part->slot_nb - 1;
    int slot = int(uint32_t(key) & uint32_t(mask));
    while (part->slots[slot].move != NoMove) slot = (slot + 1) & mask;
    return slot;
}

static void book_store_grow(StorePart* part) {
    StoreEntry* old = part->slots;
    int old_nb = part->slot_nb;
    part->slot_nb *= 2;
    part->slots = static_cast<StoreEntry*>(my_malloc(sizeof(StoreEntry) * size_t(part->slot_nb)));
    memset(part->slots, 0, sizeof(StoreEntry) * size_t(part->slot_nb));
    for (int i = 0; i < old_nb; i++) {
        if (old[i].move != NoMove) part->slots[book_store_free_slot(part, old[i].key)] = old[i];
    }
    free(old);
}

// The progress lines tell the size of one table of all the entries that
// doubles when full (16 bytes per entry and two 4-byte slots), so that they
// read the same however the store is kept: a line when the count passes each
// power of two from 32768 on.
void book_store_report(int64_t count) {
    if (count > STORE_CAPACITY_MAX) {
        my_fatal_error("book_store_grow(): too many entries (%lld)\n", (long long)count);
    }
    for (int64_t size = 32768; size < count; size *= 2) {
        if (size >= store.reported)
            printf("allocating %gMB ...\n", double(size) * 2 * 24 / 1048576.0);
    }
    if (count > store.reported) store.reported = count;
}

// The entry of (key, move) in the part, added for the colour when new.
static StoreEntry* book_store_find(StorePart* part, uint64_t key, Move move, int colour) {
    int mask = part->slot_nb - 1;
    int slot = int(uint32_t(key) & uint32_t(mask));
    for (; part->slots[slot].move != NoMove; slot = (slot + 1) & mask) {
        StoreEntry* entry = &part->slots[slot];
        if (entry->key == key && entry->move == move) return entry;
    }
    if (4 * (part->count + 1) > 3 * part->slot_nb) {
        book_store_grow(part);
        slot = book_store_free_slot(part, key);
    }
    part->count++;
    part->slots[slot] = {key, move, 0, 0, int16_t(colour)};
    return &part->slots[slot];
}

// Halves, rounding up, the counts of every entry of the position; they all
// lie on the key's probe chain before its first empty slot.
static void book_store_halve(StorePart* part, uint64_t key) {
    int mask = part->slot_nb - 1;
    int slot = int(uint32_t(key) & uint32_t(mask));
    for (; part->slots[slot].move != NoMove; slot = (slot + 1) & mask) {
        StoreEntry* entry = &part->slots[slot];
        if (entry->key != key) continue;
        entry->games = uint16_t((entry->games + 1) / 2);
        entry->points = uint16_t((entry->points + 1) / 2);
    }
}

// Counts the pairs, all of the part, in their order. The slots of the pairs
// a few places ahead are fetched meanwhile, so that their misses overlap.
static void book_store_count_pairs(StorePart* part, const PlayedPair* pairs, int count) {
    for (int j = 0; j < count && j < STORE_PREFETCH_AHEAD; j++) {
        __builtin_prefetch(&part->slots[uint32_t(pairs[j].key) & uint32_t(part->slot_nb - 1)]);
    }
    for (int j = 0; j < count; j++) {
        if (j + STORE_PREFETCH_AHEAD < count) {
            uint32_t ahead = uint32_t(pairs[j + STORE_PREFETCH_AHEAD].key);
            __builtin_prefetch(&part->slots[ahead & uint32_t(part->slot_nb - 1)]);
        }
        const PlayedPair* pair = &pairs[j];
        StoreEntry* entry = book_store_find(part, pair->key, pair->move, pair->colour);
        entry->games = uint16_t(entry->games + 1);
        entry->points = uint16_t(entry->points + pair->result + 1);
        if (entry->games >= STORE_HALVE_GAMES) book_store_halve(part, pair->key);
    }
}

// Counts the part's queued pairs in the order they were played.
static void book_store_drain(int p) {
    StorePart* part = &store.parts[p];
    book_store_count_pairs(part, &store.queues[size_t(p) * STORE_QUEUE_SIZE], part->queued);
    part->queued = 0;
}

// Counts a run of the part's pairs after those queued: a run as long as a
// queue is counted where it lies, the others wait in the queue, which is
// counted whole when full.
static void book_store_count_part(int p, const PlayedPair* pairs, int count) {
    StorePart* part = &store.parts[p];
    if (count >= STORE_QUEUE_SIZE) {
        book_store_drain(p);
        book_store_count_pairs(part, pairs, count);
        return;
    }
    PlayedPair* queue = &store.queues[size_t(p) * STORE_QUEUE_SIZE];
    for (int j = 0; j < count; j++) {
        if (part->queued == STORE_QUEUE_SIZE) book_store_drain(p);
        queue[part->queued++] = pairs[j];
    }
}

void book_store_deal(PairBatch* batch, const PlayedPair* pairs, size_t count) {
    batch->part_first.assign(STORE_PART_NB + 1, 0);
    int* first = batch->part_first.data();
    for (size_t i = 0; i < count; i++) first[book_store_part_of(pairs[i].key) + 1]++;
    for (int p = 0; p < STORE_PART_NB; p++) first[p + 1] += first[p];
    int at[STORE_PART_NB];
    memcpy(at, first, sizeof at);
    batch->pairs.resize(count);
    PlayedPair* out = batch->pairs.data();
    for (size_t i = 0; i < count; i++) out[at[book_store_part_of(pairs[i].key)]++] = pairs[i];
}

// Share s of n holds the parts whose number is s modulo n, so that the
// pairs of a narrow range of keys (those of one range under -memory) are
// shared out too.
void book_store_count_batch(const PairBatch* batch, int share, int shares, int first_game,
                            int last_game) {
    if (batch->part_first.empty()) return;
    const int* first = batch->part_first.data();
    const PlayedPair* pairs = batch->pairs.data();
    bool whole = first_game <= 0 && last_game == INT_MAX;
    for (int p = share; p < STORE_PART_NB; p += shares) {
        const PlayedPair* begin = pairs + first[p];
        const PlayedPair* end = pairs + first[p + 1];
        if (begin == end) continue;
        if (!whole) {
            // Each part's pairs are in the order of their games: the games
            // asked for are one run of them.
            begin = std::partition_point(begin, end, [first_game](const PlayedPair& pair) {
                return pair.game < first_game;
            });
            end = std::partition_point(
                begin, end, [last_game](const PlayedPair& pair) { return pair.game <= last_game; });
        }
        book_store_count_part(p, begin, int(end - begin));
    }
}

int64_t book_store_share_count(int share, int shares) {
    int64_t count = 0;
    for (int p = share; p < STORE_PART_NB; p += shares) {
        book_store_drain(p);
        count += store.parts[p].count;
    }
    return count;
}

static bool book_store_keep(const StoreEntry* entry, const StoreFilter* filter) {
    if (entry->games < filter->min_games) return false;
    if (entry->points == 0) return false;
    if (double(entry->points) / double(entry->games) * 0.5 < filter->min_score_fraction) {
        return false;
    }
    if (filter->drop_white_moves && entry->colour == SIDE_WHITE) return false;
    if (filter->drop_black_moves && entry->colour == SIDE_BLACK) return false;
    return true;
}

static int book_store_weight(const StoreEntry* entry, bool uniform_weights) {
    return uniform_weights ? 1 : entry->points;
}

// Key ascending, then weight descending. Entries that tie on both come out by
// move, so that the same games always give the same bytes.
static bool book_store_less(const StoreEntry& a, const StoreEntry& b, bool uniform_weights) {
    if (a.key != b.key) return a.key < b.key;
    int weight_a = book_store_weight(&a, uniform_weights);
    int weight_b = book_store_weight(&b, uniform_weights);
    if (weight_a != weight_b) return weight_a > weight_b;
    return a.move < b.move;
}

// Bits of the key below the part's own that sort a part's entries into
// buckets: a part of the usual size (a few thousand entries) leaves a few in
// each bucket, which a short insertion sort puts in order.
constexpr int STORE_SORT_BITS = 10;
constexpr int STORE_SORT_BUCKETS = 1 << STORE_SORT_BITS;

// Sorts the entries into the order of book_store_less and leaves them in
// sorted: by the STORE_SORT_BITS bits of the key below the part's own into
// buckets (one pass to count them, one to put every entry in its bucket),
// then each bucket on its own. The order is a total one, (key, move) being
// unique, so the result is the comparison's own.
static void book_store_sort_entries(const StoreEntry* entries, int count, StoreEntry* sorted,
                                    bool uniform_weights) {
    if (count == 0) return;
    const int shift = 64 - store.shared_bits - STORE_PART_BITS - STORE_SORT_BITS;
    constexpr uint64_t mask = STORE_SORT_BUCKETS - 1;
    int first[STORE_SORT_BUCKETS + 1] = {};
    for (int i = 0; i < count; i++) first[int((entries[i].key >> shift) & mask) + 1]++;
    for (int b = 0; b < STORE_SORT_BUCKETS; b++) first[b + 1] += first[b];
    int at[STORE_SORT_BUCKETS];
    memcpy(at, first, sizeof at);
    for (int i = 0; i < count; i++) sorted[at[(entries[i].key >> shift) & mask]++] = entries[i];
    auto less = [uniform_weights](const StoreEntry& a, const StoreEntry& b) {
        return book_store_less(a, b, uniform_weights);
    };
    for (int b = 0; b < STORE_SORT_BUCKETS; b++) {
        StoreEntry* begin = sorted + first[b];
        StoreEntry* end = sorted + first[b + 1];
        if (end - begin < 2) continue; // also an empty part, whose sorted may be null
        if (end - begin > 16) {
            std::sort(begin, end, less);
            continue;
        }
        for (StoreEntry* entry = begin + 1; entry < end; entry++) {
            StoreEntry moving = *entry;
            StoreEntry* to = entry;
            for (; to > begin && less(moving, to[-1]); to--) *to = to[-1];
            *to = moving;
        }
    }
}

// An entry takes as many bytes in the store as in the file, so a part's
// sorted entries become the book's bytes in its own slots.
static_assert(sizeof(StoreEntry) == BOOK_ENTRY_SIZE, "a store entry is a book entry's size");

// Sorts the part's entries (through spare) and turns them into their file
// bytes at the start of its slots.
static void book_store_sort_part(StorePart* part, std::vector<StoreEntry>* spare,
                                 bool uniform_weights) {
    int count = part->count;
    if (spare->size() < size_t(count)) spare->resize(size_t(count));
    book_store_sort_entries(part->slots, count, spare->data(), uniform_weights);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(part->slots);
    for (int i = 0; i < count; i++) {
        const StoreEntry* entry = &(*spare)[size_t(i)];
        uint16_t weight = uint16_t(book_store_weight(entry, uniform_weights));
        BookEntry out = {entry->key, entry->move, weight, 0, 0};
        book_entry_to_bytes(&out, bytes + size_t(i) * BOOK_ENTRY_SIZE);
    }
}

// Keeps the part's entries that pass the filter, at the front of its slots,
// and sorts them there into their file bytes at once, while the slots are
// still in the cache.
static void book_store_keep_part(StorePart* part, const StoreFilter* filter,
                                 std::vector<StoreEntry>* spare, bool uniform_weights) {
    book_store_drain(int(part - store.parts));
    // The entries first go to the front without a branch on whether a slot
    // is empty, which half the slots are, at random; then the filter.
    int used = 0;
    for (int slot = 0; slot < part->slot_nb; slot++) {
        StoreEntry entry = part->slots[slot];
        part->slots[used] = entry;
        used += entry.move != NoMove;
    }
    int kept = 0;
    for (int i = 0; i < used; i++) {
        if (book_store_keep(&part->slots[i], filter)) part->slots[kept++] = part->slots[i];
    }
    part->count = kept;
    book_store_sort_part(part, spare, uniform_weights);
}

static void book_store_write_part(BookWriter* writer, StorePart* part) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(part->slots);
    if (writer != nullptr && part->count > 0) book_writer_put_bytes(writer, bytes, part->count);
    store.count += part->count;
    part->count = 0;
}

// The parts hold ascending ranges of keys: sorting each one sorts the store.
// With several threads the pool's workers take the parts in order, and the
// caller's thread writes each part as soon as it is kept and sorted, so that
// the writing of the book goes on while the later parts are. A worker wakes
// the writer only when it waits for the part just done, so that a small
// store (a range under -memory) pays no hand-over per part.
void book_store_save(const StoreFilter* filter, BookWriter* writer, bool uniform_weights,
                     int threads) {
    store.count = 0;
    std::vector<StoreEntry> spare;
    if (threads <= 1) {
        for (StorePart& part : store.parts) {
            book_store_keep_part(&part, filter, &spare, uniform_weights);
            book_store_write_part(writer, &part);
        }
        return;
    }
    std::mutex lock;
    std::condition_variable done_one;
    std::vector<bool> done(STORE_PART_NB, false);
    int next = 0;     // the next part for a worker to take
    int waiting = -1; // the part the writer waits for
    make_pool_run(threads, [&](int) {
        std::vector<StoreEntry> own;
        std::unique_lock<std::mutex> guard(lock);
        while (next < STORE_PART_NB) {
            int p = next++;
            guard.unlock();
            book_store_keep_part(&store.parts[p], filter, &own, uniform_weights);
            guard.lock();
            done[size_t(p)] = true;
            if (waiting == p) done_one.notify_one();
        }
    });
    std::unique_lock<std::mutex> guard(lock);
    for (int p = 0; p < STORE_PART_NB; p++) {
        waiting = p;
        while (!done[size_t(p)]) done_one.wait(guard);
        guard.unlock();
        book_store_write_part(writer, &store.parts[p]);
        guard.lock();
    }
    guard.unlock();
    make_pool_wait();
}

int book_store_count() {
    return store.count;
}

void book_store_free() {
    if (store.parts[0].slots == nullptr) return; // freed already
    free(store.queues);
    for (StorePart& part : store.parts) free(part.slots);
    store = {};
}

#include "book/make_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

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
// open-addressing table of its own, and each pair played waits in its part's
// queue until the queue is full. Counting a whole queue at once works on one
// part, small enough to stay in the cache, instead of one cache miss per pair
// in one large table. A key lives in one part only, and every part counts its
// pairs in the order they were played, so the halving of a position happens
// exactly where it would in one table.
constexpr int STORE_PART_BITS = 10;
constexpr int STORE_PART_NB = 1 << STORE_PART_BITS;
constexpr int STORE_QUEUE_SIZE = 128;
constexpr int STORE_PREFETCH_AHEAD = 16;

struct StorePart {
    StoreEntry* slots; // slot_nb slots (a power of two)
    int slot_nb;
    int count;  // entries in use, at most three quarters of the slots
    int queued; // pairs waiting in the part's queue
};

struct BookStore {
    StorePart parts[STORE_PART_NB];
    PlayedPair* queues; // STORE_QUEUE_SIZE per part
    int count;          // entries of all parts, once counted by book_store_filter
    int64_t reported;   // entries told by book_store_report
};

static BookStore store;

static int book_store_part_of(uint64_t key) {
    return int(key >> (64 - STORE_PART_BITS));
}

void book_store_init() {
    store.count = 0;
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

// Counts the part's queued pairs in the order they were played.
static void book_store_drain(int p) {
    StorePart* part = &store.parts[p];
    const PlayedPair* queue = &store.queues[size_t(p) * STORE_QUEUE_SIZE];
    // The part is larger than the cache: the slots of the pairs a few steps
    // ahead are fetched while one is counted, so that their misses overlap.
    for (int j = 0; j < part->queued && j < STORE_PREFETCH_AHEAD; j++) {
        __builtin_prefetch(&part->slots[uint32_t(queue[j].key) & uint32_t(part->slot_nb - 1)]);
    }
    for (int j = 0; j < part->queued; j++) {
        if (j + STORE_PREFETCH_AHEAD < part->queued) {
            uint32_t ahead = uint32_t(queue[j + STORE_PREFETCH_AHEAD].key);
            __builtin_prefetch(&part->slots[ahead & uint32_t(part->slot_nb - 1)]);
        }
        const PlayedPair* pair = &queue[j];
        StoreEntry* entry = book_store_find(part, pair->key, pair->move, pair->colour);
        entry->games = uint16_t(entry->games + 1);
        entry->points = uint16_t(entry->points + pair->result + 1);
        if (entry->games >= STORE_HALVE_GAMES) book_store_halve(part, pair->key);
    }
    part->queued = 0;
}

int book_store_share_of(uint64_t key, int shares) {
    return book_store_part_of(key) % shares;
}

void book_store_drain_share(int share, int shares) {
    for (int p = share; p < STORE_PART_NB; p += shares) book_store_drain(p);
}

int64_t book_store_share_count(int share, int shares) {
    int64_t count = 0;
    for (int p = share; p < STORE_PART_NB; p += shares) count += store.parts[p].count;
    return count;
}

void book_store_add(const PlayedPair* pair) {
    int p = book_store_part_of(pair->key);
    StorePart* part = &store.parts[p];
    if (part->queued == STORE_QUEUE_SIZE) book_store_drain(p);
    store.queues[size_t(p) * STORE_QUEUE_SIZE + size_t(part->queued++)] = *pair;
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

// Runs the work on every part, the parts dealt out to the threads; the
// parts share nothing, so any order gives the same store.
template <typename Work> static void book_store_each_part(int threads, Work work) {
    if (threads <= 1) {
        for (StorePart& part : store.parts) work(&part);
        return;
    }
    std::vector<std::thread> helpers;
    for (int t = 0; t < threads; t++) {
        helpers.emplace_back([t, threads, &work] {
            for (int p = t; p < STORE_PART_NB; p += threads) work(&store.parts[p]);
        });
    }
    for (std::thread& helper : helpers) helper.join();
}

// Moves the kept entries of every part to the front of its slots; the parts
// are not looked up afterwards.
void book_store_filter(const StoreFilter* filter, int threads) {
    book_store_each_part(threads, [filter](StorePart* part) {
        int kept = 0;
        for (int slot = 0; slot < part->slot_nb; slot++) {
            const StoreEntry* entry = &part->slots[slot];
            if (entry->move != NoMove && book_store_keep(entry, filter)) {
                part->slots[kept++] = *entry;
            }
        }
        part->count = kept;
    });
    store.count = 0;
    for (const StorePart& part : store.parts) store.count += part.count;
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

// Sorts a part's entries into the order of book_store_less: by key with a
// radix sort of the bits below the part's own (stable, one pass per byte,
// passes where every entry has the same byte skipped), then the short runs
// of equal keys by insertion. The order is a total one, (key, move) being
// unique, so the result is the comparison's own.
static void book_store_sort_part(StorePart* part, bool uniform_weights) {
    int count = part->count;
    if (count < 2) return;
    std::vector<StoreEntry> spare(static_cast<size_t>(count));
    StoreEntry* from = part->slots;
    StoreEntry* to = spare.data();
    for (int shift = 0; shift < 64 - STORE_PART_BITS; shift += 8) {
        int first[257] = {};
        for (int i = 0; i < count; i++) first[int((from[i].key >> shift) & 255) + 1]++;
        if (first[int((from[0].key >> shift) & 255) + 1] == count) continue;
        for (int b = 0; b < 256; b++) first[b + 1] += first[b];
        for (int i = 0; i < count; i++) to[first[(from[i].key >> shift) & 255]++] = from[i];
        std::swap(from, to);
    }
    if (from != part->slots) std::copy(from, from + count, part->slots);
    StoreEntry* entries = part->slots;
    for (int i = 1; i < count; i++) {
        if (entries[i].key != entries[i - 1].key) continue;
        StoreEntry entry = entries[i];
        int j = i;
        for (; j > 0 && book_store_less(entry, entries[j - 1], uniform_weights); j--) {
            entries[j] = entries[j - 1];
        }
        entries[j] = entry;
    }
}

// The parts hold ascending ranges of keys: sorting each one sorts the store.
void book_store_sort(bool uniform_weights, int threads) {
    book_store_each_part(threads, [uniform_weights](StorePart* part) {
        book_store_sort_part(part, uniform_weights);
    });
}

// An entry takes as many bytes in the store as in the file, so a part's
// sorted entries become the book's bytes where they lie, without a copy.
static_assert(sizeof(StoreEntry) == BOOK_ENTRY_SIZE, "a store entry is a book entry's size");

void book_store_write(BookWriter* writer, bool uniform_weights, int threads) {
    book_store_each_part(threads, [uniform_weights](StorePart* part) {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(part->slots);
        for (int i = 0; i < part->count; i++) {
            const StoreEntry entry = part->slots[i];
            uint16_t weight = uint16_t(book_store_weight(&entry, uniform_weights));
            BookEntry out = {entry.key, entry.move, weight, 0, 0};
            book_entry_to_bytes(&out, bytes + size_t(i) * BOOK_ENTRY_SIZE);
        }
    });
    for (StorePart& part : store.parts) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(part.slots);
        if (part.count > 0) book_writer_put_bytes(writer, bytes, part.count);
        part.count = 0;
    }
}

int book_store_count() {
    return store.count;
}

void book_store_free() {
    free(store.queues);
    for (StorePart& part : store.parts) free(part.slots);
    store = {};
}

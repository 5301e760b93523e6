#include "book/make_store.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "book/make_pool.h"
#include "chess/square.h"
#include "foundation/platform.h"
#include "foundation/util.h"

// A pair that reaches this many games halves every count of its position.
constexpr int STORE_HALVE_GAMES = 16384;
// The most entries the store takes: one table of them would need an index of
// two int slots per entry that an int can still address.
constexpr int STORE_CAPACITY_MAX = 1 << 29;

// An entry in full, as the filter, the sort and the file see it.
struct StoreEntry {
    uint64_t key;
    uint16_t move; // NoMove marks an empty slot
    uint16_t games;
    uint16_t points;
    int16_t colour;
};

// An entry as the store keeps it, in 12 bytes: the key's low
// STORE_SLOT_KEY_BITS bits (its top bits are the part's own, the same for
// every key of a part, kept once in the part), its games in
// STORE_SLOT_GAMES_BITS bits, and in the last word the move, the colour
// and the points. A pair whose games would pass STORE_SLOT_GAMES_MAX goes
// on in its part's table of wide entries, and its slot's games then read
// STORE_SLOT_WIDE; the slot stays where it is, so that the probe chains,
// the halving and the order of the entries never change. Its points are
// at most twice its games, and so always fit their 15 bits.
struct StoreSlot {
    uint32_t word[3];
};
static_assert(sizeof(StoreSlot) == 12, "a slot is 12 bytes");

constexpr int STORE_SLOT_KEY_BITS = 54;
constexpr uint64_t STORE_SLOT_KEY_MASK = (uint64_t(1) << STORE_SLOT_KEY_BITS) - 1;
constexpr int STORE_SLOT_GAMES_BITS = 64 - STORE_SLOT_KEY_BITS;
constexpr int STORE_SLOT_WIDE = (1 << STORE_SLOT_GAMES_BITS) - 1;
constexpr int STORE_SLOT_GAMES_MAX = STORE_SLOT_WIDE - 1;
static_assert(2 * STORE_SLOT_GAMES_MAX < (1 << 15), "the points of a slot fit 15 bits");
static_assert(STORE_SLOT_GAMES_MAX < STORE_HALVE_GAMES, "only wide entries halve");

// The first two words, the key's low bits and the games.
static uint64_t store_slot_low(const StoreSlot* slot) {
    return uint64_t(slot->word[0]) | uint64_t(slot->word[1]) << 32;
}

static void store_slot_set_low(StoreSlot* slot, uint64_t low) {
    slot->word[0] = uint32_t(low);
    slot->word[1] = uint32_t(low >> 32);
}

static Move store_slot_move(const StoreSlot* slot) {
    return Move(slot->word[2] & 0xFFFF);
}

static int store_slot_games(const StoreSlot* slot) {
    return int(store_slot_low(slot) >> STORE_SLOT_KEY_BITS);
}

static int store_slot_points(const StoreSlot* slot) {
    return int(slot->word[2] >> 17);
}

// The colour's bit: set for White.
static int store_slot_colour(const StoreSlot* slot) {
    return (slot->word[2] >> 16) & 1 ? SIDE_WHITE : SIDE_BLACK;
}

static void store_slot_set_counts(StoreSlot* slot, int games, int points) {
    uint64_t low = store_slot_low(slot) & STORE_SLOT_KEY_MASK;
    store_slot_set_low(slot, low | uint64_t(games) << STORE_SLOT_KEY_BITS);
    slot->word[2] = (slot->word[2] & 0x1FFFF) | uint32_t(points) << 17;
}

// Adds a game and its points to a slot whose games stay below
// STORE_SLOT_WIDE: each count is the top bits of its word, so adding to the
// word adds to the count.
static void store_slot_add_game(StoreSlot* slot, int points) {
    slot->word[1] += uint32_t(1) << (STORE_SLOT_KEY_BITS - 32);
    slot->word[2] += uint32_t(points) << 17;
}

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
// A queue holds enough pairs that counting it touches each page of the
// part's slots several times, so that the address of a page is looked up
// once for several pairs: counting pairs in runs of 128 costs about twice
// as much a pair as in runs of 512 (the runs of the usual chunk on one
// thread), most of it in those lookups. A run of the part at least
// STORE_RUN_IN_PLACE long is counted where it lies, without the copy. With
// one share the batches are large and a short run is the odd one (a batch
// cut at a progress line): its queue is counted once it holds
// STORE_RUN_IN_PLACE pairs. The queues lie in one block, the first
// STORE_RUN_IN_PLACE places of every queue together at its start and their
// other places after them, so that with one share only the start is ever
// written.
constexpr int STORE_QUEUE_SIZE = 512;
constexpr int STORE_RUN_IN_PLACE = 128;
constexpr int STORE_PREFETCH_AHEAD = 32;
// A part holds at most this share of its slots, so that a probe chain stays
// short and its entries, once sorted, fit its slots as file bytes.
constexpr int STORE_LOAD_NUM = 3;
constexpr int STORE_LOAD_DEN = 4;
static_assert(STORE_LOAD_NUM * 16 <= STORE_LOAD_DEN * int(sizeof(StoreSlot)),
              "a full part's entries fit its slots as file bytes");

// Neighbouring parts belong to different shares, counted by different
// threads at once: each part has a cache line of its own, so that one
// thread's counts and queue places are not taken from another's cache.
struct alignas(64) StorePart {
    StoreSlot* slots; // slot_nb slots
    int slot_nb;
    int count;        // entries in use, at most STORE_LOAD_NUM / STORE_LOAD_DEN of the slots
    int queued;       // pairs waiting in the part's queue
    bool own_slots;   // the slots are a block of their own, not a piece of the arena
    bool dirty;       // its piece of the arena is to be cleared before it counts
    uint64_t top;     // the key bits above the slots' own, the same for every key of the part
    StoreEntry* wide; // the wide entries: wide_nb slots (a power of two), or none
    int wide_nb;
    int wide_count;
};

struct BookStore {
    StorePart parts[STORE_PART_NB];
    PlayedPair* queues; // STORE_QUEUE_SIZE per part, laid out as told above
    int count;          // entries kept by book_store_save
    int shared_bits;    // top bits of the key that every key counted shares
    int64_t reported;   // entries told by book_store_report
    // The arena: one mapping for the slots of every part, sized once from
    // the entries expected, arena_part_slots a part; a part moves into its
    // piece when it first grows after the arena is there (at once when the
    // entries are known at the start). The arena is set while the shares may
    // count, so it is published through an atomic after its size.
    std::atomic<StoreSlot*> arena;
    int arena_part_slots;
    bool arena_fresh; // newly mapped: every byte not yet written reads as zero
    size_t arena_bytes;
    // The arena kept by book_store_free(true) for the next store.
    StoreSlot* kept;
    size_t kept_bytes;
};

static BookStore store;

static int book_store_part_of(uint64_t key) {
    return int((key << store.shared_bits) >> (64 - STORE_PART_BITS));
}

// The first slot of the key's probe chain among slot_nb slots.
static int book_store_home(uint64_t key, int slot_nb) {
    return int((uint64_t(uint32_t(key)) * uint64_t(slot_nb)) >> 32);
}

// Slots are cleared by writing them (or their pages taken ready to be
// written), never left to the system's zeroed pages on first touch: a page
// first read is the system's shared page of zeros, and the first write to it
// then replaces it and flushes the address caches of every processor the
// program runs on, at each page, which costs the threads that count far more
// than the clearing.
static void book_store_clear(StoreSlot* slots, int slot_nb) {
    memset(slots, 0, size_t(slot_nb) * sizeof(StoreSlot));
}

static StoreSlot* book_store_new_slots(int slot_nb) {
    StoreSlot* slots = static_cast<StoreSlot*>(my_malloc(size_t(slot_nb) * sizeof(StoreSlot)));
    book_store_clear(slots, slot_nb);
    return slots;
}

// Maps the arena for about expected entries in all; without room for it the
// parts grow in blocks of their own.
static void book_store_map_arena(int64_t expected) {
    if (expected > STORE_CAPACITY_MAX) expected = STORE_CAPACITY_MAX;
    // Half as many slots again as entries expected, and room for the parts
    // that get more than their share: a part's entries vary by about their
    // square root.
    int64_t per_part = expected / STORE_PART_NB;
    int64_t spread = 4;
    while (spread * spread < per_part) spread++;
    int part_slots = int(per_part * 3 / 2 + 4 * spread + 16);
    size_t bytes = size_t(part_slots) * STORE_PART_NB * sizeof(StoreSlot);
    StoreSlot* arena = nullptr;
    bool fresh = store.kept == nullptr || store.kept_bytes < bytes;
    if (!fresh) {
        arena = store.kept;
        bytes = store.kept_bytes;
    } else {
        if (store.kept != nullptr) platform_unmap_zeroed(store.kept, store.kept_bytes);
        arena = static_cast<StoreSlot*>(platform_map_zeroed(bytes));
    }
    store.kept = nullptr;
    store.kept_bytes = 0;
    if (arena == nullptr) return;
    store.arena_part_slots = part_slots;
    store.arena_bytes = bytes;
    store.arena_fresh = fresh;
    store.arena.store(arena, std::memory_order_release);
}

// Readies the slots of a part's piece of the arena for counting: in a kept
// arena by clearing them; in a fresh one, whose bytes never written are
// zeros, by taking the piece's pages from the system in one call, ready to
// be written, rather than in a fault at each page's first touch (or by
// clearing them, where the system cannot).
static void book_store_clear_piece(StoreSlot* slots, int slot_nb) {
    if (store.arena_fresh && platform_populate_zeroed(slots, size_t(slot_nb) * sizeof(StoreSlot)))
        return;
    book_store_clear(slots, slot_nb);
}

// Readies the part's piece of the arena, on the thread that counts it,
// before its first count.
static void book_store_clean(StorePart* part) {
    if (!part->dirty) return;
    book_store_clear_piece(part->slots, part->slot_nb);
    part->dirty = false;
}

void book_store_init(int shared_bits, int64_t expected) {
    store.count = 0;
    store.shared_bits = shared_bits;
    store.reported = 0;
    store.arena.store(nullptr, std::memory_order_relaxed);
    store.arena_part_slots = 0;
    store.arena_bytes = 0;
    store.arena_fresh = false;
    store.queues =
        static_cast<PlayedPair*>(my_malloc(sizeof(PlayedPair) * STORE_PART_NB * STORE_QUEUE_SIZE));
    for (StorePart& part : store.parts) part.dirty = false;
    if (expected > 0) book_store_map_arena(expected);
    StoreSlot* arena = store.arena.load(std::memory_order_relaxed);
    for (int p = 0; p < STORE_PART_NB; p++) {
        StorePart* part = &store.parts[p];
        part->count = 0;
        part->queued = 0;
        part->top = 0;
        part->wide = nullptr;
        part->wide_nb = 0;
        part->wide_count = 0;
        if (arena != nullptr) {
            part->slot_nb = store.arena_part_slots;
            part->slots = arena + size_t(p) * size_t(store.arena_part_slots);
            part->own_slots = false;
            part->dirty = true;
        } else {
            part->slot_nb = 16;
            part->slots = book_store_new_slots(16);
            part->own_slots = true;
        }
    }
}

void book_store_expect(int64_t expected) {
    if (store.arena.load(std::memory_order_relaxed) == nullptr && expected > 0) {
        book_store_map_arena(expected);
    }
}

// The first empty slot on the probe chain of the key.
static int book_store_free_slot(const StorePart* part, uint64_t key) {
    int slot = book_store_home(key, part->slot_nb);
    while (store_slot_move(&part->slots[slot]) != NoMove) {
        if (++slot == part->slot_nb) slot = 0;
    }
    return slot;
}

// Moves the part's slots to a larger table: its piece of the arena when
// that is there and large enough, or else a block of its own, half as large
// again (twice while small).
static void book_store_grow(StorePart* part) {
    StoreSlot* old = part->slots;
    int old_nb = part->slot_nb;
    bool old_own = part->own_slots;
    int next = old_nb < 1024 ? 2 * old_nb : old_nb + old_nb / 2;
    StoreSlot* arena = store.arena.load(std::memory_order_acquire);
    if (arena != nullptr && old_own && store.arena_part_slots >= next) {
        part->slot_nb = store.arena_part_slots;
        part->slots = arena + size_t(part - store.parts) * size_t(store.arena_part_slots);
        part->own_slots = false;
        book_store_clear_piece(part->slots, part->slot_nb);
    } else {
        part->slot_nb = next;
        part->slots = book_store_new_slots(next);
        part->own_slots = true;
    }
    for (int i = 0; i < old_nb; i++) {
        if (store_slot_move(&old[i]) == NoMove) continue;
        uint64_t key = part->top | (store_slot_low(&old[i]) & STORE_SLOT_KEY_MASK);
        part->slots[book_store_free_slot(part, key)] = old[i];
    }
    // A part that outgrows its piece of the arena lets the piece's pages go.
    if (old_own) {
        free(old);
    } else {
        platform_release_zeroed(old, size_t(old_nb) * sizeof(StoreSlot));
    }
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

// The entries a part of slot_nb slots holds before it grows.
static int book_store_room(int slot_nb) {
    return int(int64_t(slot_nb) * STORE_LOAD_NUM / STORE_LOAD_DEN);
}

// Doubles the part's table of wide entries.
static void book_store_wide_grow(StorePart* part) {
    StoreEntry* old = part->wide;
    int old_nb = part->wide_nb;
    part->wide_nb = old_nb == 0 ? 16 : 2 * old_nb;
    part->wide = static_cast<StoreEntry*>(my_calloc(size_t(part->wide_nb), sizeof(StoreEntry)));
    int mask = part->wide_nb - 1;
    for (int i = 0; i < old_nb; i++) {
        if (old[i].move == NoMove) continue;
        int slot = int(uint32_t(old[i].key) & uint32_t(mask));
        while (part->wide[slot].move != NoMove) slot = (slot + 1) & mask;
        part->wide[slot] = old[i];
    }
    free(old);
}

// The wide entry of (key, move), added with the colour when new.
static StoreEntry* book_store_wide_find(StorePart* part, uint64_t key, Move move, int colour) {
    for (;;) {
        int mask = part->wide_nb - 1;
        int slot = int(uint32_t(key) & uint32_t(mask));
        for (; part->wide_nb > 0 && part->wide[slot].move != NoMove; slot = (slot + 1) & mask) {
            StoreEntry* entry = &part->wide[slot];
            if (entry->key == key && entry->move == move) return entry;
        }
        if (4 * (part->wide_count + 1) <= 3 * part->wide_nb) {
            part->wide_count++;
            part->wide[slot] = {key, move, 0, 0, int16_t(colour)};
            return &part->wide[slot];
        }
        book_store_wide_grow(part);
    }
}

// Halves, rounding up, the counts of every entry of the position; they all
// lie on the key's probe chain before its first empty slot.
static void book_store_halve(StorePart* part, uint64_t key) {
    uint64_t low = key & STORE_SLOT_KEY_MASK;
    int slot = book_store_home(key, part->slot_nb);
    for (; store_slot_move(&part->slots[slot]) != NoMove;) {
        StoreSlot* at = &part->slots[slot];
        if (++slot == part->slot_nb) slot = 0;
        if ((store_slot_low(at) & STORE_SLOT_KEY_MASK) != low) continue;
        if (store_slot_games(at) == STORE_SLOT_WIDE) {
            StoreEntry* entry = book_store_wide_find(part, key, store_slot_move(at), 0);
            entry->games = uint16_t((entry->games + 1) / 2);
            entry->points = uint16_t((entry->points + 1) / 2);
        } else {
            store_slot_set_counts(at, (store_slot_games(at) + 1) / 2,
                                  (store_slot_points(at) + 1) / 2);
        }
    }
}

// Counts one game of the pair in its slot.
static void book_store_count_pair(StorePart* part, StoreSlot* at, const PlayedPair* pair) {
    int games = store_slot_games(at);
    int points = pair->result + 1;
    if (games < STORE_SLOT_GAMES_MAX) {
        store_slot_add_game(at, points);
        return;
    }
    StoreEntry* entry = book_store_wide_find(part, pair->key, pair->move, pair->colour);
    if (games == STORE_SLOT_GAMES_MAX) {
        entry->games = uint16_t(games);
        entry->points = uint16_t(store_slot_points(at));
        store_slot_set_counts(at, STORE_SLOT_WIDE, 0);
    }
    entry->games = uint16_t(entry->games + 1);
    entry->points = uint16_t(entry->points + points);
    if (entry->games >= STORE_HALVE_GAMES) book_store_halve(part, pair->key);
}

// Counts one game of the pair in the part: in the slot of (key, move) on the
// key's chain, which begins at home, or in a new entry for the colour, added
// with its first game's counts; room is the part's book_store_room. The
// moves are compared first: the entries met on the way are mostly the other
// moves of the same position.
static void book_store_add(StorePart* part, const PlayedPair* pair, int home, int room) {
    uint64_t low = pair->key & STORE_SLOT_KEY_MASK;
    StoreSlot* slots = part->slots;
    StoreSlot* end = slots + part->slot_nb;
    StoreSlot* at = slots + home;
    for (Move at_move; (at_move = store_slot_move(at)) != NoMove;) {
        if (at_move == pair->move && (store_slot_low(at) & STORE_SLOT_KEY_MASK) == low) {
            book_store_count_pair(part, at, pair);
            return;
        }
        if (++at == end) at = slots;
    }
    if (part->count == 0) part->top = pair->key & ~STORE_SLOT_KEY_MASK;
    if (part->count >= room) {
        book_store_grow(part);
        at = &part->slots[book_store_free_slot(part, pair->key)];
    }
    part->count++;
    store_slot_set_low(at, low | uint64_t(1) << STORE_SLOT_KEY_BITS);
    at->word[2] = uint32_t(pair->move) | uint32_t(pair->colour == SIDE_WHITE) << 16 |
                  uint32_t(pair->result + 1) << 17;
}

// Fetches the start of the probe chain at home into the cache: the line of
// its first slot and the next one, since a slot may straddle the two and a
// chain of a few slots often runs into the second. Returns home. Inlined
// always: the compiler takes a function that only fetches for one without
// effects, and may drop the calls to it.
[[gnu::always_inline]] static inline int book_store_fetch(const StorePart* part, int home) {
    const StoreSlot* slot = &part->slots[home];
    __builtin_prefetch(slot);
    __builtin_prefetch(reinterpret_cast<const char*>(slot) + 64);
    return home;
}

// Counts the pairs, all of the part, in their order. The slots of the pairs
// a few places ahead are fetched meanwhile, so that their misses overlap;
// each pair's first slot is found once, when it is fetched, and kept for its
// count until the part grows.
static void book_store_count_pairs(StorePart* part, const PlayedPair* pairs, int count) {
    static_assert((STORE_PREFETCH_AHEAD & (STORE_PREFETCH_AHEAD - 1)) == 0, "a power of two");
    constexpr int ring_mask = STORE_PREFETCH_AHEAD - 1;
    int homes[STORE_PREFETCH_AHEAD];
    int slot_nb = part->slot_nb; // the homes' table
    int room = book_store_room(slot_nb);
    for (int j = 0; j < count && j < STORE_PREFETCH_AHEAD; j++)
        homes[j] = book_store_fetch(part, book_store_home(pairs[j].key, slot_nb));
    for (int j = 0; j < count; j++) {
        const PlayedPair* pair = &pairs[j];
        int home = homes[j & ring_mask];
        if (j + STORE_PREFETCH_AHEAD < count) {
            homes[j & ring_mask] = book_store_fetch(
                part, book_store_home(pairs[j + STORE_PREFETCH_AHEAD].key, slot_nb));
        }
        book_store_add(part, pair, home, room);
        if (part->slot_nb != slot_nb) {
            // The part grew: the homes kept are those of its old table.
            slot_nb = part->slot_nb;
            room = book_store_room(slot_nb);
            for (int k = j + 1; k < count && k <= j + STORE_PREFETCH_AHEAD; k++)
                homes[k & ring_mask] = book_store_home(pairs[k].key, slot_nb);
        }
    }
}

// The place of the part's queue for its pair at (below STORE_QUEUE_SIZE).
static PlayedPair* book_store_queue_place(int p, int at) {
    constexpr int rest = STORE_QUEUE_SIZE - STORE_RUN_IN_PLACE;
    if (at < STORE_RUN_IN_PLACE) return &store.queues[size_t(p) * STORE_RUN_IN_PLACE + size_t(at)];
    return &store.queues[size_t(STORE_PART_NB) * STORE_RUN_IN_PLACE + size_t(p) * rest +
                         size_t(at - STORE_RUN_IN_PLACE)];
}

// Counts the part's queued pairs in the order they were played.
static void book_store_drain(int p) {
    StorePart* part = &store.parts[p];
    int first = std::min(part->queued, STORE_RUN_IN_PLACE);
    book_store_count_pairs(part, book_store_queue_place(p, 0), first);
    book_store_count_pairs(part, book_store_queue_place(p, first), part->queued - first);
    part->queued = 0;
}

// Counts a run of the part's pairs after those queued: a run of at least
// STORE_RUN_IN_PLACE pairs is counted where it lies (after the queue), the
// others wait in the queue, which is counted whole once it holds limit pairs.
static void book_store_count_part(int p, const PlayedPair* pairs, int count, int limit) {
    StorePart* part = &store.parts[p];
    book_store_clean(part);
    if (count >= STORE_RUN_IN_PLACE) {
        book_store_drain(p);
        book_store_count_pairs(part, pairs, count);
        return;
    }
    for (int j = 0; j < count; j++) {
        if (part->queued >= limit) book_store_drain(p);
        *book_store_queue_place(p, part->queued++) = pairs[j];
    }
}

int book_store_part_nb() {
    return STORE_PART_NB;
}

void book_store_tally(const PlayedPair* pairs, size_t count, int* parts) {
    for (size_t i = 0; i < count; i++) parts[book_store_part_of(pairs[i].key)]++;
}

void book_store_place(const PlayedPair* pairs, size_t count, int* at, PlayedPair* out) {
    for (size_t i = 0; i < count; i++) out[at[book_store_part_of(pairs[i].key)]++] = pairs[i];
}

void book_store_deal(PairBatch* batch, const PlayedPair* pairs, size_t count) {
    pair_batch_deal(batch, pairs, count, STORE_PART_NB,
                    [](uint64_t key) { return book_store_part_of(key); });
}

// The bytes of a part's pairs in a batch fetched while the part before it
// in the share is counted: with several shares a part has a few dozen pairs
// in a chunk, dealt out on another thread, and the share goes from one
// part's pairs to the next one's in jumps that the processor does not
// foresee, so that it would wait for each part's first lines.
constexpr int STORE_RUN_FETCH_BYTES = 512;

// Inlined always: the compiler takes a function that only fetches for one
// without effects, and drops the calls to it.
[[gnu::always_inline]] static inline void book_store_fetch_run(const PlayedPair* begin,
                                                               const PlayedPair* end) {
    const char* from = reinterpret_cast<const char*>(begin);
    const char* to = std::min(reinterpret_cast<const char*>(end), from + STORE_RUN_FETCH_BYTES);
    for (; from < to; from += 64) __builtin_prefetch(from);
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
    int limit = shares == 1 ? STORE_RUN_IN_PLACE : STORE_QUEUE_SIZE;
    for (int p = share; p < STORE_PART_NB; p += shares) {
        if (p + shares < STORE_PART_NB)
            book_store_fetch_run(pairs + first[p + shares], pairs + first[p + shares + 1]);
        const PlayedPair* begin = pairs + first[p];
        const PlayedPair* end = pairs + first[p + 1];
        if (begin == end) continue;
        if (!whole) pair_batch_games(&begin, &end, first_game, last_game);
        book_store_count_part(p, begin, int(end - begin), limit);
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
// buckets: at most STORE_SORT_BITS, fewer for a part of fewer entries, so
// that each bucket holds a few, which a short insertion sort puts in order,
// and the buckets are not more work than the entries.
constexpr int STORE_SORT_BITS = 10;
constexpr int STORE_SORT_BUCKETS = 1 << STORE_SORT_BITS;
constexpr int STORE_SORT_BUCKET_ENTRIES = 4;

// Sorts the entries into the order of book_store_less and leaves them in
// sorted: by the bits of the key below the part's own (at most
// STORE_SORT_BITS) into buckets (one pass to count them, one to put every
// entry in its bucket), then each bucket on its own. The order is a total
// one, (key, move) being unique, so the result is the comparison's own.
static void book_store_sort_entries(const StoreEntry* entries, int count, StoreEntry* sorted,
                                    bool uniform_weights) {
    if (count == 0) return;
    int bits = 0;
    while (bits < STORE_SORT_BITS && (STORE_SORT_BUCKET_ENTRIES << bits) <= count) bits++;
    const int buckets = 1 << bits;
    const int shift = 64 - store.shared_bits - STORE_PART_BITS - bits;
    const uint64_t mask = uint64_t(buckets) - 1;
    int first[STORE_SORT_BUCKETS + 1];
    std::fill(first, first + buckets + 1, 0);
    for (int i = 0; i < count; i++) first[int((entries[i].key >> shift) & mask) + 1]++;
    for (int b = 0; b < buckets; b++) first[b + 1] += first[b];
    int at[STORE_SORT_BUCKETS];
    std::copy(first, first + buckets, at);
    for (int i = 0; i < count; i++) sorted[at[(entries[i].key >> shift) & mask]++] = entries[i];
    auto less = [uniform_weights](const StoreEntry& a, const StoreEntry& b) {
        return book_store_less(a, b, uniform_weights);
    };
    for (int b = 0; b < buckets; b++) {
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

static_assert(sizeof(StoreEntry) == BOOK_ENTRY_SIZE, "a store entry is a book entry's size");

// The room a thread keeps and sorts the parts' entries in, one part at a time.
struct StoreSpare {
    std::vector<const StoreSlot*> passing;
    std::vector<StoreEntry> entries;
    std::vector<StoreEntry> sorted;
};

// The slot's entry in full; a wide one's counts from its wide entry.
static StoreEntry book_store_unpack(StorePart* part, const StoreSlot* slot) {
    uint64_t key = part->top | (store_slot_low(slot) & STORE_SLOT_KEY_MASK);
    Move move = store_slot_move(slot);
    StoreEntry entry = {key, move, uint16_t(store_slot_games(slot)),
                        uint16_t(store_slot_points(slot)), int16_t(store_slot_colour(slot))};
    if (entry.games == STORE_SLOT_WIDE && move != NoMove) {
        const StoreEntry* wide = book_store_wide_find(part, key, move, 0);
        entry.games = wide->games;
        entry.points = wide->points;
    }
    return entry;
}

// Keeps the part's entries that pass the filter, sorts them and turns them
// into their file bytes at the start of its slots, while the slots are still
// in the cache: the entries kept are at most STORE_LOAD_NUM / STORE_LOAD_DEN
// of the slots, whose 12 bytes each give room for 16 bytes of a file entry.
static void book_store_keep_part(StorePart* part, const StoreFilter* filter, StoreSpare* spare,
                                 bool uniform_weights) {
    book_store_drain(int(part - store.parts));
    if (part->dirty) return; // never counted: no entries
    if (spare->passing.size() < size_t(part->slot_nb)) spare->passing.resize(size_t(part->slot_nb));
    // The slots with games enough for the filter first go to the front on
    // their games' bits alone, without a branch on them: a third of the slots
    // are empty (no games) and most others hold one game, at random. A wide
    // slot's games read above every narrow count, and so pass. Then the
    // filter in full, on the entries of those slots.
    // The games are the top bits of a slot's second word: a slot has at
    // least that many games when the word is at least the games put there.
    int least = std::min(std::max(filter->min_games, 1), STORE_SLOT_WIDE);
    const uint32_t least_word = uint32_t(least) << (STORE_SLOT_KEY_BITS - 32);
    const StoreSlot** passing = spare->passing.data();
    int used = 0;
    const StoreSlot* end = part->slots + part->slot_nb;
    for (const StoreSlot* slot = part->slots; slot < end; slot++) {
        passing[used] = slot;
        used += slot->word[1] >= least_word;
    }
    if (spare->entries.size() < size_t(used)) spare->entries.resize(size_t(used));
    StoreEntry* entries = spare->entries.data();
    int kept = 0;
    for (int i = 0; i < used; i++) {
        entries[kept] = book_store_unpack(part, passing[i]);
        if (book_store_keep(&entries[kept], filter)) kept++;
    }
    free(part->wide);
    part->wide = nullptr;
    part->count = kept;
    if (spare->sorted.size() < size_t(kept)) spare->sorted.resize(size_t(kept));
    book_store_sort_entries(entries, kept, spare->sorted.data(), uniform_weights);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(part->slots);
    for (int i = 0; i < kept; i++) {
        const StoreEntry* entry = &spare->sorted[size_t(i)];
        uint16_t weight = uint16_t(book_store_weight(entry, uniform_weights));
        BookEntry out = {entry->key, entry->move, weight, 0, 0};
        book_entry_to_bytes(&out, bytes + size_t(i) * BOOK_ENTRY_SIZE);
    }
}

static void book_store_write_part(BookWriter* writer, StorePart* part) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(part->slots);
    if (writer != nullptr && part->count > 0) book_writer_put_bytes(writer, bytes, part->count);
    store.count += part->count;
    part->count = 0;
}

// The most threads that copy the entries kept into the book's mapping: the
// system takes each new page of the file under locks of its own, and more
// threads than this mostly wait for each other there (BM_BookWrite, 98 MB:
// 50-80 ms on 4 threads, 60-210 ms on 8, 80-140 ms on 15).
constexpr int STORE_COPY_THREADS_MAX = 4;

// Keeps and sorts the parts not yet taken (next), one after the other, on
// the calling thread.
static void book_store_keep_parts(std::atomic<int>* next, const StoreFilter* filter,
                                  bool uniform_weights) {
    StoreSpare spare;
    for (int p = next->fetch_add(1); p < STORE_PART_NB; p = next->fetch_add(1)) {
        book_store_keep_part(&store.parts[p], filter, &spare, uniform_weights);
    }
}

// Parts copied into the book's room at a time by one thread, whose pages
// of the room it then lets go: the room's bytes are in the file, and mapped
// they would count in the program's memory, the whole book of them.
constexpr int STORE_COPY_RUN = 32;

// Copies the file bytes of the parts not yet taken (next, a run at a time) to
// their places in the book's room.
static void book_store_copy_parts(std::atomic<int>* next, const int64_t* first,
                                  unsigned char* room) {
    for (int run = next->fetch_add(STORE_COPY_RUN); run < STORE_PART_NB;
         run = next->fetch_add(STORE_COPY_RUN)) {
        int end = std::min(run + STORE_COPY_RUN, STORE_PART_NB);
        for (int p = run; p < end; p++) {
            const StorePart* part = &store.parts[p];
            memcpy(room + first[p] * BOOK_ENTRY_SIZE, part->slots,
                   size_t(part->count) * BOOK_ENTRY_SIZE);
        }
        platform_release_mapped(room + first[run] * BOOK_ENTRY_SIZE,
                                (first[end] - first[run]) * BOOK_ENTRY_SIZE);
    }
}

// The parts hold ascending ranges of keys: sorting each one sorts the store.
// With several threads the pool's workers and the caller's thread keep and
// sort the parts, each taking the next one in turn; the book then gets room
// for all the entries kept, mapped, and the same threads copy every part's
// bytes to its place there. Written through its stream, the book would go
// through one thread, and the system would take and clear the pages of the
// file one at a time under the file's lock: in a mapping each thread's pages
// are taken side by side. Where the book cannot be mapped, the parts are
// written through the stream one after the other.
void book_store_save(const StoreFilter* filter, BookWriter* writer, bool uniform_weights,
                     int threads) {
    store.count = 0;
    if (threads <= 1) {
        StoreSpare spare;
        for (StorePart& part : store.parts) {
            book_store_keep_part(&part, filter, &spare, uniform_weights);
            book_store_write_part(writer, &part);
        }
        return;
    }
    std::atomic<int> next{0};
    make_pool_run(threads, [&](int) { book_store_keep_parts(&next, filter, uniform_weights); });
    book_store_keep_parts(&next, filter, uniform_weights);
    make_pool_wait();
    std::vector<int64_t> first(STORE_PART_NB + 1, 0);
    for (int p = 0; p < STORE_PART_NB; p++)
        first[size_t(p) + 1] = first[size_t(p)] + store.parts[p].count;
    int64_t total = first[STORE_PART_NB];
    unsigned char* room = writer != nullptr && total > 0 ? book_writer_map(writer, total) : nullptr;
    if (room != nullptr) {
        next = 0;
        int copiers = std::min(threads, STORE_COPY_THREADS_MAX) - 1;
        make_pool_run(copiers, [&](int) { book_store_copy_parts(&next, first.data(), room); });
        book_store_copy_parts(&next, first.data(), room);
        make_pool_wait();
        book_writer_unmap(writer);
        writer = nullptr; // every part is in the book: the loop below only counts them
    }
    for (StorePart& part : store.parts) book_store_write_part(writer, &part);
}

int book_store_count() {
    return store.count;
}

void book_store_free(bool keep_mapping) {
    if (store.queues == nullptr) {
        // Freed already: only the kept arena may be left.
        if (!keep_mapping && store.kept != nullptr) {
            platform_unmap_zeroed(store.kept, store.kept_bytes);
            store.kept = nullptr;
            store.kept_bytes = 0;
        }
        return;
    }
    free(store.queues);
    for (StorePart& part : store.parts) {
        if (part.own_slots) free(part.slots);
        free(part.wide);
    }
    StoreSlot* arena = store.arena.load(std::memory_order_relaxed);
    if (arena != nullptr && keep_mapping) {
        store.kept = arena;
        store.kept_bytes = store.arena_bytes;
    } else if (arena != nullptr) {
        platform_unmap_zeroed(arena, store.arena_bytes);
    }
    store.queues = nullptr;
    store.arena.store(nullptr, std::memory_order_relaxed);
    store.arena_bytes = 0;
    for (StorePart& part : store.parts) part = {};
}

void book_store_release(int index, int count) {
    StoreSlot* arena = store.arena.load(std::memory_order_relaxed);
    if (arena == nullptr || count < 1) return;
    size_t piece = store.arena_bytes / size_t(count);
    size_t begin = piece * size_t(index);
    size_t end = index == count - 1 ? store.arena_bytes : begin + piece;
    platform_release_zeroed(reinterpret_cast<unsigned char*>(arena) + begin, end - begin);
}

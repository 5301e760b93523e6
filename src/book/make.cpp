#include "book/make.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "book/book.h"
#include "chess/board.h"
#include "chess/fen.h"
#include "chess/move.h"
#include "chess/movegen.h"
#include "foundation/util.h"
#include "notation/pgn.h"
#include "notation/san.h"

// A pair that reaches this many games halves every count of its position.
constexpr int STORE_HALVE_GAMES = 16384;
// The largest capacity whose index (two int slots per entry) an int can address.
constexpr int STORE_CAPACITY_MAX = 1 << 29;

struct MakeSettings {
    const char* pgn_path;
    const char* book_path;
    int ply_limit;
    int min_games;
    double min_score_fraction;
    bool drop_black_moves;
    bool drop_white_moves;
    bool uniform_weights;
};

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

struct PlayedPair {
    uint64_t key; // position before the move
    Move move;
    int8_t colour; // side that played the move
    int8_t result; // +1 win, 0 draw, -1 loss for that side
};

struct StorePart {
    StoreEntry* slots; // slot_nb slots (a power of two)
    int slot_nb;
    int count;  // entries in use, at most three quarters of the slots
    int queued; // pairs waiting in the part's queue
};

struct BookStore {
    StorePart parts[STORE_PART_NB];
    PlayedPair* queues; // STORE_QUEUE_SIZE per part
    int count;          // entries of all parts
};

static MakeSettings settings;
static BookStore store;

static int book_store_part_of(uint64_t key) {
    return int(key >> (64 - STORE_PART_BITS));
}

static void book_store_init() {
    store.count = 0;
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

// Counts one more entry in the whole store. The progress lines tell the size
// of one table of all the entries that doubles when full (16 bytes per entry
// and two 4-byte slots), so that they read the same however the store is kept.
static void book_store_count_entry() {
    int count = store.count;
    if (count >= STORE_CAPACITY_MAX) {
        my_fatal_error("book_store_grow(): too many entries (%d)\n", count);
    }
    if (count >= 32768 && (count & (count - 1)) == 0) {
        printf("allocating %gMB ...\n", double(count) * 2 * 24 / 1048576.0);
    }
    store.count = count + 1;
}

// The entry of (key, move) in the part, added for the colour when new.
static StoreEntry* book_store_find(StorePart* part, uint64_t key, Move move, int colour) {
    int mask = part->slot_nb - 1;
    int slot = int(uint32_t(key) & uint32_t(mask));
    for (; part->slots[slot].move != NoMove; slot = (slot + 1) & mask) {
        StoreEntry* entry = &part->slots[slot];
        if (entry->key == key && entry->move == move) return entry;
    }
    book_store_count_entry();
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

static void book_store_drain_all() {
    for (int p = 0; p < STORE_PART_NB; p++) book_store_drain(p);
}

static void book_store_add(const PlayedPair* pair) {
    int p = book_store_part_of(pair->key);
    StorePart* part = &store.parts[p];
    if (part->queued == STORE_QUEUE_SIZE) book_store_drain(p);
    store.queues[size_t(p) * STORE_QUEUE_SIZE + size_t(part->queued++)] = *pair;
}

// True when the FEN text is the standard start position (its counters aside),
// so that a game with such a tag is replayed like any other.
static bool fen_is_start(const char* fen) {
    const char* start = FEN_START;
    int fields = 0;
    while (fields < 4) {
        while (*fen == ' ') fen++;
        while (*start == ' ') start++;
        while (*start != ' ' && *start != '\0') {
            if (*fen++ != *start++) return false;
        }
        if (*fen != ' ' && *fen != '\0') return false;
        fields++;
    }
    return true;
}

static void book_insert(const char* path) {
    Board start;
    board_set_start(&start);
    PgnReader* reader = static_cast<PgnReader*>(my_malloc(sizeof(PgnReader)));
    pgn_open(reader, path);
    int game_count = 0;
    int skipped_count = 0;
    char text[256];

    while (pgn_next_game(reader)) {
        if (reader->fen_tag[0] != '\0' && !fen_is_start(reader->fen_tag)) {
            // The game starts from another position: its moves cannot be
            // replayed from the start, so it is read to its end and left out.
            while (pgn_next_move(reader, text, sizeof text)) {
            }
            skipped_count++;
        } else {
            Board board = start;
            int result = 0;
            if (strcmp(reader->result_tag, "1-0") == 0) result = +1;
            if (strcmp(reader->result_tag, "0-1") == 0) result = -1;
            int ply = 0;
            while (pgn_next_move(reader, text, sizeof text)) {
                if (ply >= settings.ply_limit) continue;
                Move move = move_from_text(text, &board);
                if (move == NoMove || !move_legal_on(move, &board)) {
                    my_fatal_error("book_insert(): illegal move \"%s\" at line %d, column %d\n",
                                   text, reader->last_move_line, reader->last_move_column);
                }
                PlayedPair pair = {board.key, move, int8_t(board.side_to_move), int8_t(result)};
                book_store_add(&pair);
                move_play(&board, move);
                ply++;
                result = -result;
            }
        }
        game_count++;
        if (game_count % 10000 == 0) {
            book_store_drain_all();
            printf("%d games ...\n", game_count);
        }
    }
    book_store_drain_all();

    pgn_close(reader);
    free(reader);
    printf("%d game%s.\n", game_count, game_count > 1 ? "s" : "");
    if (skipped_count > 0) {
        printf("%d game%s skipped (FEN tag).\n", skipped_count, skipped_count > 1 ? "s" : "");
    }
    printf("%d entries.\n", store.count);
}

static bool book_store_keep(const StoreEntry* entry) {
    if (entry->games < settings.min_games) return false;
    if (entry->points == 0) return false;
    if (double(entry->points) / double(entry->games) * 0.5 < settings.min_score_fraction) {
        return false;
    }
    if (settings.drop_white_moves && entry->colour == SIDE_WHITE) return false;
    if (settings.drop_black_moves && entry->colour == SIDE_BLACK) return false;
    return true;
}

// Moves the kept entries of every part to the front of its slots; the parts
// are not looked up afterwards.
static void book_store_filter() {
    store.count = 0;
    for (StorePart& part : store.parts) {
        int kept = 0;
        for (int slot = 0; slot < part.slot_nb; slot++) {
            const StoreEntry* entry = &part.slots[slot];
            if (entry->move != NoMove && book_store_keep(entry)) part.slots[kept++] = *entry;
        }
        part.count = kept;
        store.count += kept;
    }
    printf("%d entries.\n", store.count);
}

static int book_store_weight(const StoreEntry* entry) {
    return settings.uniform_weights ? 1 : entry->points;
}

// Key ascending, then weight descending. Entries that tie on both come out by
// move, so that the same games always give the same bytes.
static bool book_store_less(const StoreEntry& a, const StoreEntry& b) {
    if (a.key != b.key) return a.key < b.key;
    int weight_a = book_store_weight(&a), weight_b = book_store_weight(&b);
    if (weight_a != weight_b) return weight_a > weight_b;
    return a.move < b.move;
}

// The parts hold ascending ranges of keys: sorting each one sorts the store.
static void book_store_sort() {
    for (StorePart& part : store.parts) {
        std::sort(part.slots, part.slots + part.count,
                  [](const StoreEntry& a, const StoreEntry& b) { return book_store_less(a, b); });
    }
}

static void book_save(const char* path) {
    BookWriter writer;
    if (!book_writer_open(&writer, path)) {
        my_fatal_error("book_save(): can't open file \"%s\" for writing: %s\n", path,
                       strerror(errno));
    }
    for (const StorePart& part : store.parts) {
        for (int i = 0; i < part.count; i++) {
            const StoreEntry* entry = &part.slots[i];
            BookEntry out = {entry->key, entry->move, uint16_t(book_store_weight(entry)), 0, 0};
            book_writer_put(&writer, &out);
        }
    }
    book_writer_finish(&writer);
}

static void book_make_arguments(int argc, char* argv[]) {
    settings = {"book.pgn", "book.bin", 1024, 3, 0.0, false, false, false};
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (strcmp(arg, "make-book") == 0) continue;
        if (strcmp(arg, "-only-white") == 0) {
            settings.drop_black_moves = true;
            settings.drop_white_moves = false;
            continue;
        }
        if (strcmp(arg, "-only-black") == 0) {
            settings.drop_white_moves = true;
            settings.drop_black_moves = false;
            continue;
        }
        if (strcmp(arg, "-uniform") == 0) {
            settings.uniform_weights = true;
            continue;
        }
        bool known = strcmp(arg, "-pgn") == 0 || strcmp(arg, "-bin") == 0 ||
                     strcmp(arg, "-max-ply") == 0 || strcmp(arg, "-min-game") == 0 ||
                     strcmp(arg, "-min-score") == 0;
        if (!known) my_fatal_error("book_make(): unknown option \"%s\"\n", arg);
        if (i + 1 >= argc) my_fatal_error("book_make(): missing argument\n");
        const char* value = argv[++i];
        if (strcmp(arg, "-pgn") == 0) settings.pgn_path = value;
        if (strcmp(arg, "-bin") == 0) settings.book_path = value;
        if (strcmp(arg, "-max-ply") == 0) settings.ply_limit = my_parse_int(value);
        if (strcmp(arg, "-min-game") == 0) settings.min_games = my_parse_int(value);
        if (strcmp(arg, "-min-score") == 0)
            settings.min_score_fraction = strtod(value, nullptr) / 100.0;
    }
}

void book_make(int argc, char* argv[]) {
    book_make_arguments(argc, argv);

    book_store_init();
    printf("inserting games ...\n");
    book_insert(settings.pgn_path);
    free(store.queues);
    store.queues = nullptr;

    printf("filtering entries ...\n");
    book_store_filter();

    printf("sorting entries ...\n");
    book_store_sort();

    printf("saving entries ...\n");
    book_save(settings.book_path);

    for (StorePart& part : store.parts) free(part.slots);
    store = {};
    printf("all done!\n");
}

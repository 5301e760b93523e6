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
#include "foundation/args.h"
#include "foundation/platform.h"
#include "foundation/progress.h"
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
    uint16_t move;
    uint16_t games;
    uint16_t points;
    int16_t colour;
};

struct BookStore {
    StoreEntry* entries;
    int* index; // 2 x capacity slots: entry numbers, -1 for empty
    int capacity;
    int mask;
    int count;
};

// Moves replayed and checked but not yet counted. The store is far larger
// than the cache and each lookup needs a slot and then the entry it names;
// counting a batch at once lets the memory of all its lookups be fetched
// together instead of one miss after the other.
constexpr int BATCH_SIZE = 256;

struct InsertBatch {
    int count;
    uint64_t keys[BATCH_SIZE]; // position before the move
    Move moves[BATCH_SIZE];
    int8_t colours[BATCH_SIZE]; // side that played the move
    int8_t results[BATCH_SIZE]; // +1 win, 0 draw, -1 loss for that side
};

static MakeSettings settings;
static BookStore store;
static volatile uint64_t store_warm_sink; // keeps the loads of book_store_warm

static void book_store_init() {
    store.capacity = 1;
    store.mask = 1;
    store.count = 0;
    store.entries = static_cast<StoreEntry*>(my_malloc(sizeof(StoreEntry)));
    store.index = static_cast<int*>(my_malloc(2 * sizeof(int)));
    store.index[0] = -1;
    store.index[1] = -1;
}

// The first empty slot on the probe chain of the key.
static int book_store_free_slot(uint64_t key) {
    int slot = int(uint32_t(key) & uint32_t(store.mask));
    while (store.index[slot] != -1) slot = (slot + 1) & store.mask;
    return slot;
}

static void book_store_grow() {
    if (store.capacity >= STORE_CAPACITY_MAX) {
        my_fatal_error("book_store_grow(): too many entries (%d)\n", store.count);
    }
    store.capacity *= 2;
    store.mask = 2 * store.capacity - 1;
    size_t bytes = size_t(store.capacity) * (sizeof(StoreEntry) + 2 * sizeof(int));
    if (bytes >= 1048576) printf("allocating %gMB ...\n", double(bytes) / 1048576.0);

    store.entries = static_cast<StoreEntry*>(
        my_realloc(store.entries, size_t(store.capacity) * sizeof(StoreEntry)));
    // The index is rebuilt from the entries, so its old contents need no copy.
    free(store.index);
    store.index = static_cast<int*>(my_malloc(size_t(store.capacity) * 2 * sizeof(int)));
    for (int slot = 0; slot <= store.mask; slot++) store.index[slot] = -1;
    for (int i = 0; i < store.count; i++) {
        store.index[book_store_free_slot(store.entries[i].key)] = i;
    }
}

// The number of the entry of (key, move), added for the colour when new.
static int book_store_find(uint64_t key, Move move, int colour) {
    int slot = int(uint32_t(key) & uint32_t(store.mask));
    for (int i; (i = store.index[slot]) != -1; slot = (slot + 1) & store.mask) {
        if (store.entries[i].key == key && store.entries[i].move == move) return i;
    }
    if (store.count == store.capacity) {
        book_store_grow();
        slot = book_store_free_slot(key);
    }
    int i = store.count++;
    store.entries[i] = {key, move, 0, 0, int16_t(colour)};
    store.index[slot] = i;
    return i;
}

// Halves, rounding up, the counts of every entry of the position; they all
// lie on the key's probe chain before its first empty slot.
static void book_store_halve(uint64_t key) {
    int slot = int(uint32_t(key) & uint32_t(store.mask));
    for (int i; (i = store.index[slot]) != -1; slot = (slot + 1) & store.mask) {
        StoreEntry* entry = &store.entries[i];
        if (entry->key != key) continue;
        entry->games = uint16_t((entry->games + 1) / 2);
        entry->points = uint16_t((entry->points + 1) / 2);
    }
}

// Reads the home slot of every pair of the batch, then the entry each one
// names: independent loads that the processor overlaps, so that the lookups
// that follow find their memory in the cache. Only a speed-up: the counting
// does not rely on what was read here.
static void book_store_warm(const InsertBatch* batch) {
    int first[BATCH_SIZE];
    for (int j = 0; j < batch->count; j++) {
        first[j] = store.index[uint32_t(batch->keys[j]) & uint32_t(store.mask)];
    }
    uint64_t sum = 0;
    for (int j = 0; j < batch->count; j++) {
        if (first[j] >= 0) sum += store.entries[first[j]].key;
    }
    store_warm_sink = sum;
}

// Counts the batch's pairs in the order they were played.
static void book_store_add_batch(InsertBatch* batch) {
    book_store_warm(batch);
    for (int j = 0; j < batch->count; j++) {
        // The find may grow the store and move its entries: index after it.
        int i = book_store_find(batch->keys[j], batch->moves[j], batch->colours[j]);
        StoreEntry* entry = &store.entries[i];
        entry->games = uint16_t(entry->games + 1);
        entry->points = uint16_t(entry->points + batch->results[j] + 1);
        if (entry->games >= STORE_HALVE_GAMES) book_store_halve(batch->keys[j]);
    }
    batch->count = 0;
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
    InsertBatch* batch = static_cast<InsertBatch*>(my_malloc(sizeof(InsertBatch)));
    batch->count = 0;
    pgn_open(reader, path);
    int game_count = 0;
    int skipped_count = 0;
    char text[256];
    Progress progress;
    progress_begin(&progress, "game", platform_file_size(reader->file));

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
                if (batch->count == BATCH_SIZE) book_store_add_batch(batch);
                int j = batch->count++;
                batch->keys[j] = board.key;
                batch->moves[j] = move;
                batch->colours[j] = int8_t(board.side_to_move);
                batch->results[j] = int8_t(result);
                move_play(&board, move);
                ply++;
                result = -result;
            }
            book_store_add_batch(batch);
        }
        game_count++;
        if (game_count % 10000 == 0) {
            progress_hide(&progress);
            printf("%d games ...\n", game_count);
        }
        if (progress_due(&progress)) progress_update(&progress, ftell(reader->file), game_count);
    }
    progress_end(&progress);

    pgn_close(reader);
    free(reader);
    free(batch);
    printf("%d game%s.\n", game_count, game_count > 1 ? "s" : "");
    if (skipped_count > 0) {
        printf("%d game%s skipped (FEN tag).\n", skipped_count, skipped_count > 1 ? "s" : "");
    }
    printf("%d entries.\n", store.count);
}

static bool book_store_keep(int i) {
    const StoreEntry* entry = &store.entries[i];
    if (entry->games < settings.min_games) return false;
    if (entry->points == 0) return false;
    if (double(entry->points) / double(entry->games) * 0.5 < settings.min_score_fraction) {
        return false;
    }
    if (settings.drop_white_moves && entry->colour == SIDE_WHITE) return false;
    if (settings.drop_black_moves && entry->colour == SIDE_BLACK) return false;
    return true;
}

static void book_store_filter() {
    int kept = 0;
    for (int i = 0; i < store.count; i++) {
        if (book_store_keep(i)) store.entries[kept++] = store.entries[i];
    }
    store.count = kept;
    printf("%d entries.\n", store.count);
}

static int book_store_weight(const StoreEntry* entry) {
    return settings.uniform_weights ? 1 : entry->points;
}

// Key ascending, then weight descending. Entries that tie on both come out by
// move, so that the same games always give the same bytes.
static int book_store_compare(const StoreEntry* a, const StoreEntry* b) {
    if (a->key != b->key) return a->key < b->key ? -1 : +1;
    int weight = book_store_weight(b) - book_store_weight(a);
    if (weight != 0) return weight;
    return int(a->move) - int(b->move);
}

static bool book_store_less(const StoreEntry& a, const StoreEntry& b) {
    return book_store_compare(&a, &b) < 0;
}

// Sorts a run of entries whose keys agree above bit shift + 8 with
// book_store_compare. Its first criterion is the key, so the run is dealt, in
// place, into 256 buckets by the key's next 8 bits, and each bucket is sorted
// the same way down to the given depth; the comparison sort then works on
// short runs that fit in the cache. The result is the comparison's own order.
static void book_store_sort_run(StoreEntry* entries, int count, int shift, int depth) {
    if (depth == 0 || count < 64) {
        std::sort(entries, entries + count, book_store_less);
        return;
    }
    int first[257] = {};
    int next[256];
    for (int i = 0; i < count; i++) first[int(entries[i].key >> shift) & 255]++;
    for (int b = 0, sum = 0; b <= 256; b++) {
        int size = b < 256 ? first[b] : 0;
        first[b] = sum;
        if (b < 256) next[b] = sum;
        sum += size;
    }
    // Each entry not yet in its bucket is swapped into the next free place of
    // its own bucket until the place being filled gets one that belongs there.
    for (int b = 0; b < 256; b++) {
        while (next[b] < first[b + 1]) {
            StoreEntry entry = entries[next[b]];
            for (int t = int(entry.key >> shift) & 255; t != b; t = int(entry.key >> shift) & 255) {
                std::swap(entry, entries[next[t]++]);
            }
            entries[next[b]++] = entry;
        }
    }
    for (int b = 0; b < 256; b++) {
        book_store_sort_run(entries + first[b], first[b + 1] - first[b], shift - 8, depth - 1);
    }
}

static void book_save(const char* path) {
    BookWriter writer;
    if (!book_writer_open(&writer, path)) {
        my_fatal_error("book_save(): can't open file \"%s\" for writing: %s\n", path,
                       strerror(errno));
    }
    for (int i = 0; i < store.count; i++) {
        const StoreEntry* entry = &store.entries[i];
        BookEntry out = {entry->key, entry->move, uint16_t(book_store_weight(entry)), 0, 0};
        book_writer_put(&writer, &out);
    }
    book_writer_finish(&writer);
}

enum MakeOption {
    MAKE_PGN,
    MAKE_BIN,
    MAKE_MAX_PLY,
    MAKE_MIN_GAME,
    MAKE_MIN_SCORE,
    MAKE_ONLY_WHITE,
    MAKE_ONLY_BLACK,
    MAKE_UNIFORM,
    MAKE_OPTION_NB
};

static const ArgOption book_make_options[MAKE_OPTION_NB] = {
    {"-pgn", ARG_TEXT, "FILE", "games to read (default book.pgn)"},
    {"-bin", ARG_TEXT, "FILE", "book to write (default book.bin)"},
    {"-max-ply", ARG_INTEGER, "N", "read moves up to this ply of each game (default 1024)"},
    {"-min-game", ARG_INTEGER, "N", "keep moves played at least this often (default 3)"},
    {"-min-score", ARG_REAL, "P", "keep moves scoring at least P percent (default 0)"},
    {"-only-white", ARG_FLAG, nullptr, "keep only White's moves"},
    {"-only-black", ARG_FLAG, nullptr, "keep only Black's moves"},
    {"-uniform", ARG_FLAG, nullptr, "give every kept move the same weight"},
};

const ArgMode book_make_arg_mode = {
    .word = "make-book",
    .operand = nullptr,
    .summary = "build an opening book from a PGN file",
    .options = book_make_options,
    .option_nb = MAKE_OPTION_NB,
    .program_options = false,
    .modes = nullptr,
};

static void book_make_arguments(int argc, char* argv[]) {
    settings = {"book.pgn", "book.bin", 1024, 3, 0.0, false, false, false};
    ArgReader reader;
    args_begin(&reader, &book_make_arg_mode, argc, argv);
    ArgItem item;
    while (args_next(&reader, &item)) {
        switch (item.index) {
        case MAKE_PGN: settings.pgn_path = item.text; break;
        case MAKE_BIN: settings.book_path = item.text; break;
        case MAKE_MAX_PLY: settings.ply_limit = item.integer; break;
        case MAKE_MIN_GAME: settings.min_games = item.integer; break;
        case MAKE_MIN_SCORE: settings.min_score_fraction = item.real / 100.0; break;
        case MAKE_ONLY_WHITE:
            settings.drop_black_moves = true;
            settings.drop_white_moves = false;
            break;
        case MAKE_ONLY_BLACK:
            settings.drop_white_moves = true;
            settings.drop_black_moves = false;
            break;
        case MAKE_UNIFORM: settings.uniform_weights = true; break;
        default: break;
        }
    }
}

void book_make(int argc, char* argv[]) {
    book_make_arguments(argc, argv);

    book_store_init();
    printf("inserting games ...\n");
    book_insert(settings.pgn_path);
    // Only insertion looks pairs up: the index's memory is given back.
    free(store.index);
    store.index = nullptr;

    printf("filtering entries ...\n");
    book_store_filter();

    printf("sorting entries ...\n");
    book_store_sort_run(store.entries, store.count, 56, 2);

    printf("saving entries ...\n");
    book_save(settings.book_path);

    free(store.entries);
    store = {};
    printf("all done!\n");
}

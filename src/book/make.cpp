#include "book/make.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "book/book.h"
#include "book/make_filter.h"
#include "book/make_insert.h"
#include "book/make_pool.h"
#include "book/make_spill.h"
#include "book/make_store.h"
#include "foundation/args.h"
#include "foundation/platform.h"
#include "foundation/util.h"

// The most game files of one run.
constexpr int MAKE_PGN_MAX = 256;
// The most threads of one run: far more than the cores of any machine it
// meets, and few enough that their chunks stay small.
constexpr int MAKE_THREADS_MAX = 256;

struct MakeSettings {
    const char* pgn_paths[MAKE_PGN_MAX];
    int pgn_nb;
    const char* book_path;
    int ply_limit;
    int min_games;
    double min_score_fraction;
    bool drop_black_moves;
    bool drop_white_moves;
    bool uniform_weights;
    bool skip_bad;
    int threads;
    int memory_mb; // 0: no limit
    MakeFilters filters;
};

static MakeSettings settings;
static SpillFiles* spill; // the pairs on disk, under -memory

static void book_save_open_failed(const char* path, int error) {
    my_fatal_error("book_save(): can't open file \"%s\" for writing: %s\n", path, strerror(error));
}

// Opens the new book; false, with errno set, when it cannot be created. A
// book has millions of 16-byte entries: a large stream buffer makes them few
// large writes.
static bool book_save_try_open(BookWriter* writer, const char* path) {
    if (!book_writer_open(writer, path)) return false;
    static char stream_buffer[1 << 20];
    setvbuf(writer->file, stream_buffer, _IOFBF, sizeof stream_buffer);
    return true;
}

// Opens the new book; failing to create it is fatal.
static void book_save_open(BookWriter* writer, const char* path) {
    if (!book_save_try_open(writer, path)) book_save_open_failed(path, errno);
}

// Puts the new book in the old one's place, frees the store and ends the
// pool. When the old book's last reference goes, the file system frees its
// blocks and cached pages, which takes about as long as writing a good part
// of it: the old book is held open over the rename and let go by one worker
// while the other workers and the main thread give the store's pages back,
// each a piece of them (on one thread the worker and the main thread halve
// them). Each worker ends once nothing is left for it, so that the threads'
// ends overlap the last pieces rather than follow them.
static void book_save_finish(BookWriter* writer) {
    int old = platform_hold_file(settings.book_path);
    book_writer_finish(writer);
    int pieces = make_pool_workers() + 1;
    make_pool_run(pieces, [old, pieces](int task) {
        if (task > 0) {
            book_store_release(task - 1, pieces);
        } else if (old >= 0) {
            platform_close(old);
        }
    });
    book_store_release(pieces - 1, pieces);
    make_pool_stop();
    book_store_free(false);
}

// The largest block the allocator takes from its heaps when the store counts
// in memory on several threads: the chunks' buffers, some MB each and a
// game's text at the limit, all fit, and the ring's workers then free them
// at the end of the counting without unmapping them one after the other
// (about a tenth of the run at 8 threads and more). Larger blocks are mapped
// on their own; the allocator takes no larger limit than this one. Freed
// room inside the heaps stays the process's, about 10 MB more at the peak
// on 15 threads: under -memory that would pass the limit, and on one thread
// nothing is freed side by side, so both keep blocks of their own.
constexpr size_t MAKE_HEAP_BLOCK_BYTES = size_t(32) << 20;
// The room each worker's heap starts with, for the same runs: a worker's
// chunks take a few MB, which grown a few pages at a time cost about 1,300
// changes of the memory map a run on 15 threads, each holding up the
// threads that take new pages meanwhile. The ring's end brings the
// allocator's own pad back before the chunks are freed, so that the heaps
// give that room back side by side there, not one by one at the exit.
constexpr size_t MAKE_HEAP_PAD_BYTES = size_t(4) << 20;

static int book_make_default_threads() {
    int cores = int(std::thread::hardware_concurrency());
    if (cores < 1) return 1;
    return cores < MAKE_THREADS_MAX ? cores : MAKE_THREADS_MAX;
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
    MAKE_SKIP_BAD,
    MAKE_THREADS,
    MAKE_MEMORY,
    MAKE_MIN_RATING,
    MAKE_MIN_TC,
    MAKE_AFTER,
    MAKE_BEFORE,
    MAKE_PLAYER,
    MAKE_OPTION_NB
};

static const ArgOption book_make_options[MAKE_OPTION_NB] = {
    {"-pgn", ARG_TEXT, "FILE",
     "games to read (default book.pgn); repeatable; - reads standard input; gzip and zstd "
     "files are read as they are"},
    {"-bin", ARG_TEXT, "FILE", "book to write (default book.bin)"},
    {"-max-ply", ARG_INTEGER, "N", "read moves up to this ply of each game (default 1024)", 1,
     ARGS_INT_MAX},
    {"-min-game", ARG_INTEGER, "N", "keep moves played at least this often (default 3)", 0,
     ARGS_INT_MAX},
    {"-min-score", ARG_REAL, "P", "keep moves scoring at least P percent (default 0)", 0, 100},
    {"-only-white", ARG_FLAG, nullptr, "keep only White's moves"},
    {"-only-black", ARG_FLAG, nullptr, "keep only Black's moves"},
    {"-uniform", ARG_FLAG, nullptr, "give every kept move the same weight"},
    {"-skip-bad", ARG_FLAG, nullptr,
     "skip a game with an illegal move or a PGN error, with a warning"},
    {"-threads", ARG_INTEGER, "N", "read and replay games on N threads (default: the cores)", 1,
     MAKE_THREADS_MAX},
    {"-memory", ARG_INTEGER, "MB", "count the pairs on disk, in parts of about this size", 1,
     ARGS_INT_MAX},
    {"-min-rating", ARG_INTEGER, "N",
     "keep only games whose WhiteElo and BlackElo are both at least N", 0, ARGS_INT_MAX},
    {"-min-tc", ARG_INTEGER, "S",
     "keep only games whose TimeControl lasts S seconds or more (base + 40 x increment)", 0,
     ARGS_INT_MAX},
    {"-after", ARG_TEXT, "YYYY.MM.DD",
     "keep only games of this date or later (UTCDate, else Date)"},
    {"-before", ARG_TEXT, "YYYY.MM.DD", "keep only games of this date or earlier"},
    {"-player", ARG_TEXT, "NAME", "keep only NAME's moves, in NAME's games; repeatable"},
};

const ArgMode book_make_arg_mode = {
    .word = "make-book",
    .operand = nullptr,
    .summary = "build an opening book from PGN files",
    .options = book_make_options,
    .option_nb = MAKE_OPTION_NB,
    .program_options = false,
    .modes = nullptr,
};

// Reads one filter option into the settings' filters.
static void book_make_filter_option(const ArgItem& item) {
    MakeFilters* filters = &settings.filters;
    switch (item.index) {
    case MAKE_MIN_RATING:
    case MAKE_MIN_TC:
        if (item.index == MAKE_MIN_RATING) {
            filters->on[FILTER_MIN_RATING] = true;
            filters->min_rating = item.integer;
        } else {
            filters->on[FILTER_MIN_TC] = true;
            filters->min_seconds = item.integer;
        }
        break;
    case MAKE_AFTER:
    case MAKE_BEFORE: {
        int kind = item.index == MAKE_AFTER ? FILTER_AFTER : FILTER_BEFORE;
        int* date = kind == FILTER_AFTER ? &filters->after : &filters->before;
        if (!filter_parse_date(item.text, date)) {
            args_fail(&book_make_arg_mode, "option \"%s\" takes a date YYYY.MM.DD, not \"%s\"",
                      item.written, item.text);
        }
        filters->on[kind] = true;
        break;
    }
    case MAKE_PLAYER:
        if (filters->player_nb == FILTER_PLAYER_MAX) {
            args_fail(&book_make_arg_mode, "more than %d players", FILTER_PLAYER_MAX);
        }
        if (item.text[strspn(item.text, " \t")] == '\0') {
            args_fail(&book_make_arg_mode, "option \"%s\" takes a name, not \"%s\"", item.written,
                      item.text);
        }
        filters->players[filters->player_nb++] = item.text;
        filters->on[FILTER_PLAYER] = true;
        break;
    default: break;
    }
}

static void book_make_arguments(int argc, char* argv[]) {
    settings = {};
    settings.book_path = "book.bin";
    settings.ply_limit = 1024;
    settings.min_games = 3;
    settings.threads = book_make_default_threads();
    filter_init(&settings.filters);
    ArgReader reader;
    args_begin(&reader, &book_make_arg_mode, argc, argv);
    ArgItem item;
    while (args_next(&reader, &item)) {
        switch (item.index) {
        case MAKE_PGN:
            if (settings.pgn_nb == MAKE_PGN_MAX) {
                args_fail(&book_make_arg_mode, "more than %d game files", MAKE_PGN_MAX);
            }
            settings.pgn_paths[settings.pgn_nb++] = item.text;
            break;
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
        case MAKE_SKIP_BAD: settings.skip_bad = true; break;
        case MAKE_THREADS: settings.threads = item.integer; break;
        case MAKE_MEMORY: settings.memory_mb = item.integer; break;
        case MAKE_MIN_RATING:
        case MAKE_MIN_TC:
        case MAKE_AFTER:
        case MAKE_BEFORE:
        case MAKE_PLAYER: book_make_filter_option(item); break;
        default: break;
        }
    }
    if (settings.drop_black_moves) settings.filters.sides = FILTER_SIDE_WHITE;
    if (settings.drop_white_moves) settings.filters.sides = FILTER_SIDE_BLACK;
    if (settings.pgn_nb == 0) settings.pgn_paths[settings.pgn_nb++] = "book.pgn";
}

static StoreFilter book_make_filter() {
    return {settings.min_games, settings.min_score_fraction, settings.drop_black_moves,
            settings.drop_white_moves};
}

// An empty book would replace a good one and then be refused by the adapter:
// a run that keeps nothing fails and leaves the old file.
static void book_make_check_kept(int64_t kept) {
    if (kept > 0) return;
    my_fatal_error("book_make(): no entry to save, \"%s\" is not written\n", settings.book_path);
}

// Under -memory: every range of keys of the pairs on disk is counted,
// filtered and sorted on its own and its entries written to the new book in
// key order; the phases are told once all ranges are done.
static void book_make_from_disk() {
    BookWriter writer;
    book_save_open(&writer, settings.book_path);
    SpillCount count = {settings.book_path, settings.memory_mb, settings.threads,
                        book_make_filter(), settings.uniform_weights};
    SpillTotals disk = {};
    spill_count_ranges(spill, &count, &writer, &disk);
    printf("%lld entries.\n", (long long)disk.entries);
    printf("filtering entries ...\n");
    printf("%lld entries.\n", (long long)disk.kept);
    book_make_check_kept(disk.kept);
    printf("sorting entries ...\n");
    printf("saving entries ...\n");
    book_save_finish(&writer);
}

void book_make(int argc, char* argv[]) {
    book_make_arguments(argc, argv);
    // A book that cannot be written is told before the first game is read.
    if (!platform_can_create(settings.book_path)) book_save_open_failed(settings.book_path, errno);
    // One pool for the whole run: every threaded phase below is handed to it.
    make_pool_start(settings.threads);
    if (settings.threads > 1 && settings.memory_mb == 0) {
        platform_heap_blocks_up_to(MAKE_HEAP_BLOCK_BYTES);
        platform_heap_pad(MAKE_HEAP_PAD_BYTES);
    }

    book_store_init(0, 0);
    if (settings.memory_mb > 0) {
        spill = static_cast<SpillFiles*>(my_malloc(sizeof(SpillFiles)));
        spill_open(spill, settings.book_path, 1 << SPILL_RANGE_BITS, 64 - SPILL_RANGE_BITS);
    }
    printf("inserting games ...\n");
    InsertSettings insert = {settings.pgn_paths, settings.pgn_nb,  settings.ply_limit,
                             settings.skip_bad,  settings.threads, spill,
                             &settings.filters};
    book_insert(&insert);
    if (spill != nullptr) {
        book_store_free(false);
        book_make_from_disk();
        free(spill);
        spill = nullptr;
        printf("all done!\n");
        return;
    }

    // The book is opened first, so that the kept entries are sorted and
    // written while the later ones are filtered; the phases are told once
    // its entries are all written, and a book that cannot be created is told
    // where the saving begins.
    printf("filtering entries ...\n");
    StoreFilter filter = book_make_filter();
    BookWriter writer;
    int open_error = book_save_try_open(&writer, settings.book_path) ? 0 : errno;
    book_store_save(&filter, open_error == 0 ? &writer : nullptr, settings.uniform_weights,
                    settings.threads);
    printf("%d entries.\n", book_store_count());
    book_make_check_kept(book_store_count());
    printf("sorting entries ...\n");
    printf("saving entries ...\n");
    if (open_error != 0) book_save_open_failed(settings.book_path, open_error);
    book_save_finish(&writer);
    printf("all done!\n");
}

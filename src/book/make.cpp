#include "book/make.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "book/book.h"
#include "book/make_store.h"
#include "chess/board.h"
#include "chess/fen.h"
#include "chess/move.h"
#include "chess/movegen.h"
#include "foundation/util.h"
#include "notation/pgn.h"
#include "notation/san.h"

// The most game files of one run.
constexpr int MAKE_PGN_MAX = 256;
// The most threads of one run: far more than the cores of any machine it
// meets, and few enough that their chunks stay small.
constexpr int MAKE_THREADS_MAX = 256;
// Games are read into chunks of about this many moves, the unit of work of
// the threads: large enough to make handing one over cheap, small enough
// that the chunks of all threads stay a few MB.
constexpr int CHUNK_MOVES = 16384;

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
};

// One game as read from its file: the move texts within the ply limit.
struct ChunkGame {
    int source;       // index of its file in pgn_paths
    int number;       // number of the game in its file, from 1
    int8_t result;    // +1 when White won, -1 when Black won, 0 otherwise
    bool other_start; // a FEN tag with another position: read and left out
    int first_move;   // its moves in the chunk's move arrays
    int move_nb;
    int bad_move; // index of its first move that is not legal, -1 for none
};

struct ChunkMove {
    int text_at; // offset of the zero-terminated text in the chunk's texts
    int line;
    int column;
};

// Games read one after the other, then replayed into their pairs.
struct Chunk {
    std::vector<ChunkGame> games;
    std::vector<ChunkMove> moves;
    std::vector<char> texts;
    std::vector<PlayedPair> pairs;    // one per move of the games replayed
    long seq = -1;                    // its place in the run, for the threads
    int mark_game = -1;               // the game that ends a multiple of 10000, -1 for none
    std::vector<int64_t> mark_counts; // by share: its entries after that game
};

// The counts of the games counted so far, in file order.
struct InsertTotals {
    int games;
    int other_start;
    int bad;
};

static MakeSettings settings;
static InsertTotals totals;
static Board start_board;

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

static void chunk_clear(Chunk* chunk) {
    chunk->games.clear();
    chunk->moves.clear();
    chunk->texts.clear();
    chunk->mark_game = -1;
    chunk->mark_counts.assign(MAKE_THREADS_MAX, 0);
}

// Reads the next game of the reader into the chunk; false at the end of the
// file. Only moves within the ply limit are kept; the others are read to the
// game's end but not parsed.
static bool chunk_read_game(Chunk* chunk, PgnReader* reader, int source) {
    if (!pgn_next_game(reader)) return false;
    ChunkGame game = {};
    game.source = source;
    game.number = reader->game_nb;
    if (strcmp(reader->result_tag, "1-0") == 0) game.result = +1;
    if (strcmp(reader->result_tag, "0-1") == 0) game.result = -1;
    game.other_start = reader->fen_tag[0] != '\0' && !fen_is_start(reader->fen_tag);
    game.first_move = int(chunk->moves.size());
    game.bad_move = -1;
    // The game is in the chunk while it is read, so that a read error can
    // still count the moves before it.
    chunk->games.push_back(game);
    ChunkGame* entry = &chunk->games.back();
    char text[PGN_STRING_SIZE];
    while (pgn_next_move(reader, text, sizeof text)) {
        if (entry->other_start || entry->move_nb >= settings.ply_limit) continue;
        int at = int(chunk->texts.size());
        chunk->texts.insert(chunk->texts.end(), text, text + strlen(text) + 1);
        chunk->moves.push_back({at, reader->last_move_line, reader->last_move_column});
        entry->move_nb++;
    }
    return true;
}

// Replays every game of the chunk from the start position into its pairs,
// marking the first move of a game that is not legal. Without -skip-bad the
// first such game ends the replay: nothing after it is counted.
static void chunk_replay(Chunk* chunk) {
    chunk->pairs.resize(chunk->moves.size());
    for (ChunkGame& game : chunk->games) {
        if (game.other_start) continue;
        Board board = start_board;
        int result = game.result;
        for (int i = 0; i < game.move_nb; i++) {
            const char* text =
                &chunk->texts[size_t(chunk->moves[size_t(game.first_move + i)].text_at)];
            Move move = move_from_text(text, &board);
            if (move == NoMove || !move_legal_on(move, &board)) {
                game.bad_move = i;
                break;
            }
            chunk->pairs[size_t(game.first_move + i)] = {
                board.key, move, int8_t(board.side_to_move), int8_t(result)};
            move_play(&board, move);
            result = -result;
        }
        if (game.bad_move >= 0 && !settings.skip_bad) return;
    }
}

// The message of a game's illegal move, without its newline.
static void chunk_bad_move_text(const Chunk* chunk, const ChunkGame* game, char* text, int size) {
    const ChunkMove* move = &chunk->moves[size_t(game->first_move + game->bad_move)];
    snprintf(text, size_t(size),
             "book_insert(): illegal move \"%s\" at line %d, column %d in game %d of \"%s\"",
             &chunk->texts[size_t(move->text_at)], move->line, move->column, game->number,
             settings.pgn_paths[game->source]);
}

// Progress lines come every this many games.
constexpr int MAKE_PROGRESS_GAMES = 10000;

// Counts the pairs of the chunk's games that fall in the share, in order, up
// to the first game with an illegal move unless such games are skipped. At
// the game that completes a multiple of MAKE_PROGRESS_GAMES the share's
// entries are noted for the progress lines.
static void chunk_count_share(Chunk* chunk, int share, int shares) {
    for (size_t g = 0; g < chunk->games.size(); g++) {
        const ChunkGame& game = chunk->games[g];
        if (game.bad_move >= 0 && !settings.skip_bad) return;
        if (game.bad_move < 0 && !game.other_start) {
            for (int i = 0; i < game.move_nb; i++) {
                const PlayedPair* pair = &chunk->pairs[size_t(game.first_move + i)];
                if (book_store_share_of(pair->key, shares) == share) book_store_add(pair);
            }
        }
        if (int(g) == chunk->mark_game) {
            book_store_drain_share(share, shares);
            chunk->mark_counts[size_t(share)] = book_store_share_count(share, shares);
        }
    }
}

// Goes through the chunk's games in order once every share has counted them:
// the totals, the warnings of skipped games and the progress lines. An
// illegal move that is not skipped puts its message in error and ends the
// counting (false).
static bool chunk_count_games(const Chunk* chunk, char* error, int error_size) {
    for (size_t g = 0; g < chunk->games.size(); g++) {
        const ChunkGame& game = chunk->games[g];
        if (game.bad_move >= 0) {
            chunk_bad_move_text(chunk, &game, error, error_size);
            if (!settings.skip_bad) return false;
            fprintf(stderr, "%s: game skipped\n", error);
            error[0] = '\0';
            totals.bad++;
        } else if (game.other_start) {
            totals.other_start++;
        }
        totals.games++;
        if (int(g) == chunk->mark_game) {
            int64_t entries = 0;
            for (int64_t count : chunk->mark_counts) entries += count;
            book_store_report(entries);
            printf("%d games ...\n", totals.games);
        }
    }
    return true;
}

// The games of one run flow through a ring of chunks: the main thread reads
// them in file order, worker threads replay them, and counting threads count
// them in file order, each one its share of the store. Reading and counting
// are the steps whose order matters (the halving of a position, the progress
// lines, the first error); the costly replaying is done by all workers at
// once, and no two counting threads touch the same part of the store.
constexpr int CHUNK_FREE = 0;
constexpr int CHUNK_READ = 1; // read, waiting for a worker
constexpr int CHUNK_REPLAYING = 2;
constexpr int CHUNK_REPLAYED = 3; // waiting to be counted

struct Pipeline {
    std::mutex lock;
    std::condition_variable changed; // any chunk's state, or the end
    std::vector<Chunk> chunks;
    std::vector<int> states;
    std::vector<int> shares_done; // by chunk: counting threads done with it
    int shares;
    long read_nb;      // chunks handed over by the reader
    long counted_nb;   // chunks counted by every share
    bool reading_done; // no chunk will be handed over after read_nb
    bool failed;       // counting met an illegal move: error holds its message
    char error[512];
    std::vector<std::thread> workers;
    std::vector<std::thread> counters;
};

static Pipeline* pipeline;
static Chunk* reading_chunk; // the chunk being read, in both modes

static void pipeline_worker() {
    std::unique_lock<std::mutex> guard(pipeline->lock);
    int ring = int(pipeline->chunks.size());
    while (true) {
        // The oldest chunk that waits for a worker.
        long found = -1;
        for (long seq = pipeline->counted_nb; seq < pipeline->read_nb; seq++) {
            if (pipeline->states[size_t(seq % ring)] == CHUNK_READ) {
                found = seq;
                break;
            }
        }
        if (found < 0) {
            if ((pipeline->reading_done && pipeline->counted_nb >= pipeline->read_nb) ||
                pipeline->failed) {
                return;
            }
            pipeline->changed.wait(guard);
            continue;
        }
        size_t slot = size_t(found % ring);
        pipeline->states[slot] = CHUNK_REPLAYING;
        guard.unlock();
        chunk_replay(&pipeline->chunks[slot]);
        guard.lock();
        pipeline->states[slot] = CHUNK_REPLAYED;
        pipeline->changed.notify_all();
    }
}

// One counting thread: the share's pairs of every chunk in order. The last
// share done with a chunk goes through its games and frees it.
static void pipeline_counter(int share) {
    std::unique_lock<std::mutex> guard(pipeline->lock);
    int ring = int(pipeline->chunks.size());
    int shares = pipeline->shares;
    for (long seq = 0;; seq++) {
        size_t slot = size_t(seq % ring);
        while (!pipeline->failed && !(pipeline->reading_done && seq == pipeline->read_nb) &&
               !(seq < pipeline->read_nb && pipeline->chunks[slot].seq == seq &&
                 pipeline->states[slot] == CHUNK_REPLAYED)) {
            pipeline->changed.wait(guard);
        }
        if (pipeline->failed || seq == pipeline->read_nb) break;
        Chunk* chunk = &pipeline->chunks[slot];
        guard.unlock();
        chunk_count_share(chunk, share, shares);
        guard.lock();
        if (++pipeline->shares_done[slot] < shares) continue;
        guard.unlock();
        bool ok = chunk_count_games(chunk, pipeline->error, sizeof pipeline->error);
        guard.lock();
        if (!ok) {
            pipeline->failed = true;
            pipeline->changed.notify_all();
            return;
        }
        pipeline->states[slot] = CHUNK_FREE;
        pipeline->counted_nb++;
        pipeline->changed.notify_all();
    }
    if (!pipeline->failed) {
        guard.unlock();
        book_store_drain_share(share, shares);
    }
}

static void pipeline_start(int workers, int shares) {
    pipeline = new Pipeline();
    int ring = 2 * workers + 2;
    pipeline->chunks.resize(size_t(ring));
    pipeline->states.assign(size_t(ring), CHUNK_FREE);
    pipeline->shares_done.assign(size_t(ring), 0);
    pipeline->shares = shares;
    pipeline->read_nb = 0;
    pipeline->counted_nb = 0;
    pipeline->reading_done = false;
    pipeline->failed = false;
    pipeline->error[0] = '\0';
    for (int i = 0; i < workers; i++) pipeline->workers.emplace_back(pipeline_worker);
    for (int i = 0; i < shares; i++) pipeline->counters.emplace_back(pipeline_counter, i);
}

// Hands the chunk being read over and takes the next free one; false when
// counting has failed.
static bool pipeline_hand_over() {
    std::unique_lock<std::mutex> guard(pipeline->lock);
    int ring = int(pipeline->chunks.size());
    size_t slot = size_t(pipeline->read_nb % ring);
    pipeline->chunks[slot].seq = pipeline->read_nb;
    pipeline->shares_done[slot] = 0;
    pipeline->states[slot] = CHUNK_READ;
    pipeline->read_nb++;
    pipeline->changed.notify_all();
    size_t next = size_t(pipeline->read_nb % ring);
    while (pipeline->states[next] != CHUNK_FREE && !pipeline->failed) pipeline->changed.wait(guard);
    reading_chunk = &pipeline->chunks[next];
    chunk_clear(reading_chunk);
    return !pipeline->failed;
}

// Waits until every chunk handed over is counted (or counting failed) and
// ends the threads; the error of a failed count is then fatal.
static void pipeline_finish() {
    {
        std::lock_guard<std::mutex> guard(pipeline->lock);
        pipeline->reading_done = true;
        pipeline->changed.notify_all();
    }
    for (std::thread& counter : pipeline->counters) counter.join();
    {
        // After a failure the workers may wait for chunks that never come.
        std::lock_guard<std::mutex> guard(pipeline->lock);
        pipeline->changed.notify_all();
    }
    for (std::thread& worker : pipeline->workers) worker.join();
    bool failed = pipeline->failed;
    char error[512];
    memcpy(error, pipeline->error, sizeof error);
    delete pipeline;
    pipeline = nullptr;
    if (failed) my_fatal_error("%s\n", error);
}

// Replays and counts the chunk in this thread; an illegal move is fatal.
static void chunk_replay_and_count(Chunk* chunk) {
    chunk_replay(chunk);
    chunk_count_share(chunk, 0, 1);
    char error[512];
    if (!chunk_count_games(chunk, error, sizeof error)) my_fatal_error("%s\n", error);
}

// Before a read error ends the run, the games read before it are counted, the
// game being read up to its last whole move, so that an illegal move before
// the error is the one reported, as when each move is tried as it is read.
static void book_insert_before_read_error() {
    static bool active = false;
    if (active || reading_chunk == nullptr) return;
    active = true;
    // The chunk being read lives in the pipeline, which is ended first.
    Chunk chunk;
    std::swap(chunk, *reading_chunk);
    reading_chunk = nullptr;
    if (pipeline != nullptr) pipeline_finish();
    if (settings.skip_bad) return; // illegal moves are no errors then
    chunk_replay(&chunk);
    for (const ChunkGame& game : chunk.games) {
        if (game.bad_move < 0) continue;
        char error[512];
        chunk_bad_move_text(&chunk, &game, error, sizeof error);
        my_fatal_error("%s\n", error);
    }
}

// A chunk is handed over when it holds this many games, whatever their moves:
// fewer than MAKE_PROGRESS_GAMES, so that a chunk holds at most one progress line.
constexpr int CHUNK_GAMES = 4096;

// Threads for reading and counting: a share of the store per four threads.
static int book_insert_shares(int threads) {
    return threads >= 8 ? threads / 4 : threads >= 3 ? 2 : 1;
}

static void book_insert() {
    board_set_start(&start_board);
    totals = {};
    int threads = settings.threads;
    Chunk single;
    if (threads > 1) {
        pipeline_start(threads - 1, book_insert_shares(threads));
        reading_chunk = &pipeline->chunks[0];
    } else {
        reading_chunk = &single;
    }
    chunk_clear(reading_chunk);
    pgn_set_error_hook(book_insert_before_read_error);

    PgnReader* reader = static_cast<PgnReader*>(my_malloc(sizeof(PgnReader)));
    bool failed = false;
    long games_read = 0;
    for (int source = 0; source < settings.pgn_nb && !failed; source++) {
        pgn_open(reader, settings.pgn_paths[source]);
        while (!failed && chunk_read_game(reading_chunk, reader, source)) {
            games_read++;
            if (games_read % MAKE_PROGRESS_GAMES == 0) {
                reading_chunk->mark_game = int(reading_chunk->games.size()) - 1;
            }
            if (int(reading_chunk->moves.size()) < CHUNK_MOVES &&
                int(reading_chunk->games.size()) < CHUNK_GAMES) {
                continue;
            }
            if (threads > 1) {
                failed = !pipeline_hand_over();
            } else {
                chunk_replay_and_count(reading_chunk);
                chunk_clear(reading_chunk);
            }
        }
        pgn_close(reader);
    }
    if (threads > 1) {
        if (!failed) pipeline_hand_over();
        reading_chunk = nullptr;
        pipeline_finish();
    } else {
        chunk_replay_and_count(reading_chunk);
        reading_chunk = nullptr;
        book_store_drain_share(0, 1);
    }
    pgn_set_error_hook(nullptr);
    free(reader);
    int64_t entries = book_store_share_count(0, 1);
    book_store_report(entries);

    printf("%d game%s.\n", totals.games, totals.games > 1 ? "s" : "");
    if (totals.other_start > 0) {
        printf("%d game%s skipped (FEN tag).\n", totals.other_start,
               totals.other_start > 1 ? "s" : "");
    }
    if (totals.bad > 0) {
        printf("%d bad game%s skipped.\n", totals.bad, totals.bad > 1 ? "s" : "");
    }
    printf("%lld entries.\n", (long long)entries);
}

static void book_save(const char* path) {
    BookWriter writer;
    if (!book_writer_open(&writer, path)) {
        my_fatal_error("book_save(): can't open file \"%s\" for writing: %s\n", path,
                       strerror(errno));
    }
    book_store_write(&writer, settings.uniform_weights);
    book_writer_finish(&writer);
}

static int book_make_default_threads() {
    int cores = int(std::thread::hardware_concurrency());
    if (cores < 1) return 1;
    return cores < MAKE_THREADS_MAX ? cores : MAKE_THREADS_MAX;
}

static void book_make_arguments(int argc, char* argv[]) {
    settings = {};
    settings.book_path = "book.bin";
    settings.ply_limit = 1024;
    settings.min_games = 3;
    settings.threads = book_make_default_threads();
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
        if (strcmp(arg, "-skip-bad") == 0) {
            settings.skip_bad = true;
            continue;
        }
        bool known = strcmp(arg, "-pgn") == 0 || strcmp(arg, "-bin") == 0 ||
                     strcmp(arg, "-max-ply") == 0 || strcmp(arg, "-min-game") == 0 ||
                     strcmp(arg, "-min-score") == 0 || strcmp(arg, "-threads") == 0;
        if (!known) my_fatal_error("book_make(): unknown option \"%s\"\n", arg);
        if (i + 1 >= argc) my_fatal_error("book_make(): missing argument\n");
        const char* value = argv[++i];
        if (strcmp(arg, "-pgn") == 0) {
            if (settings.pgn_nb == MAKE_PGN_MAX) {
                my_fatal_error("book_make(): more than %d game files\n", MAKE_PGN_MAX);
            }
            settings.pgn_paths[settings.pgn_nb++] = value;
        }
        if (strcmp(arg, "-bin") == 0) settings.book_path = value;
        if (strcmp(arg, "-max-ply") == 0) settings.ply_limit = my_parse_int(value);
        if (strcmp(arg, "-min-game") == 0) settings.min_games = my_parse_int(value);
        if (strcmp(arg, "-min-score") == 0)
            settings.min_score_fraction = strtod(value, nullptr) / 100.0;
        if (strcmp(arg, "-threads") == 0) {
            int threads = my_parse_int(value);
            if (threads < 1 || threads > MAKE_THREADS_MAX) {
                my_fatal_error("book_make(): -threads takes 1 to %d, not \"%s\"\n",
                               MAKE_THREADS_MAX, value);
            }
            settings.threads = threads;
        }
    }
    if (settings.pgn_nb == 0) settings.pgn_paths[settings.pgn_nb++] = "book.pgn";
}

void book_make(int argc, char* argv[]) {
    book_make_arguments(argc, argv);

    book_store_init();
    printf("inserting games ...\n");
    book_insert();

    printf("filtering entries ...\n");
    StoreFilter filter = {settings.min_games, settings.min_score_fraction,
                          settings.drop_black_moves, settings.drop_white_moves};
    book_store_filter(&filter, settings.threads);
    if (book_store_count() == 0) {
        // An empty book would replace a good one and then be refused by the
        // adapter: a run that keeps nothing fails and leaves the old file.
        my_fatal_error("book_make(): no entry to save, \"%s\" is not written\n",
                       settings.book_path);
    }

    printf("sorting entries ...\n");
    book_store_sort(settings.uniform_weights, settings.threads);

    printf("saving entries ...\n");
    book_save(settings.book_path);

    book_store_free();
    printf("all done!\n");
}

#include "book/make_insert.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "book/make_pool.h"
#include "book/make_split.h"
#include "book/make_store.h"
#include "chess/board.h"
#include "chess/fen.h"
#include "chess/move.h"
#include "chess/movegen.h"
#include "foundation/platform.h"
#include "foundation/progress.h"
#include "foundation/util.h"
#include "notation/input.h"
#include "notation/pgn.h"
#include "notation/san.h"

// Progress lines come every this many games.
constexpr int MAKE_PROGRESS_GAMES = 10000;
// The store is told the entries to expect at the end of the chunk that
// brings the games counted to this many: early, so that its parts have not
// yet grown far in blocks of their own, yet late enough for a fair guess.
constexpr int MAKE_EXPECT_GAMES = 2000;

// One game as read from its file and replayed as it is read: its moves within
// the ply limit are played, and its pairs go to the chunk's pairs.
struct ChunkGame {
    int8_t result;     // +1 when White won, -1 when Black won, 0 otherwise
    bool other_start;  // a FEN tag with another position: read and left out
    bool cut;          // a read error came before its end: never counted
    int move_nb;       // its moves within the ply limit
    int bad_move;      // its first move that is not legal in the chunk's bad_moves, -1 for none
    int syntax_error;  // under -skip-bad, its PGN error in the chunk's syntax_errors, -1 for none
    int long_line;     // its text is longer than MAKE_GAME_BYTES_MAX: the line it
                       // begins on, its moves never read; 0 otherwise
    int8_t dropped_by; // the filter that drops it (read and left out), -1 for none
    int8_t sides;      // FILTER_SIDE_ bits of the sides whose moves are counted
};

// A move that is not legal, kept for its message.
struct ChunkBadMove {
    std::string text;
    int line;
    int column;
};

// A piece of one file that begins with a game (see make_split.h), read into
// its games, each replayed into its pairs while it is read; with one thread
// a chunk gathers several pieces of a file. A chunk may end in an error: the
// file that cannot be opened (error_game 0, error a whole message) or one of
// its text (error_game the game within the chunk).
struct Chunk {
    int source; // index of its file in pgn_paths
    // Its text: its own bytes, or, for a plain file read through a mapping,
    // view_size bytes of the mapping at view, given back once read. A
    // guessed chunk on several threads is instead view_size bytes of the
    // file at file_at, read into bytes by the worker that takes it
    // (chunk_fetch): nothing of the mapping is touched or given back.
    std::vector<unsigned char> bytes;
    const unsigned char* view;
    size_t view_size;
    FILE* file = nullptr;
    size_t file_at = 0;
    int first_line;
    std::string end_error; // the read error after the bytes, empty for none
    std::vector<ChunkGame> games;
    std::vector<std::string> syntax_errors; // the messages of the games skipped for them
    std::vector<ChunkBadMove> bad_moves;
    // The games to count: those before the first that is cut or is bad (an
    // illegal move, a text too long) and not skipped. Their pairs, each with
    // its game's place in the chunk, are the first pair_nb of pairs, in the
    // order they were played; the vector's size is only room, kept from
    // chunk to chunk so that it is not filled anew. The sink then readies
    // them (for the store, dealt out by part in batch).
    PairRoom pairs;
    size_t pair_nb = 0;
    int counted_games = 0;
    int move_nb = 0; // the moves read within the ply limit, for the size of a chunk
    // A game that ends the games to count was read: none after it is replayed.
    bool counting_ended = false;
    PairBatch batch;
    bool failed;
    int error_game;
    std::string error;
    long seq = -1; // its place in the run, for the threads
    // By share of the store: its entries at each multiple of MAKE_PROGRESS_GAMES.
    std::vector<std::vector<int64_t>> marks;
    int64_t read_to = 0; // bytes of the files read when the chunk was cut, for the bar
    int long_line = 0;   // the chunk is one game too long to read, from this line
    // A guessed chunk (see cutter_guess) ends where a game seems to begin;
    // its reading checks that (chunk_read). Its first line is known only
    // once the chunks before it are checked: 0 until then, unless it begins
    // the file. Until it is read, ends_at_cut tells that it ends the file.
    bool guessed = false;
    bool ends_at_cut = true; // checked: its end is a place a piece may end
    size_t start = 0;        // offset of its first byte in its file
    int64_t lines = 0;       // newlines in its text, told when checked
    int read_line = 0;       // the first line its reader was given
    int line_shift = 0;      // its true first line less read_line, once known
};

// The counts of the games counted so far, in file order.
struct InsertTotals {
    int games;
    int other_start;
    int bad;
    int dropped[FILTER_NB]; // by the filter that dropped them
    int source;             // file of the last game counted
    int file_games;         // games of that file counted
};

static InsertSettings settings;
static SpillFiles* spill; // the pairs on disk, under -memory
static InsertTotals totals;
static Board start_board;

// The progress bar on a terminal: the bytes of the files read so far (raw,
// so compressed files count as stored) out of their sizes. It is drawn by
// whoever counts the games, one chunk after the other.
static Progress bar;
static int64_t bar_files_before; // the bytes of the files read to their end
static int64_t input_bytes;      // the sizes of all the files, or -1 when one is not known

// The bytes of every file read so far, the one being read included.
static int64_t bar_position(const InputFile* input) {
    return bar_files_before + input->raw_read;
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

// The most bytes of one game's text, from its first tag to the next game's
// first tag (the blanks and comments after its moves belong to it): a text
// is held whole until its end is seen, so this bounds the memory that one
// game can take. A longer one is an error, or skipped with -skip-bad.
constexpr size_t MAKE_GAME_BYTES_MAX = size_t(8) << 20;

static void chunk_clear(Chunk* chunk, int shares) {
    // A long game's text is not kept for the chunks after it.
    if (chunk->bytes.capacity() > MAKE_GAME_BYTES_MAX / 2)
        std::vector<unsigned char>().swap(chunk->bytes);
    chunk->bytes.clear();
    chunk->view = nullptr;
    chunk->view_size = 0;
    chunk->file = nullptr;
    chunk->file_at = 0;
    chunk->long_line = 0;
    chunk->guessed = false;
    chunk->ends_at_cut = true;
    chunk->start = 0;
    chunk->lines = 0;
    chunk->line_shift = 0;
    chunk->end_error.clear();
    chunk->games.clear();
    chunk->syntax_errors.clear();
    chunk->bad_moves.clear();
    chunk->pair_nb = 0;
    chunk->counted_games = 0;
    chunk->move_nb = 0;
    chunk->counting_ended = false;
    chunk->failed = false;
    chunk->error_game = 0;
    chunk->error.clear();
    chunk->marks.resize(size_t(shares));
    for (std::vector<int64_t>& marks : chunk->marks) marks.clear();
}

// Under -skip-bad a game with a PGN syntax error (in its tags: none read yet)
// is a bad game of the chunk, kept with the reader's message, and the reader
// goes on at the next game's tags; false for any other error, which ends the
// chunk as before.
static bool chunk_skip_syntax_error(Chunk* chunk, PgnReader* reader, ChunkGame* game) {
    if (!reader->failed || !settings.skip_bad || !reader->resumable) return false;
    if (game == nullptr) {
        chunk->games.push_back({});
        game = &chunk->games.back();
        game->bad_move = -1;
        game->dropped_by = -1;
    }
    game->cut = false;
    game->syntax_error = int(chunk->syntax_errors.size());
    chunk->syntax_errors.push_back(reader->error);
    return pgn_resume(reader);
}

// Ends the games to count of the chunk at its last game, which is cut or
// bad and not skipped: its pairs are dropped and no game after it is
// replayed.
static void chunk_end_counting(Chunk* chunk, size_t game_pairs) {
    chunk->pair_nb = game_pairs;
    chunk->counting_ended = true;
}

// Makes room for more pairs after the chunk's pair_nb: the room grows by
// doubling, and stays for the chunks after. Returns the end of the room.
static PlayedPair* chunk_pairs_room(Chunk* chunk) {
    chunk->pairs.resize(std::max(2 * chunk->pairs.size(), chunk->pair_nb + 256));
    return chunk->pairs.data() + chunk->pairs.size();
}

// Reads the next game of the reader into the chunk; false at the end of its
// bytes or at an error. Only moves within the ply limit are parsed; each is
// played as it is read, from the start position, and its pair put after the
// chunk's pairs, unless the game is left out or its side is not counted.
// The first move that is not legal is kept for its message, and the game's
// pairs are dropped at its end; without -skip-bad it ends the games to count.
// The moves of a game cut by a read error are still tried, so that an
// illegal move before the error is the one reported.
static bool chunk_read_game(Chunk* chunk, PgnReader* reader) {
    GameTags* tags = static_cast<GameTags*>(reader->tag_context);
    if (tags != nullptr) filter_game_begin(tags, settings.filters);
    if (!pgn_next_game(reader)) return chunk_skip_syntax_error(chunk, reader, nullptr);
    ChunkGame game = {};
    FilterVerdict verdict =
        tags != nullptr ? filter_judge(tags) : FilterVerdict{-1, FILTER_SIDES_BOTH};
    game.dropped_by = int8_t(verdict.dropped_by);
    game.sides = int8_t(verdict.sides);
    if (strcmp(reader->result_tag, "1-0") == 0) game.result = +1;
    if (strcmp(reader->result_tag, "0-1") == 0) game.result = -1;
    game.other_start = reader->fen_tag[0] != '\0' && !fen_is_start(reader->fen_tag);
    game.bad_move = -1;
    game.syntax_error = -1;
    chunk->games.push_back(game);
    ChunkGame* entry = &chunk->games.back();
    // A game that is not replayed is read to its end, its moves left out.
    bool left_out = entry->other_start || entry->dropped_by >= 0;
    bool playing = !left_out && !chunk->counting_ended;
    // Under -player only one side's pairs are kept: -1 keeps both.
    int kept_side = -1;
    if (game.sides != FILTER_SIDES_BOTH)
        kept_side = (game.sides & FILTER_SIDE_WHITE) != 0 ? SIDE_WHITE : SIDE_BLACK;
    int32_t place = int32_t(chunk->games.size() - 1);
    size_t game_pairs = chunk->pair_nb;
    Board board = start_board;
    bool in_check = false; // the side to move, told by each move played
    int result = game.result;
    // The pairs are written through out, up to the room's end, and pair_nb set after.
    PlayedPair* out = chunk->pairs.data() + game_pairs;
    PlayedPair* room_end = chunk->pairs.data() + chunk->pairs.size();
    char text[PGN_STRING_SIZE];
    while (pgn_next_move(reader, text, PGN_STRING_SIZE)) {
        if (left_out || entry->move_nb >= settings.ply_limit) continue;
        entry->move_nb++;
        chunk->move_nb++;
        if (!playing) continue;
        uint64_t key = board.key;
        int8_t side = int8_t(board.side_to_move);
        Move move = move_from_text_play(text, &board, &in_check);
        if (move == NoMove) {
            entry->bad_move = int(chunk->bad_moves.size());
            chunk->bad_moves.push_back({text, reader->last_move_line, reader->last_move_column});
            playing = false;
            continue;
        }
        if (kept_side < 0 || side == kept_side) {
            if (out == room_end) {
                chunk->pair_nb = size_t(out - chunk->pairs.data());
                room_end = chunk_pairs_room(chunk);
                out = chunk->pairs.data() + chunk->pair_nb;
            }
            *out++ = {key, move, side, int8_t(result), place};
        }
        result = -result;
    }
    chunk->pair_nb = size_t(out - chunk->pairs.data());
    entry->cut = reader->failed;
    bool ok = !reader->failed || chunk_skip_syntax_error(chunk, reader, entry);
    if (chunk->counting_ended) return ok;
    if (entry->cut || (entry->bad_move >= 0 && !settings.skip_bad)) {
        chunk_end_counting(chunk, game_pairs);
    } else if (entry->bad_move >= 0 || entry->syntax_error >= 0) {
        chunk->pair_nb = game_pairs; // skipped
    }
    return ok;
}

// Lets the filters, when any is on, see the tags of the games the reader
// reads, into tags.
static void insert_watch_tags(PgnReader* reader, GameTags* tags) {
    if (!filter_any(settings.filters)) return;
    reader->tag_hook = filter_tag;
    reader->tag_context = tags;
}

// The message of a plain file cut short while read, through its mapping
// or by a positioned read alike.
static void chunk_cut_short_message(const char* path, char* text, size_t size) {
    snprintf(text, size, "pgn_read(): \"%.200s\": the file was cut short while read\n", path);
}

// Ends the run at once for a plain file found shorter by a positioned read
// than it was when cut, with the message a read of its mapping would give.
[[noreturn]] static void chunk_end_cut_short(const char* path) {
    char message[256];
    chunk_cut_short_message(path, message, sizeof message);
    platform_end_cut_short(message);
}

// Reads the bytes of a chunk that stands for a place in the file into its
// own bytes, kept from chunk to chunk. A file found shorter than it was
// when cut ends the run as a read of its mapping would, at once.
static void chunk_fetch(Chunk* chunk) {
    if (chunk->file == nullptr) return;
    chunk->bytes.resize(chunk->view_size);
    if (!platform_read_at(chunk->file, chunk->bytes.data(), chunk->view_size,
                          int64_t(chunk->file_at)))
        chunk_end_cut_short(settings.pgn_paths[chunk->source]);
    chunk->file = nullptr;
}

// Reads the piece's bytes into the chunk's games, after those it holds
// already: the chunk itself, or, with one thread, the chunk that gathers
// the pieces of a file. A read error ends the chunk's games.
static void chunk_read(Chunk* chunk, const Chunk* piece, PgnReader* reader) {
    if (piece->failed) { // the file could not be opened
        chunk->failed = true;
        chunk->error_game = 0;
        chunk->error = piece->error;
        return;
    }
    if (piece->long_line > 0) {
        ChunkGame game = {};
        game.bad_move = -1;
        game.syntax_error = -1;
        game.long_line = piece->long_line;
        game.dropped_by = -1;
        game.sides = FILTER_SIDES_BOTH;
        chunk->games.push_back(game);
        if (!settings.skip_bad) chunk->counting_ended = true;
        return;
    }
    int games_before = int(chunk->games.size());
    const char* end_error = piece->end_error.empty() ? nullptr : piece->end_error.c_str();
    const unsigned char* text = piece->view != nullptr ? piece->view : piece->bytes.data();
    size_t size = piece->view != nullptr ? piece->view_size : piece->bytes.size();
    chunk->read_line = piece->first_line > 0 ? piece->first_line : 1;
    pgn_open_bytes(reader, text, int(size), chunk->read_line, settings.pgn_paths[piece->source],
                   end_error);
    GameTags tags;
    insert_watch_tags(reader, &tags);
    size_t skipped_before = chunk->syntax_errors.size();
    while (chunk_read_game(chunk, reader)) {
    }
    if (reader->failed) {
        chunk->failed = true;
        chunk->error_game = games_before + reader->error_game;
        chunk->error = reader->error;
    }
    if (piece->guessed) {
        // The file's end is a place a piece may end; any other guessed end is
        // checked by the reading when it went through every byte (no error
        // stopped it, and none was passed over to the next game, which skips
        // text without looking at its comments and strings) and the last
        // bytes tell, else by a scan from the start.
        bool file_end = piece->ends_at_cut;
        bool read_whole = !reader->failed && chunk->syntax_errors.size() == skipped_before;
        // The reader's line tells the piece's lines while it cannot saturate.
        bool lines_told = int64_t(chunk->read_line) + int64_t(size) < int64_t(INT_MAX);
        int end =
            read_whole && lines_told ? split_end_after_reading(text, size) : SPLIT_END_UNKNOWN;
        if (end != SPLIT_END_UNKNOWN) {
            chunk->lines = int64_t(reader->line) - chunk->read_line;
            chunk->ends_at_cut = file_end || end == SPLIT_END_CUT;
        } else {
            GameSplitter splitter;
            split_start(&splitter);
            split_scan_bytes(&splitter, text, size);
            chunk->lines = splitter.lines;
            chunk->ends_at_cut = file_end || split_at_cut(&splitter);
        }
    }
    pgn_close(reader);
    // The games hold their own copies of what they need from the text.
    if (piece->view != nullptr) platform_release_mapped(piece->view, int64_t(piece->view_size));
}

// Whether the game is left out with -skip-bad and an error without it.
static bool chunk_game_is_bad(const ChunkGame* game) {
    return game->bad_move >= 0 || game->syntax_error >= 0 || game->long_line > 0;
}

// The message of a PGN error of the chunk's game of the given number, without
// its newline.
static void chunk_pgn_error_text(const Chunk* chunk, const std::string& message, int number,
                                 char* text, int size) {
    snprintf(text, size_t(size), "%s in game %d of \"%s\"", message.c_str(), number,
             settings.pgn_paths[chunk->source]);
}

// The message of a bad game, without its newline: its illegal move, its PGN
// error, or its text that is too long.
static void chunk_bad_game_text(const Chunk* chunk, const ChunkGame* game, int number, char* text,
                                int size) {
    if (game->syntax_error >= 0) {
        chunk_pgn_error_text(chunk, chunk->syntax_errors[size_t(game->syntax_error)], number, text,
                             size);
        return;
    }
    if (game->long_line > 0) {
        snprintf(text, size_t(size),
                 "book_insert(): game text longer than %d MB from line %d in game %d of \"%s\"",
                 int(MAKE_GAME_BYTES_MAX >> 20), game->long_line, number,
                 settings.pgn_paths[chunk->source]);
        return;
    }
    const ChunkBadMove* move = &chunk->bad_moves[size_t(game->bad_move)];
    int line = int(std::min<int64_t>(int64_t(move->line) + chunk->line_shift, INT32_MAX));
    snprintf(text, size_t(size),
             "book_insert(): illegal move \"%s\" at line %d, column %d in game %d of \"%s\"",
             move->text.c_str(), line, move->column, number, settings.pgn_paths[chunk->source]);
}

// Where the pairs of the games counted go, chosen once for the run: the
// pair store, or the files of pairs under -memory.
struct PairSink {
    // Readies the chunk's pair_nb pairs (in order) for the shares.
    void (*ready)(Chunk* chunk);
    // Counts the share's pairs of the chunk's games first to last, in order.
    void (*count)(Chunk* chunk, int share, int shares, int first, int last);
    int shares_max;     // shares counted apart at most
    size_t alone_moves; // a chunk's moves at most when one thread reads the files,
    size_t alone_games; // and its games
    bool tells_entries; // the store knows its entries once the games are counted
};

static const PairSink* sink;

// The store: the pairs are dealt out by part, and share s of n counts the
// parts whose number is s modulo n.
static void sink_store_ready(Chunk* chunk) {
    book_store_deal(&chunk->batch, chunk->pairs.data(), chunk->pair_nb);
}

static void sink_store_count(Chunk* chunk, int share, int shares, int first, int last) {
    book_store_count_batch(&chunk->batch, share, shares, first, last);
}

// The files: the pairs are dealt out by range once, each range's pairs in
// their order, and share s of n writes the ranges whose number is s modulo n.
// Without the dealing every share went through every pair of the chunk.
static void sink_spill_ready(Chunk* chunk) {
    const SpillFiles* files = spill;
    pair_batch_deal(&chunk->batch, chunk->pairs.data(), chunk->pair_nb, files->range_nb,
                    [files](uint64_t key) { return spill_range_of(files, key); });
}

static void sink_spill_count(Chunk* chunk, int share, int shares, int first, int last) {
    const PairBatch* batch = &chunk->batch;
    for (int r = share; r < spill->range_nb; r += shares) {
        const PlayedPair* begin = batch->pairs.data() + batch->part_first[size_t(r)];
        const PlayedPair* end = batch->pairs.data() + batch->part_first[size_t(r) + 1];
        pair_batch_games(&begin, &end, first, last);
        spill_add_run(spill, r, begin, size_t(end - begin));
    }
}

// With one thread the pieces of a file are gathered into one chunk of some
// 400,000 moves (or CHUNK_GAMES games) before it is replayed and counted:
// the more pairs are dealt out to the parts of the store at once, the more
// of them fall on each page of a part's slots, which makes counting them
// cheaper, while each piece is read while its bytes are still in the cache.
// A larger chunk gains no time that can be measured, but its pairs, their
// dealt copy and its text are all held at the peak: at 524,288 moves they
// took a tenth of the run's memory.
// Pairs that go to files gain nothing from it: their chunks stay small, and
// so does the memory of a run within a limit. Shares: enough that every
// worker finds one to count while the others count theirs; the files are
// shared out by range, one file to a share at most.
static const PairSink sink_store = {sink_store_ready, sink_store_count, 64, 393216, 32768, true};
static const PairSink sink_spill = {
    sink_spill_ready, sink_spill_count, 1 << SPILL_RANGE_BITS, 65536, 4096, false};

// Finds the games to count of the chunk, whose pairs its reading kept, and
// readies their pairs for the sink. Done by the worker that read the chunk.
static void chunk_deal(Chunk* chunk) {
    int g = 0;
    for (const ChunkGame& game : chunk->games) {
        if (game.cut || (chunk_game_is_bad(&game) && !settings.skip_bad)) break;
        g++;
    }
    chunk->counted_games = g;
    sink->ready(chunk);
}

// Counts the share's pairs of the chunk's games to count, in order. At each
// game that completes a multiple of MAKE_PROGRESS_GAMES (games counts the
// share's games so far) the share's entries are noted for the progress
// lines.
static void chunk_count_share(Chunk* chunk, int share, int shares, long* games) {
    long before = *games;
    int first = 0; // the chunk's first game not yet counted
    for (long mark = (before / MAKE_PROGRESS_GAMES + 1) * MAKE_PROGRESS_GAMES;
         mark <= before + chunk->counted_games; mark += MAKE_PROGRESS_GAMES) {
        int last = int(mark - before - 1);
        sink->count(chunk, share, shares, first, last);
        first = last + 1;
        chunk->marks[size_t(share)].push_back(book_store_share_count(share, shares));
    }
    sink->count(chunk, share, shares, first, INT_MAX);
    // One more mark, after the others, for the guess of the entries to come.
    if (sink->tells_entries && before < MAKE_EXPECT_GAMES &&
        before + chunk->counted_games >= MAKE_EXPECT_GAMES) {
        chunk->marks[size_t(share)].push_back(book_store_share_count(share, shares));
    }
    *games += chunk->counted_games;
}

// Tells the store how many entries to expect from the whole input, from
// the entries at the end of the chunk (the last of its marks) and the games
// so far: as many entries per game for the rest, and as many games per byte
// of the files as up to the end of the chunk, so that the store's parts grow
// once to their size. Compressed files count as stored on both sides.
static void chunk_expect_entries(const Chunk* chunk) {
    if (input_bytes <= 0 || chunk->read_to <= 0 || totals.games <= 0) return;
    int64_t entries = 0;
    for (const std::vector<int64_t>& marks : chunk->marks) entries += marks.back();
    double games = double(input_bytes) / double(chunk->read_to) * double(totals.games);
    book_store_expect(int64_t(double(entries) / double(totals.games) * games));
}

// Goes through the chunk's games in order once every share has counted them:
// the totals, the warnings of skipped games and the progress lines. An error
// (an illegal move that is not skipped, or the chunk's own) puts its message
// in error and ends the counting (false).
static bool chunk_count_games(const Chunk* chunk, char* error, int error_size) {
    if (chunk->source != totals.source) {
        totals.source = chunk->source;
        totals.file_games = 0;
    }
    int first_game = totals.file_games;
    size_t mark = 0;
    for (const ChunkGame& game : chunk->games) {
        int number = totals.file_games + 1;
        bool bad = chunk_game_is_bad(&game);
        if (bad) {
            chunk_bad_game_text(chunk, &game, number, error, error_size);
            if (!settings.skip_bad) return false;
            progress_hide(&bar);
            fprintf(stderr, "%s: game skipped\n", error);
            error[0] = '\0';
        }
        if (game.cut) break;
        if (bad) {
            totals.bad++;
        } else if (game.dropped_by >= 0) {
            totals.dropped[game.dropped_by]++;
        } else if (game.other_start) {
            totals.other_start++;
        }
        totals.games++;
        totals.file_games++;
        if (progress_due(&bar)) progress_update(&bar, chunk->read_to, totals.games);
        if (totals.games % MAKE_PROGRESS_GAMES == 0) {
            int64_t entries = 0;
            for (const std::vector<int64_t>& marks : chunk->marks) entries += marks[mark];
            mark++;
            progress_hide(&bar);
            book_store_report(entries);
            printf("%d games ...\n", totals.games);
            // The line goes out before the bar is drawn again below it.
            fflush(stdout);
            progress_update(&bar, chunk->read_to, totals.games);
        }
    }
    if (chunk->marks[0].size() > mark) chunk_expect_entries(chunk);
    if (!chunk->failed) return true;
    if (chunk->error_game == 0) {
        snprintf(error, size_t(error_size), "%s", chunk->error.c_str());
    } else {
        chunk_pgn_error_text(chunk, chunk->error, first_game + chunk->error_game, error,
                             error_size);
    }
    return false;
}

// The games of one run flow through a ring of chunks: the main thread cuts
// the files into pieces, and worker threads read and replay them and count
// them in file order, a share of the store at a time. Counting is the step
// whose order matters (the halving of a position, the progress lines, the
// first error): each share counts the chunks one after the other, one worker
// at a time, while other workers count the other shares of the same chunks
// or replay later ones. No two workers touch the same part of the store.
constexpr int CHUNK_FREE = 0;
constexpr int CHUNK_CUT = 1; // holds its bytes, waiting for a worker
constexpr int CHUNK_REPLAYING = 2;
constexpr int CHUNK_REPLAYED = 3; // waiting to be counted

// The text of one chunk: large enough to make handing it over cheap, small
// enough that the chunks of all threads stay a few MB.
constexpr size_t CHUNK_BYTES = 256 * 1024;
// The first chunks of a run are smaller, doubling from this size up to
// CHUNK_BYTES, so that every worker has a chunk soon after the start.
constexpr size_t CHUNK_FIRST_BYTES = 16 * 1024;
// Bytes read from a file at a time.
constexpr int MAKE_READ_BYTES = 65536;

struct Pipeline {
    std::mutex lock;
    // Workers and the cutter sleep apart and are woken only for what they
    // wait for, and only when one of them sleeps: with many workers a wake
    // of every thread for every change of a chunk costs more than the work.
    std::condition_variable work;      // a chunk was cut or replayed, or the end
    std::condition_variable slot_free; // a chunk was counted and freed, or the end
    int workers_asleep;                // workers waiting on work
    bool cutter_asleep;                // the cutter waits on slot_free
    bool cutter_waits_link;            // for the chunks cut to be checked
    std::vector<Chunk> chunks;
    std::vector<int> states;
    std::vector<int> shares_done; // by chunk: shares done with it
    int shares;
    std::vector<long> share_next;  // by share: the chunk it counts next
    std::vector<bool> share_busy;  // by share: a worker is counting it
    std::vector<long> share_games; // by share: the games it has counted
    long cut_nb;                   // chunks handed over by the main thread
    long counted_nb;               // chunks counted by every share
    // Chunks replayed and checked, in order: only those may be counted. A
    // guessed chunk that fails its check asks for a rewind: it and every
    // chunk after it are dropped (dropped, by slot, for those still being
    // replayed) and cut again, exactly, from its start.
    long linked_nb;
    int64_t link_line; // the line after the last guessed chunk checked
    bool rewind;
    std::vector<bool> dropped;
    // Workers reading a chunk's bytes from its file (chunk_fetch): the
    // cutter closes a file only once none does, whatever became of the run.
    int fetching;
    bool cutting_done; // no chunk will be handed over after cut_nb
    bool failed;       // counting met an error: error holds its message
    char error[PGN_ERROR_SIZE + 256];
};

static Pipeline* pipeline;

// Whether the share's next chunk is replayed and waits for it.
static bool pipeline_share_ready(int share) {
    long seq = pipeline->share_next[size_t(share)];
    if (seq >= pipeline->linked_nb) return false;
    size_t slot = size_t(seq % long(pipeline->chunks.size()));
    return pipeline->states[slot] == CHUNK_REPLAYED && pipeline->chunks[slot].seq == seq;
}

// The free share that waits for the oldest chunk, or -1.
static int pipeline_share_to_count() {
    int found = -1;
    for (int share = 0; share < pipeline->shares; share++) {
        if (pipeline->share_busy[size_t(share)] || !pipeline_share_ready(share)) continue;
        if (found < 0 || pipeline->share_next[size_t(share)] < pipeline->share_next[size_t(found)])
            found = share;
    }
    return found;
}

// Takes the chunks replayed, in order, as checked: a guessed one whose end is
// a place a piece may end gets its first line; one whose end is not asks for
// the rewind and wakes the cutter for it.
static void pipeline_link() {
    long ring = long(pipeline->chunks.size());
    bool moved = false;
    while (!pipeline->rewind && pipeline->linked_nb < pipeline->cut_nb) {
        size_t slot = size_t(pipeline->linked_nb % ring);
        if (pipeline->states[slot] != CHUNK_REPLAYED) break;
        Chunk* chunk = &pipeline->chunks[slot];
        moved = true;
        if (chunk->guessed) {
            if (!chunk->ends_at_cut) {
                pipeline->rewind = true;
                break;
            }
            int64_t line = chunk->first_line > 0 ? chunk->first_line : pipeline->link_line;
            chunk->first_line = int(std::min<int64_t>(line, INT32_MAX));
            chunk->line_shift = chunk->first_line - chunk->read_line;
            pipeline->link_line = line + chunk->lines;
        }
        pipeline->linked_nb++;
    }
    if (pipeline->cutter_asleep && (pipeline->rewind || (moved && pipeline->cutter_waits_link)))
        pipeline->slot_free.notify_one();
}

// The reader's messages in a guessed chunk were made before its first line
// was known: the chunk is read again, from that line, for them (rare: only
// a chunk with a PGN error).
static void chunk_mend_error_lines(Chunk* chunk) {
    if (chunk->line_shift == 0) return;
    if (chunk->syntax_errors.empty() && !(chunk->failed && chunk->error_game > 0)) return;
    Chunk* again = new Chunk();
    chunk_clear(again, 1);
    again->source = chunk->source;
    again->view = chunk->view;
    again->view_size = chunk->view_size;
    if (chunk->view == nullptr) again->bytes = chunk->bytes;
    again->first_line = chunk->first_line;
    PgnReader* reader = static_cast<PgnReader*>(my_malloc(sizeof(PgnReader)));
    chunk_read(again, again, reader);
    free(reader);
    chunk->syntax_errors.swap(again->syntax_errors);
    chunk->error.swap(again->error);
    delete again;
}

// Counts the share's chunks while they are ready, the lock held by guard
// between them. The last share done with a chunk goes through its games and
// frees it; the share stays taken meanwhile, so that the chunks are gone
// through in order.
static void pipeline_count(int share, std::unique_lock<std::mutex>& guard) {
    int ring = int(pipeline->chunks.size());
    int shares = pipeline->shares;
    pipeline->share_busy[size_t(share)] = true;
    while (!pipeline->failed && pipeline_share_ready(share)) {
        long seq = pipeline->share_next[size_t(share)];
        size_t slot = size_t(seq % ring);
        Chunk* chunk = &pipeline->chunks[slot];
        guard.unlock();
        chunk_count_share(chunk, share, shares, &pipeline->share_games[size_t(share)]);
        guard.lock();
        pipeline->share_next[size_t(share)]++;
        if (++pipeline->shares_done[slot] < shares) continue;
        guard.unlock();
        chunk_mend_error_lines(chunk);
        bool ok = chunk_count_games(chunk, pipeline->error, sizeof pipeline->error);
        guard.lock();
        if (!ok) pipeline->failed = true;
        pipeline->states[slot] = CHUNK_FREE;
        pipeline->counted_nb++;
        if (pipeline->cutter_asleep) pipeline->slot_free.notify_one();
        // Freeing a chunk gives the workers nothing new, unless it ends the run.
        bool end = pipeline->failed ||
                   (pipeline->cutting_done && pipeline->counted_nb >= pipeline->cut_nb);
        if (end && pipeline->workers_asleep > 0) pipeline->work.notify_all();
    }
    pipeline->share_busy[size_t(share)] = false;
}

// A worker: counts a share whose chunk waits, or else reads and replays the
// oldest chunk that waits for it, until every chunk is counted.
static void pipeline_worker() {
    PgnReader* reader = static_cast<PgnReader*>(my_malloc(sizeof(PgnReader)));
    std::unique_lock<std::mutex> guard(pipeline->lock);
    int ring = int(pipeline->chunks.size());
    while (!pipeline->failed) {
        int share = pipeline_share_to_count();
        if (share >= 0) {
            pipeline_count(share, guard);
            continue;
        }
        long found = -1;
        for (long seq = pipeline->counted_nb; seq < pipeline->cut_nb; seq++) {
            if (pipeline->states[size_t(seq % ring)] == CHUNK_CUT) {
                found = seq;
                break;
            }
        }
        if (found < 0) {
            if (pipeline->cutting_done && pipeline->counted_nb >= pipeline->cut_nb) break;
            pipeline->workers_asleep++;
            pipeline->work.wait(guard);
            pipeline->workers_asleep--;
            continue;
        }
        size_t slot = size_t(found % ring);
        pipeline->states[slot] = CHUNK_REPLAYING;
        Chunk* chunk = &pipeline->chunks[slot];
        bool fetches = chunk->file != nullptr;
        if (fetches) pipeline->fetching++;
        guard.unlock();
        chunk_fetch(chunk);
        chunk_read(chunk, chunk, reader);
        chunk_deal(chunk);
        guard.lock();
        if (fetches && --pipeline->fetching == 0 && pipeline->cutter_asleep)
            pipeline->slot_free.notify_one();
        if (pipeline->dropped[slot]) {
            // Dropped by a rewind meanwhile: its slot is free for the cutter.
            pipeline->dropped[slot] = false;
            pipeline->states[slot] = CHUNK_FREE;
            if (pipeline->cutter_asleep) pipeline->slot_free.notify_one();
            continue;
        }
        pipeline->states[slot] = CHUNK_REPLAYED;
        pipeline_link();
        // Every share may now count it, each on a worker of its own; this
        // worker takes one at once.
        if (pipeline->workers_asleep > 0) pipeline->work.notify_all();
    }
    // A failed count ends every wait.
    if (pipeline->workers_asleep > 0) pipeline->work.notify_all();
    if (pipeline->cutter_asleep) pipeline->slot_free.notify_one();
    guard.unlock();
    free(reader);
}

// The pipeline of a run on several threads; each of the pool's workers runs
// pipeline_worker until every chunk is counted.
static void pipeline_start(int workers, int shares) {
    pipeline = new Pipeline();
    int ring = 2 * workers + 2;
    pipeline->chunks.resize(size_t(ring));
    for (Chunk& chunk : pipeline->chunks) chunk_clear(&chunk, shares);
    pipeline->states.assign(size_t(ring), CHUNK_FREE);
    pipeline->shares_done.assign(size_t(ring), 0);
    pipeline->shares = shares;
    pipeline->share_next.assign(size_t(shares), 0);
    pipeline->share_busy.assign(size_t(shares), false);
    pipeline->share_games.assign(size_t(shares), 0);
    pipeline->cut_nb = 0;
    pipeline->counted_nb = 0;
    pipeline->linked_nb = 0;
    pipeline->link_line = 1;
    pipeline->rewind = false;
    pipeline->dropped.assign(size_t(ring), false);
    pipeline->fetching = 0;
    pipeline->cutter_waits_link = false;
    pipeline->cutting_done = false;
    pipeline->workers_asleep = 0;
    pipeline->cutter_asleep = false;
    pipeline->failed = false;
    pipeline->error[0] = '\0';
    make_pool_run(workers, [](int) { pipeline_worker(); });
}

// Waits until every chunk handed over is counted (or counting failed) and
// the workers are back in the pool; the error of a failed count is then
// fatal.
static void pipeline_finish() {
    {
        std::lock_guard<std::mutex> guard(pipeline->lock);
        pipeline->cutting_done = true;
        pipeline->work.notify_all();
    }
    make_pool_wait();
    // The chunks' buffers, some MB each, are given back by the workers side
    // by side: the system clears its side of every page given back, which
    // on the main thread alone held up the saving that follows. The heaps
    // keep no room at their tops from here on, so that this room goes back
    // now rather than at the exit.
    platform_heap_pad(0);
    int workers = make_pool_workers();
    make_pool_run(workers, [workers](int worker) {
        for (size_t c = size_t(worker); c < pipeline->chunks.size(); c += size_t(workers))
            pipeline->chunks[c] = Chunk();
    });
    make_pool_wait();
    bool failed = pipeline->failed;
    std::string error = pipeline->error;
    delete pipeline;
    pipeline = nullptr;
    if (failed) my_fatal_error("%s\n", error.c_str());
}

// With one thread the thread that cuts the files reads each piece into the
// chunk that gathers them, and replays and counts the chunk when it is full,
// at the end of the file or at an error; an error is fatal at once.
// A guessed piece is checked as soon as it is read: one whose end is not a
// place a piece may end has its games taken back out of the chunk, and the
// rest of the file is cut exactly from its start (alone_rewind).
static Chunk* alone_chunk;
static PgnReader* alone_reader;
static long alone_games;
static int64_t alone_line;      // the line after the last guessed piece checked
static bool alone_rewind;       // a guessed piece failed its check
static size_t alone_from;       // its offset in its file, a place a piece may end,
static int64_t alone_from_line; // and its line

// What a chunk holds before a piece is read into it, to take the piece back.
struct ChunkMark {
    size_t games;
    size_t syntax_errors;
    size_t bad_moves;
    size_t pair_nb;
    int move_nb;
    bool counting_ended;
};

static ChunkMark chunk_mark(const Chunk* chunk) {
    return {chunk->games.size(),     chunk->syntax_errors.size(),
            chunk->bad_moves.size(), chunk->pair_nb,
            chunk->move_nb,          chunk->counting_ended};
}

// Takes out of the chunk what was read into it after the mark, which was
// set when it had no error.
static void chunk_take_back(Chunk* chunk, const ChunkMark* mark) {
    chunk->games.resize(mark->games);
    chunk->syntax_errors.resize(mark->syntax_errors);
    chunk->bad_moves.resize(mark->bad_moves);
    chunk->pair_nb = mark->pair_nb;
    chunk->move_nb = mark->move_nb;
    chunk->counting_ended = mark->counting_ended;
    chunk->failed = false;
    chunk->error_game = 0;
    chunk->error.clear();
}

static void alone_read(Chunk* piece, bool file_end) {
    Chunk* chunk = alone_chunk;
    chunk->source = piece->source;
    chunk->read_to = piece->read_to;
    ChunkMark mark = chunk_mark(chunk);
    int64_t line = piece->first_line > 0 ? piece->first_line : alone_line;
    if (piece->guessed) piece->first_line = int(std::min<int64_t>(line, INT32_MAX));
    chunk_read(chunk, piece, alone_reader);
    if (piece->guessed) {
        if (!chunk->ends_at_cut) {
            chunk_take_back(chunk, &mark);
            alone_rewind = true;
            alone_from = piece->start;
            alone_from_line = line;
            return;
        }
        alone_line = line + chunk->lines;
    }
    if (!file_end && !chunk->failed && piece->long_line == 0 &&
        size_t(chunk->move_nb) < sink->alone_moves && chunk->games.size() < sink->alone_games) {
        return;
    }
    chunk_deal(chunk);
    chunk_count_share(chunk, 0, 1, &alone_games);
    char error[PGN_ERROR_SIZE + 256];
    if (!chunk_count_games(chunk, error, sizeof error)) my_fatal_error("%s\n", error);
    chunk_clear(chunk, 1);
}

// Where the cutter puts the pieces it cuts: the pipeline's ring, or, with one
// thread, straight to counting.
struct ChunkOut {
    Chunk* current; // the chunk being filled
    int handed;     // chunks handed over, counted up to CHUNK_BYTES' size
    size_t bytes;   // the text of a full chunk
};

// The cutter sleeps until a worker wakes it on slot_free.
static void pipeline_cutter_sleep(std::unique_lock<std::mutex>& guard) {
    pipeline->cutter_asleep = true;
    pipeline->slot_free.wait(guard);
    pipeline->cutter_asleep = false;
}

// Hands the filled chunk on (file_end: the file's last) and takes the next
// one to fill; false when counting has failed.
static bool out_hand_over(ChunkOut* out, bool file_end) {
    if ((CHUNK_FIRST_BYTES << out->handed) < out->bytes) out->handed++;
    if (pipeline == nullptr) {
        alone_read(out->current, file_end);
        chunk_clear(out->current, 1);
        return true;
    }
    std::unique_lock<std::mutex> guard(pipeline->lock);
    int ring = int(pipeline->chunks.size());
    size_t slot = size_t(pipeline->cut_nb % ring);
    pipeline->chunks[slot].seq = pipeline->cut_nb;
    pipeline->shares_done[slot] = 0;
    pipeline->states[slot] = CHUNK_CUT;
    pipeline->cut_nb++;
    // One chunk is work for one worker.
    if (pipeline->workers_asleep > 0) pipeline->work.notify_one();
    size_t next = size_t(pipeline->cut_nb % ring);
    while (pipeline->states[next] != CHUNK_FREE && !pipeline->failed && !pipeline->rewind) {
        pipeline_cutter_sleep(guard);
    }
    // A rewind gives the cutter its next chunk (cutter_guess).
    if (pipeline->rewind) {
        out->current = nullptr;
        return !pipeline->failed;
    }
    out->current = &pipeline->chunks[next];
    chunk_clear(out->current, pipeline->shares);
    return !pipeline->failed;
}

// Waits until every chunk cut is checked, a rewind is asked or counting failed.
static void pipeline_wait_linked(std::unique_lock<std::mutex>& guard) {
    while (!pipeline->failed && !pipeline->rewind && pipeline->linked_nb < pipeline->cut_nb) {
        pipeline->cutter_waits_link = true;
        pipeline_cutter_sleep(guard);
        pipeline->cutter_waits_link = false;
    }
}

// Closes the file being cut once no worker reads from it (chunk_fetch):
// one may still read a chunk dropped by a rewind, or one after the chunk
// whose count failed.
static void cutter_close(InputFile* input) {
    if (pipeline != nullptr) {
        std::unique_lock<std::mutex> guard(pipeline->lock);
        while (pipeline->fetching > 0) {
            pipeline_cutter_sleep(guard);
        }
    }
    input_close(input);
}

// The rewind: drops the chunk that failed its check and every one after it
// (none of them is counted, as none is checked), takes the failed one's
// slot as the next to fill once it is free, and returns the offset the
// failed chunk began at, a place a piece may end, its line in line.
static size_t pipeline_rewind(std::unique_lock<std::mutex>& guard, ChunkOut* out, int64_t* line) {
    long ring = long(pipeline->chunks.size());
    long first = pipeline->linked_nb;
    size_t first_slot = size_t(first % ring);
    const Chunk* failed = &pipeline->chunks[first_slot];
    size_t start = failed->start;
    *line = failed->first_line > 0 ? failed->first_line : pipeline->link_line;
    for (long seq = first; seq < pipeline->cut_nb; seq++) {
        size_t slot = size_t(seq % ring);
        if (pipeline->states[slot] == CHUNK_REPLAYING) {
            pipeline->dropped[slot] = true;
        } else {
            pipeline->states[slot] = CHUNK_FREE;
        }
    }
    pipeline->cut_nb = first;
    pipeline->rewind = false;
    while (pipeline->states[first_slot] != CHUNK_FREE && !pipeline->failed) {
        pipeline_cutter_sleep(guard);
    }
    if (pipeline->failed) return start; // the run ends: no chunk to fill
    out->current = &pipeline->chunks[first_slot];
    chunk_clear(out->current, pipeline->shares);
    return start;
}

// The file being cut: its input, the bytes read and not yet handed over
// (pending), where the pieces may end in them, and the line pending begins on.
// A plain file is read through a mapping of it when it can be: pending is
// then map[begin, end) and a piece a view of the mapping, so that no byte is
// copied; it goes through the file 64 KB at a time all the same, as reads
// would, so that its pieces are those of the reads.
struct Cutter {
    InputFile* input;
    std::vector<unsigned char>* pending;
    GameSplitter splitter;
    int64_t line;
    bool first; // nothing read yet
    const unsigned char* map;
    size_t map_size;
    size_t begin;
    size_t end;
    std::vector<unsigned char> window; // bytes read for a guess (cutter_guess_end)
};

// The mappings of the files read, let go once every chunk is read.
struct CutterMap {
    const unsigned char* data;
    int64_t size;
};
static std::vector<CutterMap> cutter_maps;

static const unsigned char* cutter_bytes(const Cutter* cutter) {
    return cutter->map != nullptr ? cutter->map + cutter->begin : cutter->pending->data();
}

static size_t cutter_size(const Cutter* cutter) {
    return cutter->map != nullptr ? cutter->end - cutter->begin : cutter->pending->size();
}

// Maps the plain file that the input reads, when it is a regular file.
static void cutter_map(Cutter* cutter) {
    InputFile* input = cutter->input;
    if (input->format != INPUT_PLAIN || strcmp(input->path, "-") == 0) return;
    int64_t size = platform_file_size(input->file);
    if (size <= 0 || uint64_t(size) > SIZE_MAX / 2) return;
    char fault[256];
    chunk_cut_short_message(input->path, fault, sizeof fault);
    const unsigned char* map = platform_map_file(input->file, size, fault, false);
    if (map == nullptr) return; // read as any stream
    cutter_maps.push_back({map, size});
    cutter->map = map;
    cutter->map_size = size_t(size);
}

// Reads the file's next bytes after the pending ones; the count, 0 at the
// end, -1 on a read error (put in the current chunk, where it ends the file).
static int cutter_read(Cutter* cutter, ChunkOut* out) {
    std::vector<unsigned char>* pending = cutter->pending;
    int got = 0;
    if (cutter->map != nullptr) {
        // The next read's end as reads from the file's start would have it,
        // also after a start elsewhere (cutter_guess).
        size_t grid = size_t(MAKE_READ_BYTES);
        size_t next = std::min(cutter->map_size, (cutter->end / grid + 1) * grid);
        got = int(next - cutter->end);
        cutter->end = next;
        cutter->input->raw_read = int64_t(next); // for the bar
    } else {
        // Read straight into the pending bytes, with room for a chunk and the
        // read after it, so that their buffers stay near a chunk's size.
        pending->reserve(out->bytes + 2 * size_t(MAKE_READ_BYTES));
        size_t had = pending->size();
        pending->resize(had + MAKE_READ_BYTES);
        got = input_read(cutter->input, pending->data() + had, MAKE_READ_BYTES);
        pending->resize(had + size_t(std::max(got, 0)));
        if (got < 0) out->current->end_error = cutter->input->error;
    }
    // A UTF-8 byte order mark at the start is not part of the text.
    if (got > 0 && cutter->first && cutter_size(cutter) >= 3 &&
        memcmp(cutter_bytes(cutter), "\xEF\xBB\xBF", 3) == 0) {
        if (cutter->map != nullptr) {
            cutter->begin += 3;
        } else {
            pending->erase(pending->begin(), pending->begin() + 3);
        }
    }
    if (got > 0) cutter->first = false;
    return got;
}

// Drops the pending bytes before the first count (at most all of them).
static void cutter_drop(Cutter* cutter, size_t count) {
    if (cutter->map != nullptr) {
        cutter->begin += count;
    } else {
        cutter->pending->erase(cutter->pending->begin(), cutter->pending->begin() + long(count));
    }
}

static void cutter_scan(Cutter* cutter) {
    split_scan_bytes(&cutter->splitter, cutter_bytes(cutter), cutter_size(cutter));
}

// Moves the pending bytes before the last place a piece may end into the
// piece (a view of them in a mapping) and counts their lines; false when
// there is no such place.
static bool cutter_take(Cutter* cutter, Chunk* piece) {
    if (cutter->map == nullptr) {
        int64_t lines = 0;
        if (!split_take(&cutter->splitter, cutter->pending, &piece->bytes, &lines)) return false;
        cutter->line += lines;
        return true;
    }
    int64_t lines = 0;
    size_t cut = split_cut_taken(&cutter->splitter, &lines);
    if (cut == 0) return false;
    piece->view = cutter->map + cutter->begin;
    piece->view_size = cut;
    cutter->begin += cut;
    cutter->line += lines;
    return true;
}

// Drops every scanned pending byte but the last (a piece never ends before
// the first byte of pending), its newlines counted.
static void cutter_drop_scanned(Cutter* cutter) {
    size_t size = cutter_size(cutter);
    unsigned char last = cutter_bytes(cutter)[size - 1];
    int64_t kept_lines = last == '\n' ? 1 : 0;
    cutter->line += cutter->splitter.lines - kept_lines;
    cutter_drop(cutter, size - 1);
    cutter->splitter.scanned = 1;
    cutter->splitter.lines = kept_lines;
}

// Passes over the rest of a game too long to read: the pending bytes, all
// scanned, hold no place where a piece may end. Reads on until the first
// such place and drops the bytes before it; false at the end of the file.
static bool cutter_skip_game(Cutter* cutter, ChunkOut* out) {
    while (true) {
        cutter_drop_scanned(cutter);
        GameSplitter before = cutter->splitter;
        size_t had = cutter_size(cutter);
        if (cutter_read(cutter, out) <= 0) {
            cutter->line += cutter->splitter.lines;
            cutter_drop(cutter, cutter_size(cutter));
            return false;
        }
        cutter_scan(cutter);
        if (cutter->splitter.cut != 0) {
            // The last place in the new bytes is known; scan them again, a
            // byte at a time, for the first.
            cutter->splitter = before;
            const unsigned char* bytes = cutter_bytes(cutter);
            size_t at = had;
            while (cutter->splitter.cut == 0) split_scan_bytes(&cutter->splitter, bytes, ++at);
            int64_t lines = 0;
            cutter_drop(cutter, split_cut_taken(&cutter->splitter, &lines));
            cutter->line += lines;
            return true;
        }
    }
}

// Hands over the game that begins the pending bytes as one too long to read,
// then skips it with -skip-bad; false when the file ends there, or, without
// -skip-bad, since counting stops at it.
static bool cutter_too_long(Cutter* cutter, ChunkOut* out, int source) {
    out->current->long_line = int(std::min<int64_t>(cutter->line, INT32_MAX));
    out->current->read_to = bar_position(cutter->input);
    if (!out_hand_over(out, false)) return false;
    out->current->source = source;
    return settings.skip_bad && cutter_skip_game(cutter, out);
}

// How far past its size a guessed chunk may look for its end. A guessed
// chunk is thus far shorter than MAKE_GAME_BYTES_MAX, and no game in it can
// be too long; where no end is found this near, the file is cut exactly.
constexpr size_t CUTTER_GUESS_REACH = size_t(4) << 20;

// Sets the cutter to cut exactly from offset on, a place a piece may end, on
// the given line.
static void cutter_exact_from(Cutter* cutter, size_t offset, int64_t line) {
    cutter->begin = offset;
    cutter->end = offset;
    cutter->line = line;
    cutter->first = false;
    cutter->input->raw_read = int64_t(offset);
    split_start(&cutter->splitter);
}

// Bytes read around a guess's start: the guess looks back from a "[" over
// blanks and newlines only, so that a window that holds any other byte
// before its start guesses as the whole file would.
constexpr size_t CUTTER_WINDOW_BACK = 4096;
constexpr size_t CUTTER_WINDOW_AHEAD = 16384;

// split_guess(map, from, reach), on several threads from bytes read into a
// window rather than from the mapping: the pages a guess would fault in stay
// mapped (the workers read with positioned reads and give nothing back), some
// 64 KB of them a chunk. The mapping is looked at only where the window's
// bytes before from are all blanks and newlines.
static size_t cutter_guess_end(Cutter* cutter, size_t from, size_t reach) {
    if (pipeline == nullptr) return split_guess(cutter->map, from, reach);
    size_t low = from > CUTTER_WINDOW_BACK ? from - CUTTER_WINDOW_BACK : 0;
    size_t ahead = CUTTER_WINDOW_AHEAD;
    while (true) {
        size_t high = std::min(reach, from + ahead);
        std::vector<unsigned char>& window = cutter->window;
        window.resize(high - low);
        if (!platform_read_at(cutter->input->file, window.data(), window.size(), int64_t(low)))
            chunk_end_cut_short(cutter->input->path);
        if (low > 0) {
            size_t back = from - low;
            while (back > 0 && (window[back - 1] == '\n' || split_is_blank(window[back - 1])))
                back--;
            if (back == 0) return split_guess(cutter->map, from, reach);
        }
        size_t end = split_guess(window.data(), from - low, high - low) + low;
        if (end < high || high == reach) return end;
        ahead *= 4;
    }
}

// Cuts a mapped file without going through its bytes: a chunk ends at the
// first place after its size where a game seems to begin (split_guess), and
// its reading (chunk_read) checks that a piece may end there. The exact cut
// costs about a twelfth of what reading and replaying the same bytes costs,
// a quarter on files with a comment after every move; the check is nearly
// free (one thread: 8% and 20% fewer instructions in all).
// The chunks are counted only once checked, in order; the first one that
// fails its check is cut again, with every chunk after it, exactly (the rest
// of the file), as is the rest of a file where no end is found near enough.
// The file's chunks are all checked before the cutter goes on. With one
// thread each piece is checked as it is read (alone_read). 1: the file is
// cut; 0: the cutter is set to cut the rest exactly; -1: counting failed.
static int cutter_guess(Cutter* cutter, ChunkOut* out, int source) {
    const unsigned char* bytes = cutter->map;
    size_t size = cutter->map_size;
    // A UTF-8 byte order mark at the start is not part of the text.
    size_t at = size >= 3 && memcmp(bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    bool file_first = true;
    while (true) {
        size_t target = std::min(out->bytes, CHUNK_FIRST_BYTES << out->handed);
        size_t end = size;
        bool near = true; // an end was found near enough
        if (size - at > target) {
            size_t reach = std::min(size, at + target + CUTTER_GUESS_REACH);
            end = cutter_guess_end(cutter, at + target, reach);
            near = end < reach || reach == size;
        }
        if (near) {
            Chunk* chunk = out->current;
            if (pipeline != nullptr) {
                chunk->file = cutter->input->file;
                chunk->file_at = at;
            } else {
                chunk->view = bytes + at;
            }
            chunk->view_size = end - at;
            chunk->guessed = true;
            chunk->ends_at_cut = end == size;
            chunk->start = at;
            chunk->first_line = file_first ? 1 : 0;
            cutter->input->raw_read = int64_t(end);
            chunk->read_to = bar_position(cutter->input);
            file_first = false;
            if (!out_hand_over(out, end == size)) return -1;
            if (out->current != nullptr) out->current->source = source;
            at = end;
        }
        if (pipeline == nullptr) {
            if (alone_rewind) {
                alone_rewind = false;
                cutter_exact_from(cutter, alone_from, alone_from_line);
                return 0;
            }
            if (at == size) return 1;
            if (!near) {
                cutter_exact_from(cutter, at, file_first ? 1 : alone_line);
                return 0;
            }
            continue;
        }
        std::unique_lock<std::mutex> guard(pipeline->lock);
        if (!near || at == size) pipeline_wait_linked(guard);
        if (pipeline->failed) return -1;
        if (pipeline->rewind) {
            int64_t line = 1;
            size_t from = pipeline_rewind(guard, out, &line);
            if (pipeline->failed) return -1;
            out->current->source = source;
            cutter_exact_from(cutter, from, line);
            return 0;
        }
        if (at == size) return 1;
        if (!near) {
            cutter_exact_from(cutter, at, file_first ? 1 : pipeline->link_line);
            return 0;
        }
    }
}

// Cuts one file into chunks; false when counting has failed. A file that
// cannot be opened is a chunk of its own that holds the error.
static bool book_insert_file(ChunkOut* out, int source, InputFile* input,
                             std::vector<unsigned char>* pending) {
    const char* path = settings.pgn_paths[source];
    out->current->source = source;
    if (!input_open(input, path)) {
        char error[PGN_ERROR_SIZE];
        snprintf(error, sizeof error, "pgn_open(): can't open file \"%s\": %s", path,
                 strerror(errno));
        out->current->failed = true;
        out->current->error = error;
        out_hand_over(out, true);
        return false;
    }
    pending->clear();
    Cutter cutter = {input, pending, {}, 1, true, nullptr, 0, 0, 0, {}};
    cutter_map(&cutter);
    split_start(&cutter.splitter);
    if (cutter.map != nullptr) {
        int guessed = cutter_guess(&cutter, out, source);
        if (guessed != 0) {
            cutter_close(input);
            return guessed > 0;
        }
    }
    bool going = true; // counting goes on and the file is not cut short
    while (going && cutter_read(&cutter, out) > 0) {
        cutter_scan(&cutter);
        int first_line = int(std::min<int64_t>(cutter.line, INT32_MAX));
        while (cutter_size(&cutter) >= std::min(out->bytes, CHUNK_FIRST_BYTES << out->handed) &&
               cutter_take(&cutter, out->current)) {
            out->current->first_line = first_line;
            out->current->read_to = bar_position(input);
            first_line = int(std::min<int64_t>(cutter.line, INT32_MAX));
            if (!out_hand_over(out, false)) {
                cutter_close(input);
                return false;
            }
            out->current->source = source;
        }
        if (cutter.splitter.cut == 0 && cutter_size(&cutter) > MAKE_GAME_BYTES_MAX) {
            going = cutter_too_long(&cutter, out, source);
            if (!going && !settings.skip_bad) {
                cutter_close(input);
                return false;
            }
        }
    }
    out->current->read_to = bar_position(input);
    cutter_close(input);
    if (cutter.map != nullptr) {
        out->current->view = cutter_bytes(&cutter);
        out->current->view_size = cutter_size(&cutter);
    } else {
        out->current->bytes.swap(*pending);
    }
    out->current->first_line = int(std::min<int64_t>(cutter.line, INT32_MAX));
    return out_hand_over(out, true);
}

void book_insert(const InsertSettings* insert_settings) {
    settings = *insert_settings;
    spill = settings.spill;
    sink = spill != nullptr ? &sink_spill : &sink_store;
    board_set_start(&start_board);
    totals = {};
    totals.source = -1;
    // The bar's whole is known only when every input is a regular file.
    std::vector<int64_t> sizes;
    int64_t total = 0;
    for (int source = 0; source < settings.pgn_nb; source++) {
        const char* path = settings.pgn_paths[source];
        sizes.push_back(strcmp(path, "-") == 0 ? -1 : platform_path_size(path));
        total = total >= 0 && sizes.back() >= 0 ? total + sizes.back() : -1;
    }
    bar_files_before = 0;
    input_bytes = total;
    progress_begin_bytes(&bar, "game", total);
    int threads = settings.threads;
    ChunkOut out = {};
    Chunk* piece = nullptr; // with one thread, the piece being cut
    if (threads > 1) {
        // As many workers as threads asked for: they do nearly all the work,
        // while cutting the files and counting mostly wait for them.
        pipeline_start(threads, std::min(2 * threads, sink->shares_max));
        out = {&pipeline->chunks[0], 0, CHUNK_BYTES};
    } else {
        alone_chunk = new Chunk();
        chunk_clear(alone_chunk, 1);
        alone_reader = static_cast<PgnReader*>(my_malloc(sizeof(PgnReader)));
        alone_games = 0;
        alone_line = 1;
        alone_rewind = false;
        piece = new Chunk();
        chunk_clear(piece, 1);
        out = {piece, 0, CHUNK_BYTES};
    }
    InputFile* input = static_cast<InputFile*>(my_malloc(sizeof(InputFile)));
    std::vector<unsigned char> pending;
    for (int source = 0; source < settings.pgn_nb; source++) {
        if (!book_insert_file(&out, source, input, &pending)) break;
        bar_files_before += input->raw_read;
    }
    free(input);
    if (pipeline != nullptr) {
        pipeline_finish();
    } else {
        delete alone_chunk;
        delete piece;
        free(alone_reader);
    }
    for (const CutterMap& map : cutter_maps) platform_unmap_file(map.data, map.size);
    cutter_maps.clear();
    progress_end(&bar);
    int64_t entries = book_store_share_count(0, 1);
    book_store_report(entries);
    if (spill != nullptr) spill_rewind(spill);

    printf("%d game%s.\n", totals.games, totals.games > 1 ? "s" : "");
    for (int kind = 0; kind < FILTER_NB; kind++) {
        if (!settings.filters->on[kind]) continue;
        printf("%d game%s dropped by %s.\n", totals.dropped[kind],
               totals.dropped[kind] > 1 ? "s" : "", filter_option_name(kind));
    }
    if (totals.other_start > 0) {
        printf("%d game%s skipped (FEN tag).\n", totals.other_start,
               totals.other_start > 1 ? "s" : "");
    }
    if (totals.bad > 0) {
        printf("%d bad game%s skipped.\n", totals.bad, totals.bad > 1 ? "s" : "");
    }
    // With the pairs on disk the entries are known once each range is counted.
    if (sink->tells_entries) printf("%lld entries.\n", (long long)entries);
}

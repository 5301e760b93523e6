// PGN game files: the reader hands out tags and main-line moves or ends in a
// fatal error naming line and column. Read in memory, with the quick paths
// and through the token layer alone, the games, moves, tags and errors (with
// their places) are the same, also when the reading is resumed after each
// error, when some moves do not fit the caller's room, and when each game is
// left after its first moves. Every game is replayed as make-book replays it; a file whose games
// all replay is then built into a book by make-book itself, and the book must
// pass the book check and hold no more entries than moves were played.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "book/book.h"
#include "book/make.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/movegen.h"
#include "fuzz_support.h"
#include "notation/pgn.h"
#include "notation/san.h"

static PgnReader pgn_fuzz_reader; // 64 KB of buffer: not on the stack
static PgnReader pgn_fuzz_bytes_reader;

// Everything the reader hands out for the bytes, read in memory to the end,
// each kept error with its message and game, resumed after each one or not;
// each move read into room bytes, and with a limit only the first moves of
// each game, the next game read from there.
static std::string pgn_fuzz_transcript(const uint8_t* data, size_t size, bool quick, bool resume,
                                       int room, int limit) {
    PgnReader* reader = &pgn_fuzz_bytes_reader;
    pgn_open_bytes(reader, data, int(size), 1, "bytes", nullptr);
    reader->quick = quick;
    std::string out;
    char text[256];
    while (true) {
        while (pgn_next_game(reader)) {
            out += std::string("[") + reader->result_tag + "|" + reader->fen_tag + "]";
            for (int read = 0; read != limit && pgn_next_move(reader, text, room); read++) {
                out += std::string(" ") + text + "@" + std::to_string(reader->last_move_line) +
                       ":" + std::to_string(reader->last_move_column);
            }
            out += ";";
        }
        if (!reader->failed) break;
        out += std::string("!") + reader->error + " " + std::to_string(reader->error_game) + ";";
        if (!resume || !pgn_resume(reader)) break;
    }
    pgn_close(reader);
    return out;
}

// Replays every game from the start position; false when a move is not legal
// or a game sets up another position (make-book leaves those out).
static bool pgn_fuzz_replay(const char* path, int* move_count) {
    PgnReader* reader = &pgn_fuzz_reader;
    pgn_open(reader, path);
    bool playable = true;
    char text[256];
    while (pgn_next_game(reader)) {
        Board board;
        board_set_start(&board);
        if (reader->fen_tag[0] != '\0') playable = false;
        while (pgn_next_move(reader, text, sizeof text)) {
            FUZZ_CHECK(strlen(text) < sizeof text);
            if (!playable) continue;
            Move move = move_from_text(text, &board);
            if (move == NoMove || !move_legal_on(move, &board)) {
                playable = false;
                continue;
            }
            move_play(&board, move);
            (*move_count)++;
        }
        if (!playable) break;
    }
    pgn_close(reader);
    return playable;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    if (size < size_t(INT_MAX)) {
        const int readings[][2] = {{256, -1}, {12, -1}, {256, 3}}; // room, limit
        for (bool resume : {false, true}) {
            for (const auto& r : readings) {
                FUZZ_CHECK(pgn_fuzz_transcript(data, size, true, resume, r[0], r[1]) ==
                           pgn_fuzz_transcript(data, size, false, resume, r[0], r[1]));
            }
        }
    }
    const char* path = fuzz_write_file(data, size, 0);
    int move_count = 0;
    bool playable = false;
    bool read = fuzz_guarded([&] { playable = pgn_fuzz_replay(path, &move_count); });
    if (!read) {
        // A syntax error ended the reading with the file still open.
        if (pgn_fuzz_reader.input.file != nullptr) pgn_close(&pgn_fuzz_reader);
        return 0;
    }
    // A run that keeps no entry is refused, rightly: only games with moves go on.
    if (!playable || move_count == 0 || move_count > 2000) return 0;

    const char* book = fuzz_scratch_path("pgn.bin");
    char* argv[] = {const_cast<char*>("quendrix"),  const_cast<char*>("make-book"),
                    const_cast<char*>("-pgn"),      const_cast<char*>(path),
                    const_cast<char*>("-bin"),      const_cast<char*>(book),
                    const_cast<char*>("-min-game"), const_cast<char*>("1"),
                    const_cast<char*>("-threads"),  const_cast<char*>("1")};
    // Every game replayed, so make-book has nothing to refuse. One thread: a
    // fatal error returns to this target, which only its own thread can do.
    FUZZ_CHECK(fuzz_guarded([&] { book_make(10, argv); }));

    // The book is sound and holds no more entries than moves were played.
    FUZZ_CHECK(fuzz_written_book_entries(book) <= move_count);
    return 0;
}

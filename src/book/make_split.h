// Cutting a game file into pieces that each begin with a game, so that the
// pieces can be read by several threads at once and give, one after the
// other, what one reader of the whole file gives. A piece may end only
// before a "[" that begins a line outside comments and strings and does not
// follow a tag's "]": the first tag of a game. Each piece begins at column 0
// of a known line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "notation/pgn.h"

struct GameSplitter {
    int state;         // where the last byte scanned was: text, comment, string
    bool line_start;   // the next byte begins a line
    int last;          // the last byte of the text outside comments and blanks
    size_t scanned;    // bytes of the pending text scanned so far
    int64_t lines;     // newlines among them
    size_t cut;        // the last place a piece may end, 0 for none yet
    int64_t cut_lines; // newlines before it
};

// A blank other than a newline: it is never the last byte of the text.
inline bool split_is_blank(int c) {
    return pgn_is(c, PGN_CLASS_SPACE) && pgn_is(c, PGN_CLASS_IN_LINE);
}

// A splitter for a file's first byte.
void split_start(GameSplitter* splitter);
// Scans the pending bytes (the first size of bytes) not yet scanned for the
// places a piece may end.
void split_scan_bytes(GameSplitter* splitter, const unsigned char* bytes, size_t size);
inline void split_scan(GameSplitter* splitter, const std::vector<unsigned char>& pending) {
    split_scan_bytes(splitter, pending.data(), pending.size());
}
// Takes the last such place as the end of a piece, for pending bytes that
// then begin there: returns its place and puts the newlines before it in
// lines; 0 (nothing taken) when there is none.
size_t split_cut_taken(GameSplitter* splitter, int64_t* lines);
// Whether a "[" as the next byte would begin a piece.
bool split_at_cut(const GameSplitter* splitter);
// The first place at or after from, before size, that looks like the first
// tag of a game as most files write it: a "[" that begins a line after a
// blank line, the text before that not ending in "]". Only a guess: the
// place may lie in a comment or a string, which a scan from a known place
// tells. Size when there is none.
size_t split_guess(const unsigned char* bytes, size_t from, size_t size);
// What the last bytes of a text tell of its end, once a reader has gone
// through the whole text without an error and without passing over any of it
// unread (every comment and string in it is then closed): the end is a place
// a piece may end, it is not, or only a scan from the start tells, where a
// comment or an escape line may be the last thing in the text.
constexpr int SPLIT_END_CUT = 1;
constexpr int SPLIT_END_NO_CUT = 0;
constexpr int SPLIT_END_UNKNOWN = -1;
int split_end_after_reading(const unsigned char* bytes, size_t size);
// Moves the bytes before the last such place from pending into piece and
// returns the newlines among them; false (nothing moved) when there is none.
bool split_take(GameSplitter* splitter, std::vector<unsigned char>* pending,
                std::vector<unsigned char>* piece, int64_t* lines);

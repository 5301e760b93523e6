// The PGN reader: a streaming reader of game files (plain, gzip or zstd, or
// bytes in memory), one game at a time, in three layers (characters with line
// and column, tokens with one push-back, games), beside which quick paths
// (pgn_quick.h) take the usual tag and move steps straight from the buffer,
// the moves several at a time, and leave the reader exactly where the layers
// would. A main-line move is handed out without the token after it: the
// NAGs that follow it are read by the next step. It hands out the main-line
// move texts and the "Result" and "FEN" tag values, and every tag to a
// caller's tag hook. Every syntax or read error names the line and column,
// the game and the file; it is fatal, or, for a reader that keeps its
// errors, kept, and the input ends there unless the caller resumes at the
// next game (pgn_resume). The character classes of the game text are here
// too, for the reader and for make-book's cutter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "notation/input.h"

constexpr int PGN_STRING_SIZE = 256;   // tok_text and the tag values, terminator included
constexpr int PGN_BUFFER_SIZE = 65536; // bytes read from the file at a time

constexpr int PGN_CHAR_EOF = 256;   // ch at the end of input
constexpr int PGN_ERROR_SIZE = 400; // a kept error message

constexpr int PGN_TOK_ERROR = -1;
constexpr int PGN_TOK_EOF = 256;
constexpr int PGN_TOK_SYMBOL = 257;
constexpr int PGN_TOK_STRING = 258;
constexpr int PGN_TOK_INTEGER = 259;
constexpr int PGN_TOK_NAG = 260;
constexpr int PGN_TOK_RESULT = 261;
// Single-character tokens have the character's code as their type: . [ ] ( ) < >

// Character classes of the game text, for every character and the end of
// input: one table for the reader's lexer and quick paths and for the cutter
// that splits a file at its games.
constexpr int PGN_CLASS_SPACE = 1;
constexpr int PGN_CLASS_DIGIT = 2;
constexpr int PGN_CLASS_ALNUM = 4;      // starts a symbol
constexpr int PGN_CLASS_SYMBOL = 8;     // continues a symbol
constexpr int PGN_CLASS_IN_BRACES = 16; // stays inside a {} comment: all but }
constexpr int PGN_CLASS_IN_LINE = 32;   // stays inside a ; comment: all but a newline
constexpr int PGN_CLASS_IN_STRING = 64; // taken as it is in a string: all but " \\ and a newline
// Begins what is passed over between two tokens: a blank, or the first
// character of a comment or an escape line.
constexpr int PGN_CLASS_SKIPPED = 128;
// Changes nothing between tokens but the last character of the text: all but
// a newline and what opens a tag, a comment, an escape line or a string.
constexpr int PGN_CLASS_IN_TEXT = 256;
constexpr int PGN_CLASS_IN_BRACES_LINE = 512; // stays on a line of a {} comment: all but } newline

struct PgnClassTable {
    uint16_t of[PGN_CHAR_EOF + 1];
    constexpr PgnClassTable() : of() {
        for (int c : {' ', '\t', '\n', '\v', '\f', '\r'})
            of[c] = PGN_CLASS_SPACE | PGN_CLASS_SKIPPED;
        for (int c : {';', '{', '%'}) of[c] = PGN_CLASS_SKIPPED;
        for (int c = '0'; c <= '9'; c++)
            of[c] = PGN_CLASS_DIGIT | PGN_CLASS_ALNUM | PGN_CLASS_SYMBOL;
        for (int c = 'A'; c <= 'Z'; c++) of[c] = PGN_CLASS_ALNUM | PGN_CLASS_SYMBOL;
        for (int c = 'a'; c <= 'z'; c++) of[c] = PGN_CLASS_ALNUM | PGN_CLASS_SYMBOL;
        for (int c : {'_', '+', '#', '=', ':', '-', '/'}) of[c] = PGN_CLASS_SYMBOL;
        for (int c = 0; c < PGN_CHAR_EOF; c++) {
            if (c != '}') of[c] |= PGN_CLASS_IN_BRACES;
            if (c != '\n') of[c] |= PGN_CLASS_IN_LINE;
            if (c != '"' && c != '\\' && c != '\n') of[c] |= PGN_CLASS_IN_STRING;
            if (c != '}' && c != '\n') of[c] |= PGN_CLASS_IN_BRACES_LINE;
            if (c != '\n' && c != '[' && c != '{' && c != ';' && c != '%' && c != '"')
                of[c] |= PGN_CLASS_IN_TEXT;
        }
    }
};
inline constexpr PgnClassTable pgn_classes;

constexpr bool pgn_is(int c, int char_class) {
    return (pgn_classes.of[c] & char_class) != 0;
}

// Called, when a reader has one, with every tag that pgn_next_game reads, in
// the game's order: its name and its value (unescaped, not terminated). It
// lets a caller look at the tags the reader does not keep while the reader
// reads them, at no cost to a reader without one.
using PgnTagHook = void (*)(void* context, const char* name, int name_len, const char* value,
                            int value_len);

// Where a reader stands in its input: enough to go back there.
struct PgnPlace {
    int buffer_pos;
    int line;
    int column;
    int ch;
    bool ch_held;
    bool at_end;
};

// A main-line move read ahead by the quick paths, with its place.
constexpr int PGN_AHEAD_SIZE = 128;
constexpr int PGN_AHEAD_COPY = 16; // the moves after the first are shorter
struct PgnAhead {
    int start; // of its text in the data
    int line;
    int column;
    int len;
};

struct PgnReader {
    InputFile input;
    const char* path; // the file, for messages
    int game_nb;      // games begun by pgn_next_game; errors name the game and the file
    int ch;           // current character 0..255, or PGN_CHAR_EOF
    int line;         // line of ch, from 1
    int column;       // column of ch, from 0; a tab moves to the next multiple of 8
    bool ch_held;     // ch was pushed back: the next read keeps it
    bool ch_fresh;    // no character read yet
    bool quick;       // the quick paths may take steps (true once open); false
                      // reads every step through the token layer

    int tok_type;
    char tok_text[PGN_STRING_SIZE];
    int tok_len;
    int tok_line;
    int tok_column;
    bool tok_held; // the current token was pushed back
    // The last token read was a main-line move: the NAGs after it are read
    // with the next token, by the next step.
    bool after_move;
    // Moves read ahead, [ahead_next, ahead_end) of the table still to be
    // handed out by pgn_next_move (both at its start when there are none).
    // While there are any, the place above (the position, the characters and
    // tokens held) is that of the step that read them; any other reading
    // first drops them, which brings the place up to the last move handed
    // out.
    PgnAhead ahead[PGN_AHEAD_SIZE];
    const PgnAhead* ahead_next;
    const PgnAhead* ahead_end;

    char result_tag[PGN_STRING_SIZE];
    char fen_tag[PGN_STRING_SIZE];
    PgnTagHook tag_hook; // null (as opened) or called with every tag
    void* tag_context;
    int last_move_line; // position of the last move handed out, -1 before
    int last_move_column;
    int last_move_length; // its length, 0 before

    // A reader that keeps its errors stops at the first one as at the end of
    // its input, with the message (without its newline) in error.
    bool keep_errors;
    bool failed;
    char error[PGN_ERROR_SIZE];
    int error_game; // game_nb when the error was kept, at least 1

    // Where the input stood when a syntax error was kept, for pgn_resume;
    // a read error cannot be resumed from.
    bool resumable;
    PgnPlace resume_at;
    int resume_last; // the last character of the text before, 0 for none

    // data[buffer_pos..buffer_end] is unread: the buffer, which the file is
    // read into block by block, or bytes in memory (end_error: the read error
    // that follows them, or null).
    const unsigned char* data;
    int buffer_pos;
    int buffer_end;
    bool at_end; // the file gave its last byte
    bool in_memory;
    const char* end_error;
    unsigned char buffer[PGN_BUFFER_SIZE];
};

// Opens a plain, gzip or zstd file, or standard input for "-". Its errors
// end the program, with " in game %d of \"%s\"" after the message.
void pgn_open(PgnReader* reader, const char* path);
// Reads size bytes in memory, a part of the file at path that begins at
// column 0 of the given line; its errors are kept (keep_errors). end_error,
// when not null, is the read error that comes after the bytes.
void pgn_open_bytes(PgnReader* reader, const unsigned char* bytes, int size, int first_line,
                    const char* path, const char* end_error);
void pgn_close(PgnReader* reader);

void pgn_char_read(PgnReader* reader);
void pgn_skip_blanks(PgnReader* reader);
void pgn_read_token(PgnReader* reader);
void pgn_token_read(PgnReader* reader);

// Reads the tag section of the next game; false at the end of the input.
bool pgn_next_game(PgnReader* reader);
// Copies the next main-line move into text (size bytes); false at the result token.
inline bool pgn_next_move(PgnReader* reader, char* text, int size);
// pgn_next_move when no move read ahead is waiting to be handed out.
bool pgn_next_move_read(PgnReader* reader, char* text, int size);

// After a kept syntax error, reads on from where the error was found to the
// next game's tag section, and clears the error: pgn_next_game then reads
// that game, as the next one of the input. The next game begins at the first
// "[" that opens a line and whose last character before it, blanks aside, is
// not "]" (so a bad tag section is passed over whole, and a "[" that opens a
// line where a move was expected begins the next game at once). Comments and
// strings are not looked at on the way, since a broken one is often the error.
// False, and the error kept, for a read error, which cannot be resumed from,
// or for a reader without a kept error. At the end of the input it is true
// and pgn_next_game finds no game.
bool pgn_resume(PgnReader* reader);

// A move read ahead is handed out where the caller asks for it, without a
// call: the moves after the first one read ahead are each shorter than
// PGN_AHEAD_COPY with as many bytes of the data from their start, so one
// copy of that many bytes takes one into a room at least as large.
inline bool pgn_next_move(PgnReader* reader, char* text, int size) {
    if (reader->ahead_next < reader->ahead_end && size >= PGN_AHEAD_COPY) {
        const PgnAhead* move = reader->ahead_next++;
        memcpy(text, reader->data + move->start, PGN_AHEAD_COPY);
        text[move->len] = '\0';
        reader->last_move_length = move->len;
        reader->last_move_line = move->line;
        reader->last_move_column = move->column;
        return true;
    }
    return pgn_next_move_read(reader, text, size);
}

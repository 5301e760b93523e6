#include "notation/pgn.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "foundation/util.h"

// Positions saturate instead of overflowing on absurdly long inputs.
static int pgn_saturating_add(int value, int amount) {
    return value > INT_MAX - amount ? INT_MAX : value + amount;
}

// An error of the reader: fatal, or kept by a reader that keeps its errors,
// which then stops as at the end of its input. The message names the game
// being read (before the first game's first token that is game 1) and the file.
static void pgn_fail(PgnReader* reader, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

static void pgn_fail(PgnReader* reader, const char* format, ...) {
    if (reader->failed) return;
    va_list args;
    va_start(args, format);
    vsnprintf(reader->error, sizeof reader->error, format, args);
    va_end(args);
    size_t length = strlen(reader->error);
    if (length > 0 && reader->error[length - 1] == '\n') reader->error[length - 1] = '\0';
    reader->error_game = reader->game_nb > 0 ? reader->game_nb : 1;
    if (!reader->keep_errors) {
        my_fatal_error("%s in game %d of \"%s\"\n", reader->error, reader->error_game,
                       reader->path);
    }
    reader->failed = true;
    reader->at_end = true;
    reader->buffer_pos = reader->buffer_end;
    reader->ch = PGN_CHAR_EOF;
    reader->ch_held = false;
    reader->tok_held = false;
    reader->tok_type = PGN_TOK_EOF;
}

// Refills the buffer; false at the end of the input or after a read error.
static bool pgn_buffer_fill(PgnReader* reader) {
    if (reader->at_end) return false;
    if (reader->in_memory) {
        reader->at_end = true;
        if (reader->end_error != nullptr)
            pgn_fail(reader, "pgn_char_read(): %s\n", reader->end_error);
        return false;
    }
    int got = input_read(&reader->input, reader->buffer, PGN_BUFFER_SIZE);
    if (got < 0) {
        pgn_fail(reader, "pgn_char_read(): %s\n", reader->input.error);
        return false;
    }
    if (got == 0) {
        reader->at_end = true;
        return false;
    }
    reader->buffer_pos = 0;
    reader->buffer_end = int(got);
    return true;
}

static void pgn_reset(PgnReader* reader, const char* path) {
    reader->path = path;
    reader->game_nb = 0;
    reader->ch = PGN_CHAR_EOF;
    reader->line = 1;
    reader->column = 0;
    reader->ch_held = false;
    reader->ch_fresh = true;
    reader->tok_type = PGN_TOK_ERROR;
    reader->tok_text[0] = '\0';
    reader->tok_len = -1;
    reader->tok_line = -1;
    reader->tok_column = -1;
    reader->tok_held = false;
    strcpy(reader->result_tag, "*");
    reader->fen_tag[0] = '\0';
    reader->last_move_line = -1;
    reader->last_move_column = -1;
    reader->last_move_length = 0;
    reader->keep_errors = false;
    reader->failed = false;
    reader->error[0] = '\0';
    reader->error_game = 0;
    reader->data = reader->buffer;
    reader->buffer_pos = 0;
    reader->buffer_end = 0;
    reader->at_end = false;
    reader->in_memory = false;
    reader->end_error = nullptr;
}

void pgn_open(PgnReader* reader, const char* path) {
    pgn_reset(reader, path);
    if (!input_open(&reader->input, path)) {
        my_fatal_error("pgn_open(): can't open file \"%s\": %s\n", path, strerror(errno));
    }
    // Files saved by some editors begin with a UTF-8 byte order mark; it is
    // not part of the game text and is passed over before line 1, column 0.
    if (pgn_buffer_fill(reader) && reader->buffer_end >= 3 &&
        memcmp(reader->buffer, "\xEF\xBB\xBF", 3) == 0) {
        reader->buffer_pos = 3;
    }
}

void pgn_open_bytes(PgnReader* reader, const unsigned char* bytes, int size, int first_line,
                    const char* path, const char* end_error) {
    pgn_reset(reader, path);
    reader->input.file = nullptr;
    reader->keep_errors = true;
    reader->in_memory = true;
    reader->data = bytes;
    reader->buffer_end = size;
    reader->line = first_line;
    reader->end_error = end_error;
}

void pgn_close(PgnReader* reader) {
    if (!reader->in_memory) input_close(&reader->input);
}

// Moves the position past the character c: a newline to the next line, a
// tab to the next multiple of 8, anything else one column.
static inline void pgn_step_past(int c, int* line, int* column) {
    if (c == '\n') {
        *line = pgn_saturating_add(*line, 1);
        *column = 0;
    } else if (c == '\t') {
        *column = pgn_saturating_add(*column - *column % 8, 8);
    } else {
        *column = pgn_saturating_add(*column, 1);
    }
}

// The character layer's work, inlined into the lexer: advance the position
// past the previous character, then take the next one from the buffer.
static inline void pgn_char_next(PgnReader* reader) {
    if (reader->ch_held) {
        reader->ch_held = false;
        return;
    }
    if (reader->ch_fresh) {
        reader->ch_fresh = false;
    } else {
        pgn_step_past(reader->ch, &reader->line, &reader->column);
    }
    if (reader->buffer_pos == reader->buffer_end && !pgn_buffer_fill(reader)) {
        reader->ch = PGN_CHAR_EOF;
        return;
    }
    reader->ch = reader->data[reader->buffer_pos++];
}

void pgn_char_read(PgnReader* reader) {
    pgn_char_next(reader);
}

// Character classes of the lexer, for every character and the end of input.
constexpr int PGN_CLASS_SPACE = 1;
constexpr int PGN_CLASS_DIGIT = 2;
constexpr int PGN_CLASS_ALNUM = 4;      // starts a symbol
constexpr int PGN_CLASS_SYMBOL = 8;     // continues a symbol
constexpr int PGN_CLASS_IN_BRACES = 16; // stays inside a {} comment: all but }
constexpr int PGN_CLASS_IN_LINE = 32;   // stays inside a ; comment: all but a newline
constexpr int PGN_CLASS_IN_STRING = 64; // taken as it is in a string: all but " \\ and a newline
constexpr int PGN_CLASS_IN_SHORT_COMMENT =
    128; // inside a {} comment on one line: all but } newline tab

struct PgnClassTable {
    unsigned char of[PGN_CHAR_EOF + 1];
    constexpr PgnClassTable() : of() {
        for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) of[c] = PGN_CLASS_SPACE;
        for (int c = '0'; c <= '9'; c++)
            of[c] = PGN_CLASS_DIGIT | PGN_CLASS_ALNUM | PGN_CLASS_SYMBOL;
        for (int c = 'A'; c <= 'Z'; c++) of[c] = PGN_CLASS_ALNUM | PGN_CLASS_SYMBOL;
        for (int c = 'a'; c <= 'z'; c++) of[c] = PGN_CLASS_ALNUM | PGN_CLASS_SYMBOL;
        for (int c : {'_', '+', '#', '=', ':', '-', '/'}) of[c] = PGN_CLASS_SYMBOL;
        for (int c = 0; c < PGN_CHAR_EOF; c++) {
            if (c != '}') of[c] |= PGN_CLASS_IN_BRACES;
            if (c != '\n') of[c] |= PGN_CLASS_IN_LINE;
            if (c != '"' && c != '\\' && c != '\n') of[c] |= PGN_CLASS_IN_STRING;
            if (c != '}' && c != '\n' && c != '\t') of[c] |= PGN_CLASS_IN_SHORT_COMMENT;
        }
    }
};
constexpr PgnClassTable pgn_classes;

static inline bool pgn_is(int c, int char_class) {
    return (pgn_classes.of[c] & char_class) != 0;
}

// Passes over the run of characters of the class that begins with the
// current one, straight from the buffer with the position in locals, until
// a character outside the class (or the end of the buffer) is current. The
// position moves exactly as one pgn_char_next per character would move it.
// The current character must not be held back.
static inline void pgn_skip_run(PgnReader* reader, int char_class) {
    const unsigned char* buffer = reader->data;
    int pos = reader->buffer_pos;
    int end = reader->buffer_end;
    int line = reader->line;
    int column = reader->column;
    int c = reader->ch;
    while (pos < end && pgn_is(c, char_class)) {
        pgn_step_past(c, &line, &column);
        c = buffer[pos++];
    }
    reader->ch = c;
    reader->line = line;
    reader->column = column;
    reader->buffer_pos = pos;
}

void pgn_skip_blanks(PgnReader* reader) {
    while (true) {
        pgn_char_next(reader);
        pgn_skip_run(reader, PGN_CLASS_SPACE);
        int c = reader->ch;
        if (pgn_is(c, PGN_CLASS_SPACE)) continue;
        if (c == ';' || (c == '%' && reader->column == 0)) {
            // A comment or escape line runs to the end of its line, or of the
            // file when the last line has no newline.
            do {
                pgn_char_next(reader);
                pgn_skip_run(reader, PGN_CLASS_IN_LINE);
            } while (reader->ch != '\n' && reader->ch != PGN_CHAR_EOF);
            if (reader->ch == PGN_CHAR_EOF) return;
            continue;
        }
        if (c == '{') {
            do {
                pgn_char_next(reader);
                pgn_skip_run(reader, PGN_CLASS_IN_BRACES);
                if (reader->ch == PGN_CHAR_EOF) {
                    pgn_fail(reader, "pgn_skip_blanks(): EOF in comment at line %d, column %d\n",
                             reader->line, reader->column);
                    return;
                }
            } while (reader->ch != '}');
            continue;
        }
        return;
    }
}

// Appends the current character to the token text, which holds at most 255.
static void pgn_token_append(PgnReader* reader, int c, const char* what) {
    if (reader->tok_len >= PGN_STRING_SIZE - 1) {
        pgn_fail(reader, "pgn_read_token(): %s too long at line %d, column %d\n", what,
                 reader->line, reader->column);
        return;
    }
    reader->tok_text[reader->tok_len++] = char(c);
    reader->tok_text[reader->tok_len] = '\0';
}

// A token of one character.
static void pgn_token_set(PgnReader* reader, int type, char c) {
    reader->tok_type = type;
    reader->tok_text[0] = c;
    reader->tok_text[1] = '\0';
    reader->tok_len = 1;
}

// Symbols are most of a game file, so their characters are taken straight
// from the buffer with the position in locals; pgn_char_next takes over only
// at the end of the buffer. The result is the same as one pgn_char_next per
// character: a symbol holds no newline or tab, so each one moves a column.
static inline void pgn_symbol_end(PgnReader* reader, int len, bool digits) {
    const char* text = reader->tok_text;
    reader->tok_len = len;
    reader->tok_type = digits ? PGN_TOK_INTEGER : PGN_TOK_SYMBOL;
    // Results begin with 0 or 1. The text was just stored byte by byte, so
    // it is read back a byte at a time: a wider read of it would wait for
    // the stores to complete.
    if (text[0] != '0' && text[0] != '1') return;
    if ((len == 3 && text[1] == '-' && text[2] == (text[0] == '1' ? '0' : '1')) ||
        (len == 7 && text[0] == '1' && memcmp(text + 1, "/2-1/2", 6) == 0)) {
        reader->tok_type = PGN_TOK_RESULT;
    }
}

static void pgn_read_symbol(PgnReader* reader) {
    char* text = reader->tok_text;
    const unsigned char* buffer = reader->data;
    int pos = reader->buffer_pos;
    int end = reader->buffer_end;
    int column = reader->column;
    int c = reader->ch;
    // Nearly every symbol ends within the buffer and fits the token: it is
    // copied in one pass. The others take the steps below from its start.
    int limit = std::min(end, pos + PGN_STRING_SIZE - 2);
    int scan = pos;
    int run = 1;
    int classes = pgn_classes.of[c];
    text[0] = char(c);
    while (scan < limit && pgn_is(buffer[scan], PGN_CLASS_SYMBOL)) {
        classes &= pgn_classes.of[buffer[scan]];
        text[run++] = char(buffer[scan++]);
    }
    if (scan < end && !pgn_is(buffer[scan], PGN_CLASS_SYMBOL) && column <= INT_MAX - run) {
        text[run] = '\0';
        reader->ch = buffer[scan];
        reader->column = column + run;
        reader->buffer_pos = scan + 1;
        reader->ch_held = true;
        pgn_symbol_end(reader, run, (classes & PGN_CLASS_DIGIT) != 0);
        return;
    }
    int len = 0;
    bool digits = true;
    while (true) {
        if (len >= PGN_STRING_SIZE - 1) {
            pgn_fail(reader, "pgn_read_token(): symbol too long at line %d, column %d\n",
                     reader->line, column);
            return;
        }
        if (!pgn_is(c, PGN_CLASS_DIGIT)) digits = false;
        text[len++] = char(c);
        if (pos < end) {
            column = pgn_saturating_add(column, 1);
            c = buffer[pos++];
        } else {
            reader->ch = c;
            reader->column = column;
            reader->buffer_pos = pos;
            pgn_char_next(reader);
            c = reader->ch;
            column = reader->column;
            pos = reader->buffer_pos;
            end = reader->buffer_end;
        }
        if (!pgn_is(c, PGN_CLASS_SYMBOL)) break;
    }
    reader->ch = c;
    reader->column = column;
    reader->buffer_pos = pos;
    reader->ch_held = true;
    text[len] = '\0';
    pgn_symbol_end(reader, len, digits);
}

static void pgn_read_string(PgnReader* reader) {
    reader->tok_type = PGN_TOK_STRING;
    while (true) {
        pgn_char_next(reader);
        // Plain characters are taken straight from the buffer; the last one
        // of the buffer, and every other character, by the steps below.
        while (pgn_is(reader->ch, PGN_CLASS_IN_STRING) && reader->buffer_pos < reader->buffer_end) {
            // A run without tabs that ends within the buffer and fits the
            // token is copied in one pass, each character a column.
            const unsigned char* data = reader->data;
            int pos = reader->buffer_pos;
            int len = reader->tok_len;
            int limit = std::min(reader->buffer_end, pos + (PGN_STRING_SIZE - 2 - len));
            char* text = reader->tok_text;
            if (reader->ch != '\t' && len < PGN_STRING_SIZE - 1) {
                int scan = pos;
                int run = 1;
                text[len] = char(reader->ch);
                while (scan < limit && data[scan] != '\t' &&
                       pgn_is(data[scan], PGN_CLASS_IN_STRING)) {
                    text[len + run++] = char(data[scan++]);
                }
                // Wherever the run stops, the reader is where as many steps
                // would leave it.
                if (scan < reader->buffer_end && reader->column <= INT_MAX - run) {
                    reader->tok_len = len + run;
                    text[reader->tok_len] = '\0';
                    reader->column += run;
                    reader->ch = data[scan];
                    reader->buffer_pos = scan + 1;
                    continue;
                }
                text[len] = '\0';
            }
            pgn_token_append(reader, reader->ch, "string");
            if (reader->failed) return;
            int step = reader->ch == '\t' ? 8 - reader->column % 8 : 1;
            reader->column = pgn_saturating_add(reader->column, step);
            reader->ch = reader->data[reader->buffer_pos++];
        }
        if (reader->ch == PGN_CHAR_EOF) {
            pgn_fail(reader, "pgn_read_token(): EOF in string at line %d, column %d\n",
                     reader->line, reader->column);
            return;
        }
        if (reader->ch == '"') return;
        if (reader->ch == '\\') {
            pgn_char_next(reader);
            if (reader->ch == PGN_CHAR_EOF) {
                pgn_fail(reader, "pgn_read_token(): EOF in string at line %d, column %d\n",
                         reader->line, reader->column);
                return;
            }
            // Only \" and \\ are escapes; any other backslash is kept as written.
            if (reader->ch != '"' && reader->ch != '\\') pgn_token_append(reader, '\\', "string");
        }
        pgn_token_append(reader, reader->ch, "string");
        if (reader->failed) return;
    }
}

static void pgn_read_nag(PgnReader* reader) {
    reader->tok_type = PGN_TOK_NAG;
    while (true) {
        pgn_char_next(reader);
        if (!pgn_is(reader->ch, PGN_CLASS_DIGIT)) break;
        if (reader->tok_len >= 3) {
            pgn_fail(reader, "pgn_read_token(): NAG too long at line %d, column %d\n", reader->line,
                     reader->column);
            return;
        }
        pgn_token_append(reader, reader->ch, "NAG");
    }
    reader->ch_held = true;
    if (reader->tok_len == 0) {
        pgn_fail(reader, "pgn_read_token(): malformed NAG at line %d, column %d\n", reader->line,
                 reader->column);
    }
}

// "!" and "?" glyphs: one character, or two when the next one is "!" or "?".
static void pgn_read_glyph(PgnReader* reader, char single, char after_bang, char after_query) {
    pgn_char_next(reader);
    if (reader->ch == '!') {
        pgn_token_set(reader, PGN_TOK_NAG, after_bang);
    } else if (reader->ch == '?') {
        pgn_token_set(reader, PGN_TOK_NAG, after_query);
    } else {
        reader->ch_held = true;
        pgn_token_set(reader, PGN_TOK_NAG, single);
    }
}

// True when c, taken as the current character, ends pgn_skip_blanks at once:
// neither a blank nor what begins a comment ("%" only in column 0, but it is
// left to pgn_skip_blanks wherever it stands).
static inline bool pgn_ends_blanks(int c) {
    return !pgn_is(c, PGN_CLASS_SPACE) && c != ';' && c != '{' && c != '%';
}

// The quick paths of the game and move layers below read the usual shapes of
// a game file (a tag on its line, a move number, its dots and a move, short
// comments) straight from the buffer, with the reader's state in a cursor of
// locals. They commit that state only when the whole step succeeded and left
// the reader exactly where the token layer would; at anything else (the end
// of the buffer, NAGs, variations, escapes, errors) they change nothing and
// the token layer takes the step.
struct PgnCursor {
    const unsigned char* data;
    int pos; // of the character after c
    int end;
    int line; // of c
    int column;
    int c;
    bool held; // c is the next character to take, as ch_held
};

__attribute__((always_inline)) static inline PgnCursor pgn_cursor_of(const PgnReader* reader) {
    return {reader->data,   reader->buffer_pos, reader->buffer_end, reader->line,
            reader->column, reader->ch,         reader->ch_held};
}

__attribute__((always_inline)) static inline void pgn_cursor_commit(PgnReader* reader,
                                                                    const PgnCursor* cursor) {
    reader->buffer_pos = cursor->pos;
    reader->line = cursor->line;
    reader->column = cursor->column;
    reader->ch = cursor->c;
    reader->ch_held = cursor->held;
}

// Takes the next character as pgn_char_next does; false at the end of the buffer.
__attribute__((always_inline)) static inline bool pgn_cursor_next(PgnCursor* cursor) {
    if (cursor->held) {
        cursor->held = false;
        return true;
    }
    if (cursor->pos >= cursor->end) return false;
    pgn_step_past(cursor->c, &cursor->line, &cursor->column);
    cursor->c = cursor->data[cursor->pos++];
    return true;
}

// Passes over blanks and short comments (on one line, without tabs, with
// the character after them in the buffer) from the cursor's current
// character, within the buffer, each comment character a column.
__attribute__((always_inline)) static inline void pgn_cursor_pass_blanks(PgnCursor* cursor) {
    const unsigned char* data = cursor->data;
    int pos = cursor->pos;
    int end = cursor->end;
    int c = cursor->c;
    while (pos < end) {
        if (pgn_is(c, PGN_CLASS_SPACE)) {
            pgn_step_past(c, &cursor->line, &cursor->column);
            c = data[pos++];
            continue;
        }
        if (c != '{') break;
        int scan = pos;
        while (scan < end && pgn_is(data[scan], PGN_CLASS_IN_SHORT_COMMENT)) scan++;
        if (scan + 1 >= end || data[scan] != '}' || cursor->column > INT_MAX - (scan - pos + 2))
            break;
        cursor->column += scan - pos + 2;
        c = data[scan + 1];
        pos = scan + 2;
    }
    cursor->pos = pos;
    cursor->c = c;
}

// pgn_skip_blanks_quickly on the cursor, up to the first character of the
// token; false when pgn_skip_blanks would have to take over.
__attribute__((always_inline)) static inline bool pgn_cursor_skip_blanks(PgnCursor* cursor) {
    if (!pgn_cursor_next(cursor)) return false;
    pgn_cursor_pass_blanks(cursor);
    return pgn_ends_blanks(cursor->c);
}

// pgn_skip_blanks for the usual ways between two tokens: blanks (newlines
// among them) and short comments within the buffer, passed over with the
// position in locals. Other comments, the end of the buffer or the first
// character of the input are left to pgn_skip_blanks with the character
// reached held back, which leaves the reader exactly where pgn_skip_blanks
// alone would.
static inline void pgn_skip_blanks_quickly(PgnReader* reader) {
    if (reader->ch_fresh || (!reader->ch_held && reader->buffer_pos >= reader->buffer_end)) {
        pgn_skip_blanks(reader);
        return;
    }
    PgnCursor cursor = pgn_cursor_of(reader);
    pgn_cursor_next(&cursor);
    pgn_cursor_pass_blanks(&cursor);
    cursor.held = !pgn_ends_blanks(cursor.c);
    pgn_cursor_commit(reader, &cursor);
    if (reader->ch_held) pgn_skip_blanks(reader);
}

void pgn_read_token(PgnReader* reader) {
    pgn_skip_blanks_quickly(reader);
    reader->tok_line = reader->line;
    reader->tok_column = reader->column;
    reader->tok_type = PGN_TOK_ERROR;
    reader->tok_text[0] = '\0';
    reader->tok_len = 0;

    int c = reader->ch;
    // Symbols (moves and move numbers) are most tokens: tried first.
    if (pgn_is(c, PGN_CLASS_ALNUM)) {
        pgn_read_symbol(reader);
    } else if (c == PGN_CHAR_EOF) {
        reader->tok_type = PGN_TOK_EOF;
    } else if (c == '.' || c == '[' || c == ']' || c == '(' || c == ')' || c == '<' || c == '>') {
        pgn_token_set(reader, c, char(c));
    } else if (c == '*') {
        pgn_token_set(reader, PGN_TOK_RESULT, '*');
    } else if (c == '!') {
        pgn_read_glyph(reader, '1', '3', '5');
    } else if (c == '?') {
        pgn_read_glyph(reader, '2', '6', '4');
    } else if (c == '"') {
        pgn_read_string(reader);
    } else if (c == '$') {
        pgn_read_nag(reader);
    }
    // Any other character is consumed and leaves the error type.
    if (reader->failed) {
        // A kept error ends the input: what was read of the token is dropped.
        reader->tok_type = PGN_TOK_EOF;
        reader->tok_text[0] = '\0';
        reader->tok_len = 0;
    }
}

void pgn_token_read(PgnReader* reader) {
    if (reader->tok_held) {
        reader->tok_held = false;
        return;
    }
    pgn_read_token(reader);
    if (reader->tok_type == PGN_TOK_ERROR) {
        pgn_fail(reader, "pgn_token_read(): lexical error at line %d, column %d\n",
                 reader->tok_line, reader->tok_column);
    }
}

// A symbol token that ends within the buffer, as pgn_read_symbol reads it:
// its first character is the cursor's, the others follow in the buffer.
struct PgnQuickToken {
    int type;
    int start; // of its text in the data
    int len;
    int line;
    int column;
};

__attribute__((always_inline)) static inline bool pgn_cursor_symbol(PgnCursor* cursor,
                                                                    PgnQuickToken* token) {
    const unsigned char* data = cursor->data;
    int pos = cursor->pos;
    if (!pgn_is(cursor->c, PGN_CLASS_ALNUM) || pos == 0 || data[pos - 1] != cursor->c) return false;
    int limit = std::min(cursor->end, pos + PGN_STRING_SIZE - 2);
    int scan = pos;
    while (scan < limit && pgn_is(data[scan], PGN_CLASS_SYMBOL)) scan++;
    int len = scan - pos + 1;
    if (scan >= cursor->end || pgn_is(data[scan], PGN_CLASS_SYMBOL) ||
        cursor->column > INT_MAX - len) {
        return false;
    }
    const unsigned char* text = data + pos - 1;
    token->type = PGN_TOK_SYMBOL;
    if (pgn_is(text[0], PGN_CLASS_DIGIT)) {
        bool digits = true;
        for (int i = 1; i < len; i++) digits = digits && pgn_is(text[i], PGN_CLASS_DIGIT);
        if (digits) token->type = PGN_TOK_INTEGER;
        if ((len == 3 && (text[0] == '0' || text[0] == '1') && text[1] == '-' &&
             text[2] == (text[0] == '1' ? '0' : '1')) ||
            (len == 7 && memcmp(text, "1/2-1/2", 7) == 0)) {
            token->type = PGN_TOK_RESULT;
        }
    }
    token->start = pos - 1;
    token->len = len;
    token->line = cursor->line;
    token->column = cursor->column;
    cursor->column += len;
    cursor->c = data[scan];
    cursor->pos = scan + 1;
    cursor->held = true;
    return true;
}

// Copies a token's len bytes and puts the terminator after them. Tokens are
// short: when 16 bytes can be read at from and written at to, one copy of 16
// bytes does it.
__attribute__((always_inline)) static inline void
pgn_copy_text(char* to, int to_room, const void* from, int from_room, int len) {
    if (len < 16 && to_room >= 16 && from_room >= 16) {
        memcpy(to, from, 16);
    } else {
        memcpy(to, from, size_t(len));
    }
    to[len] = '\0';
}

// Makes the token the reader's current one.
__attribute__((always_inline)) static inline void
pgn_quick_token_commit(PgnReader* reader, const PgnQuickToken* token) {
    reader->tok_type = token->type;
    pgn_copy_text(reader->tok_text, PGN_STRING_SIZE, reader->data + token->start,
                  reader->buffer_end - token->start, token->len);
    reader->tok_len = token->len;
    reader->tok_line = token->line;
    reader->tok_column = token->column;
}

// A tag "[Name "value"]" whose value has no escape, tab or newline, read
// whole; false (and the reader unchanged) for anything else.
static bool pgn_next_tag_quickly(PgnReader* reader) {
    if (reader->failed || reader->tok_held || reader->ch_fresh) return false;
    PgnCursor cursor = pgn_cursor_of(reader);
    if (!pgn_cursor_skip_blanks(&cursor) || cursor.c != '[') return false;
    if (!pgn_cursor_skip_blanks(&cursor)) return false;
    PgnQuickToken name;
    if (!pgn_cursor_symbol(&cursor, &name) || name.type != PGN_TOK_SYMBOL) return false;
    if (!pgn_cursor_skip_blanks(&cursor) || cursor.c != '"') return false;
    // The value: a run of plain characters closed by a quote, well within
    // the token's size.
    const unsigned char* data = cursor.data;
    int value_start = cursor.pos;
    int limit = std::min(cursor.end, value_start + PGN_STRING_SIZE / 2);
    int scan = value_start;
    while (scan < limit && data[scan] != '\t' && pgn_is(data[scan], PGN_CLASS_IN_STRING)) scan++;
    int value_len = scan - value_start;
    if (scan >= limit || data[scan] != '"' || cursor.column > INT_MAX - (value_len + 1))
        return false;
    cursor.column += value_len + 1;
    cursor.c = '"';
    cursor.pos = scan + 1;
    if (!pgn_cursor_skip_blanks(&cursor) || cursor.c != ']') return false;

    char* kept = nullptr;
    const unsigned char* name_text = data + name.start;
    if (name.len == 6 && memcmp(name_text, "Result", 6) == 0) kept = reader->result_tag;
    if (name.len == 3 && memcmp(name_text, "FEN", 3) == 0) kept = reader->fen_tag;
    if (kept != nullptr) {
        memcpy(kept, data + value_start, size_t(value_len));
        kept[value_len] = '\0';
    }
    pgn_cursor_commit(reader, &cursor);
    pgn_token_set(reader, ']', ']');
    reader->tok_line = cursor.line;
    reader->tok_column = cursor.column;
    return true;
}

// The usual main-line step of pgn_next_move: the held move number, its dots
// and the move after it (or the held move itself), then the next token, a
// symbol, which is held. False (and the reader unchanged) for anything else.
static bool pgn_next_move_quickly(PgnReader* reader, char* text, int size) {
    if (reader->failed || !reader->tok_held || reader->ch_fresh) return false;
    PgnCursor cursor = pgn_cursor_of(reader);
    PgnQuickToken move = {};
    bool from_held = reader->tok_type == PGN_TOK_SYMBOL;
    if (from_held) {
        if (reader->tok_len >= size) return false;
    } else {
        if (reader->tok_type != PGN_TOK_INTEGER || !cursor.held) return false;
        while (cursor.c == '.' && cursor.pos < cursor.end && cursor.column < INT_MAX) {
            cursor.column++;
            cursor.c = cursor.data[cursor.pos++];
        }
        if (!pgn_cursor_skip_blanks(&cursor) || !pgn_cursor_symbol(&cursor, &move) ||
            move.type != PGN_TOK_SYMBOL || move.len >= size) {
            return false;
        }
    }
    PgnQuickToken next;
    if (!pgn_cursor_skip_blanks(&cursor) || !pgn_cursor_symbol(&cursor, &next)) return false;

    if (from_held) {
        pgn_copy_text(text, size, reader->tok_text, PGN_STRING_SIZE, reader->tok_len);
        reader->last_move_length = reader->tok_len;
        reader->last_move_line = reader->tok_line;
        reader->last_move_column = reader->tok_column;
    } else {
        pgn_copy_text(text, size, reader->data + move.start, reader->buffer_end - move.start,
                      move.len);
        reader->last_move_length = move.len;
        reader->last_move_line = move.line;
        reader->last_move_column = move.column;
    }
    pgn_cursor_commit(reader, &cursor);
    pgn_quick_token_commit(reader, &next);
    reader->tok_held = true;
    return true;
}

bool pgn_next_game(PgnReader* reader) {
    strcpy(reader->result_tag, "*");
    reader->fen_tag[0] = '\0';
    reader->game_nb++;
    while (true) {
        if (pgn_next_tag_quickly(reader)) continue;
        pgn_token_read(reader);
        if (reader->tok_type != '[') {
            if (reader->tok_type == PGN_TOK_EOF) {
                reader->game_nb--;
                return false;
            }
            reader->tok_held = true;
            return true;
        }
        pgn_token_read(reader);
        if (reader->tok_type != PGN_TOK_SYMBOL) {
            pgn_fail(reader, "pgn_next_game(): malformed tag at line %d, column %d\n",
                     reader->tok_line, reader->tok_column);
            return false;
        }
        // Only two tags are kept: note which one this is before the value
        // replaces the name in the token.
        char* kept = nullptr;
        if (strcmp(reader->tok_text, "Result") == 0) kept = reader->result_tag;
        if (strcmp(reader->tok_text, "FEN") == 0) kept = reader->fen_tag;
        pgn_token_read(reader);
        if (reader->tok_type != PGN_TOK_STRING) {
            pgn_fail(reader, "pgn_next_game(): malformed tag at line %d, column %d\n",
                     reader->tok_line, reader->tok_column);
            return false;
        }
        if (kept != nullptr) memcpy(kept, reader->tok_text, size_t(reader->tok_len) + 1);
        pgn_token_read(reader);
        if (reader->tok_type != ']') {
            pgn_fail(reader, "pgn_next_game(): malformed tag at line %d, column %d\n",
                     reader->tok_line, reader->tok_column);
            return false;
        }
    }
}

// pgn_next_move through the token layer, for every shape of the text.
__attribute__((noinline)) static bool pgn_next_move_by_tokens(PgnReader* reader, char* text,
                                                              int size) {
    int64_t depth = 0; // wide enough for any file's worth of "("
    while (true) {
        pgn_token_read(reader);
        int type = reader->tok_type;
        if (type == '(') {
            depth++;
            continue;
        }
        if (type == ')' || type == PGN_TOK_RESULT) {
            // A ")" without its "(", or a result inside a variation.
            bool malformed = type == ')' ? depth == 0 : depth > 0;
            if (malformed) {
                pgn_fail(reader, "pgn_next_move(): malformed variation at line %d, column %d\n",
                         reader->tok_line, reader->tok_column);
                return false;
            }
            if (type == PGN_TOK_RESULT) return false;
            depth--;
            continue;
        }
        if (type == PGN_TOK_INTEGER) {
            // A move number, followed by any number of dots. The dots right
            // after it within the buffer are passed over as the characters
            // they are: they would be tokens that nothing looks at.
            while (reader->ch_held && reader->ch == '.' &&
                   reader->buffer_pos < reader->buffer_end && reader->column < INT_MAX) {
                reader->column++;
                reader->ch = reader->data[reader->buffer_pos++];
            }
            do {
                pgn_token_read(reader);
            } while (reader->tok_type == '.');
        }
        if (reader->tok_type != PGN_TOK_SYMBOL) {
            pgn_fail(reader, "pgn_next_move(): malformed move at line %d, column %d\n",
                     reader->tok_line, reader->tok_column);
            return false;
        }
        if (depth == 0) {
            if (reader->tok_len >= size) {
                pgn_fail(reader, "pgn_next_move(): move too long at line %d, column %d\n",
                         reader->tok_line, reader->tok_column);
                return false;
            }
            memcpy(text, reader->tok_text, size_t(reader->tok_len) + 1);
            reader->last_move_length = reader->tok_len;
            reader->last_move_line = reader->tok_line;
            reader->last_move_column = reader->tok_column;
        }
        do {
            pgn_token_read(reader);
        } while (reader->tok_type == PGN_TOK_NAG);
        reader->tok_held = true;
        if (depth == 0) return true;
    }
}

bool pgn_next_move(PgnReader* reader, char* text, int size) {
    reader->last_move_line = -1;
    reader->last_move_column = -1;
    reader->last_move_length = 0;
    if (pgn_next_move_quickly(reader, text, size)) return true;
    return pgn_next_move_by_tokens(reader, text, size);
}

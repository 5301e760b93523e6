#include "notation/pgn.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "foundation/util.h"
#include "notation/pgn_quick.h"

// An error of the reader: fatal, or kept by a reader that keeps its errors,
// which then stops as at the end of its input, noting where the input stood
// so that pgn_resume can read on. The message names the game being read
// (before the first game's first token that is game 1) and the file.
static void pgn_fail(PgnReader* reader, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

static void pgn_fail(PgnReader* reader, const char* format, ...) {
    if (reader->failed) return;
    pgn_drop_ahead(reader);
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
    reader->resumable = true;
    reader->resume_at = {reader->buffer_pos, reader->line,    reader->column,
                         reader->ch,         reader->ch_held, reader->at_end};
    reader->resume_last = 0;
    reader->at_end = true;
    reader->buffer_pos = reader->buffer_end;
    reader->ch = PGN_CHAR_EOF;
    reader->ch_held = false;
    reader->tok_held = false;
    reader->after_move = false;
    reader->tok_type = PGN_TOK_EOF;
}

// A syntax error at the current token, named by what (the function and the
// problem). A resumed reading goes on after the token; when the token is a
// "[" that opens a line, it begins the next game there.
static void pgn_fail_at_token(PgnReader* reader, const char* what) {
    if (reader->failed) return;
    int last = reader->tok_len > 0 ? (unsigned char)reader->tok_text[reader->tok_len - 1] : 0;
    bool opens_game = reader->tok_type == '[' && reader->tok_column == 0;
    pgn_fail(reader, "%s at line %d, column %d\n", what, reader->tok_line, reader->tok_column);
    reader->resume_last = opens_game ? 0 : last;
    if (opens_game) reader->resume_at.ch_held = true;
}

// A read error: it ends the input for good.
static void pgn_fail_to_read(PgnReader* reader, const char* problem) {
    pgn_fail(reader, "pgn_char_read(): %s\n", problem);
    reader->resumable = false;
}

// Refills the buffer; false at the end of the input or after a read error.
static bool pgn_buffer_fill(PgnReader* reader) {
    if (reader->at_end) return false;
    if (reader->in_memory) {
        reader->at_end = true;
        if (reader->end_error != nullptr) pgn_fail_to_read(reader, reader->end_error);
        return false;
    }
    int got = input_read(&reader->input, reader->buffer, PGN_BUFFER_SIZE);
    if (got < 0) {
        pgn_fail_to_read(reader, reader->input.error);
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
    reader->quick = true;
    reader->tok_type = PGN_TOK_ERROR;
    reader->tok_text[0] = '\0';
    reader->tok_len = -1;
    reader->tok_line = -1;
    reader->tok_column = -1;
    reader->tok_held = false;
    reader->after_move = false;
    reader->ahead_next = reader->ahead;
    reader->ahead_end = reader->ahead;
    strcpy(reader->result_tag, "*");
    reader->fen_tag[0] = '\0';
    reader->tag_hook = nullptr;
    reader->tag_context = nullptr;
    reader->last_move_line = -1;
    reader->last_move_column = -1;
    reader->last_move_length = 0;
    reader->keep_errors = false;
    reader->failed = false;
    reader->error[0] = '\0';
    reader->error_game = 0;
    reader->resumable = false;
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
    pgn_drop_ahead(reader);
    pgn_char_next(reader);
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
    pgn_drop_ahead(reader);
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
            reader->ch = c;
            reader->column = column;
            reader->buffer_pos = pos;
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

void pgn_read_token(PgnReader* reader) {
    pgn_drop_ahead(reader);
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
    pgn_drop_ahead(reader);
    if (reader->tok_held) {
        reader->tok_held = false;
        return;
    }
    pgn_read_token(reader);
    if (reader->tok_type == PGN_TOK_ERROR)
        pgn_fail_at_token(reader, "pgn_token_read(): lexical error");
}

// Reads the NAGs after a move and holds the token after them.
static void pgn_pass_nags(PgnReader* reader) {
    do {
        pgn_token_read(reader);
    } while (reader->tok_type == PGN_TOK_NAG);
    reader->tok_held = true;
}

// The NAGs after the last main-line move, when they are still to be read.
static void pgn_pass_nags_after_move(PgnReader* reader) {
    if (!reader->after_move) return;
    reader->after_move = false;
    pgn_pass_nags(reader);
}

bool pgn_next_game(PgnReader* reader) {
    pgn_drop_ahead(reader);
    pgn_pass_nags_after_move(reader);
    strcpy(reader->result_tag, "*");
    reader->fen_tag[0] = '\0';
    reader->game_nb++;
    while (true) {
        int quick = pgn_next_tags_quickly(reader);
        if (quick == PGN_TAGS_GAME) return true;
        if (quick == PGN_TAGS_READ) continue;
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
            pgn_fail_at_token(reader, "pgn_next_game(): malformed tag");
            return false;
        }
        // Only two tags are kept: note which one this is before the value
        // replaces the name in the token.
        char* kept = nullptr;
        if (strcmp(reader->tok_text, "Result") == 0) kept = reader->result_tag;
        if (strcmp(reader->tok_text, "FEN") == 0) kept = reader->fen_tag;
        char name[PGN_STRING_SIZE];
        int name_len = reader->tok_len;
        if (reader->tag_hook != nullptr) memcpy(name, reader->tok_text, size_t(name_len) + 1);
        pgn_token_read(reader);
        if (reader->tok_type != PGN_TOK_STRING) {
            pgn_fail_at_token(reader, "pgn_next_game(): malformed tag");
            return false;
        }
        if (kept != nullptr) memcpy(kept, reader->tok_text, size_t(reader->tok_len) + 1);
        if (reader->tag_hook != nullptr)
            reader->tag_hook(reader->tag_context, name, name_len, reader->tok_text,
                             reader->tok_len);
        pgn_token_read(reader);
        if (reader->tok_type != ']') {
            pgn_fail_at_token(reader, "pgn_next_game(): malformed tag");
            return false;
        }
    }
}

// pgn_next_move through the token layer, for every shape of the text. The
// quick step sets the last move's place itself when it takes the step.
__attribute__((noinline)) static bool pgn_next_move_by_tokens(PgnReader* reader, char* text,
                                                              int size) {
    reader->last_move_line = -1;
    reader->last_move_column = -1;
    reader->last_move_length = 0;
    int64_t depth = 0; // wide enough for any file's worth of "("
    pgn_pass_nags_after_move(reader);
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
                pgn_fail_at_token(reader, "pgn_next_move(): malformed variation");
                return false;
            }
            if (type == PGN_TOK_RESULT) return false;
            depth--;
            continue;
        }
        if (type == PGN_TOK_INTEGER) {
            // A move number, followed by any number of dots.
            pgn_pass_dots_quickly(reader);
            do {
                pgn_token_read(reader);
            } while (reader->tok_type == '.');
        }
        if (reader->tok_type != PGN_TOK_SYMBOL) {
            pgn_fail_at_token(reader, "pgn_next_move(): malformed move");
            return false;
        }
        if (depth == 0) {
            if (reader->tok_len >= size) {
                pgn_fail_at_token(reader, "pgn_next_move(): move too long");
                return false;
            }
            memcpy(text, reader->tok_text, size_t(reader->tok_len) + 1);
            reader->last_move_length = reader->tok_len;
            reader->last_move_line = reader->tok_line;
            reader->last_move_column = reader->tok_column;
            reader->after_move = true;
            return true;
        }
        pgn_pass_nags(reader);
    }
}

bool pgn_next_move_read(PgnReader* reader, char* text, int size) {
    int quick = pgn_read_ahead(reader, text, size);
    if (quick != PGN_QUICK_NOT_TAKEN) return quick == PGN_QUICK_MOVE;
    return pgn_next_move_by_tokens(reader, text, size);
}

bool pgn_resume(PgnReader* reader) {
    if (!reader->failed || !reader->resumable) return false;
    pgn_drop_ahead(reader);
    reader->failed = false;
    reader->error[0] = '\0';
    reader->error_game = 0;
    const PgnPlace* at = &reader->resume_at;
    reader->buffer_pos = at->buffer_pos;
    reader->line = at->line;
    reader->column = at->column;
    reader->ch = at->ch;
    reader->ch_held = at->ch_held;
    reader->at_end = at->at_end;
    reader->tok_held = false;
    reader->after_move = false;
    reader->tok_type = PGN_TOK_ERROR;
    int last = reader->resume_last;
    while (true) {
        pgn_char_next(reader);
        int c = reader->ch;
        if (c == PGN_CHAR_EOF) return !reader->failed; // a read error on the way is kept
        if (c == '[' && reader->column == 0 && last != ']') {
            reader->ch_held = true;
            return true;
        }
        if (!pgn_is(c, PGN_CLASS_SPACE)) last = c;
    }
}

#include "notation/pgn.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "foundation/util.h"

// Positions saturate instead of overflowing on absurdly long inputs.
static int pgn_saturating_add(int value, int amount) {
    return value > INT_MAX - amount ? INT_MAX : value + amount;
}

// Refills the buffer; false at the end of the file. A read error is fatal.
static bool pgn_buffer_fill(PgnReader* reader) {
    if (reader->at_end) return false;
    size_t got = fread(reader->buffer, 1, PGN_BUFFER_SIZE, reader->file);
    if (got == 0) {
        if (ferror(reader->file)) my_fatal_error("pgn_char_read(): fgetc(): %s\n", strerror(errno));
        reader->at_end = true;
        return false;
    }
    reader->buffer_pos = 0;
    reader->buffer_end = int(got);
    return true;
}

void pgn_open(PgnReader* reader, const char* path) {
    reader->file = fopen(path, "r");
    if (reader->file == nullptr) {
        my_fatal_error("pgn_open(): can't open file \"%s\": %s\n", path, strerror(errno));
    }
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
    reader->buffer_pos = 0;
    reader->buffer_end = 0;
    reader->at_end = false;

    // Files saved by some editors begin with a UTF-8 byte order mark; it is
    // not part of the game text and is passed over before line 1, column 0.
    if (pgn_buffer_fill(reader) && reader->buffer_end >= 3 &&
        memcmp(reader->buffer, "\xEF\xBB\xBF", 3) == 0) {
        reader->buffer_pos = 3;
    }
}

void pgn_close(PgnReader* reader) {
    fclose(reader->file);
    reader->file = nullptr;
}

void pgn_char_read(PgnReader* reader) {
    if (reader->ch_held) {
        reader->ch_held = false;
        return;
    }
    if (reader->ch_fresh) {
        reader->ch_fresh = false;
    } else if (reader->ch == '\n') {
        reader->line = pgn_saturating_add(reader->line, 1);
        reader->column = 0;
    } else if (reader->ch == '\t') {
        reader->column = pgn_saturating_add(reader->column - reader->column % 8, 8);
    } else {
        reader->column = pgn_saturating_add(reader->column, 1);
    }
    if (reader->buffer_pos == reader->buffer_end && !pgn_buffer_fill(reader)) {
        reader->ch = PGN_CHAR_EOF;
        return;
    }
    reader->ch = reader->buffer[reader->buffer_pos++];
}

static bool pgn_is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
static bool pgn_is_digit(int c) {
    return c >= '0' && c <= '9';
}
static bool pgn_is_alnum(int c) {
    return pgn_is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Characters that may continue a symbol after its first one.
static bool pgn_is_symbol_char(int c) {
    return pgn_is_alnum(c) || (c != '\0' && c < 256 && strchr("_+#=:-/", c) != nullptr);
}

void pgn_skip_blanks(PgnReader* reader) {
    while (true) {
        pgn_char_read(reader);
        int c = reader->ch;
        if (pgn_is_space(c)) continue;
        if (c == ';' || (c == '%' && reader->column == 0)) {
            // A comment or escape line runs to the end of its line, or of the
            // file when the last line has no newline.
            do {
                pgn_char_read(reader);
            } while (reader->ch != '\n' && reader->ch != PGN_CHAR_EOF);
            if (reader->ch == PGN_CHAR_EOF) return;
            continue;
        }
        if (c == '{') {
            do {
                pgn_char_read(reader);
                if (reader->ch == PGN_CHAR_EOF) {
                    my_fatal_error("pgn_skip_blanks(): EOF in comment at line %d, column %d\n",
                                   reader->line, reader->column);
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
        my_fatal_error("pgn_read_token(): %s too long at line %d, column %d\n", what, reader->line,
                       reader->column);
    }
    reader->tok_text[reader->tok_len++] = char(c);
    reader->tok_text[reader->tok_len] = '\0';
}

static void pgn_token_set(PgnReader* reader, int type, const char* text) {
    reader->tok_type = type;
    strcpy(reader->tok_text, text);
    reader->tok_len = int(strlen(text));
}

static void pgn_read_symbol(PgnReader* reader) {
    reader->tok_type = PGN_TOK_INTEGER;
    do {
        if (!pgn_is_digit(reader->ch)) reader->tok_type = PGN_TOK_SYMBOL;
        pgn_token_append(reader, reader->ch, "symbol");
        pgn_char_read(reader);
    } while (pgn_is_symbol_char(reader->ch));
    reader->ch_held = true;
    const char* text = reader->tok_text;
    if (strcmp(text, "1-0") == 0 || strcmp(text, "0-1") == 0 || strcmp(text, "1/2-1/2") == 0) {
        reader->tok_type = PGN_TOK_RESULT;
    }
}

static void pgn_read_string(PgnReader* reader) {
    reader->tok_type = PGN_TOK_STRING;
    while (true) {
        pgn_char_read(reader);
        if (reader->ch == PGN_CHAR_EOF) {
            my_fatal_error("pgn_read_token(): EOF in string at line %d, column %d\n", reader->line,
                           reader->column);
        }
        if (reader->ch == '"') return;
        if (reader->ch == '\\') {
            pgn_char_read(reader);
            if (reader->ch == PGN_CHAR_EOF) {
                my_fatal_error("pgn_read_token(): EOF in string at line %d, column %d\n",
                               reader->line, reader->column);
            }
            // Only \" and \\ are escapes; any other backslash is kept as written.
            if (reader->ch != '"' && reader->ch != '\\') pgn_token_append(reader, '\\', "string");
        }
        pgn_token_append(reader, reader->ch, "string");
    }
}

static void pgn_read_nag(PgnReader* reader) {
    reader->tok_type = PGN_TOK_NAG;
    while (true) {
        pgn_char_read(reader);
        if (!pgn_is_digit(reader->ch)) break;
        if (reader->tok_len >= 3) {
            my_fatal_error("pgn_read_token(): NAG too long at line %d, column %d\n", reader->line,
                           reader->column);
        }
        pgn_token_append(reader, reader->ch, "NAG");
    }
    reader->ch_held = true;
    if (reader->tok_len == 0) {
        my_fatal_error("pgn_read_token(): malformed NAG at line %d, column %d\n", reader->line,
                       reader->column);
    }
}

// "!" and "?" glyphs: one character, or two when the next one is "!" or "?".
static void pgn_read_glyph(PgnReader* reader, const char* single, const char* after_bang,
                           const char* after_query) {
    pgn_char_read(reader);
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
    pgn_skip_blanks(reader);
    reader->tok_line = reader->line;
    reader->tok_column = reader->column;
    reader->tok_type = PGN_TOK_ERROR;
    reader->tok_text[0] = '\0';
    reader->tok_len = 0;

    int c = reader->ch;
    if (c == PGN_CHAR_EOF) {
        reader->tok_type = PGN_TOK_EOF;
    } else if (c == '.' || c == '[' || c == ']' || c == '(' || c == ')' || c == '<' || c == '>') {
        const char text[2] = {char(c), '\0'};
        pgn_token_set(reader, c, text);
    } else if (c == '*') {
        pgn_token_set(reader, PGN_TOK_RESULT, "*");
    } else if (c == '!') {
        pgn_read_glyph(reader, "1", "3", "5");
    } else if (c == '?') {
        pgn_read_glyph(reader, "2", "6", "4");
    } else if (pgn_is_alnum(c)) {
        pgn_read_symbol(reader);
    } else if (c == '"') {
        pgn_read_string(reader);
    } else if (c == '$') {
        pgn_read_nag(reader);
    }
    // Any other character is consumed and leaves the error type.
}

void pgn_token_read(PgnReader* reader) {
    if (reader->tok_held) {
        reader->tok_held = false;
        return;
    }
    pgn_read_token(reader);
    if (reader->tok_type == PGN_TOK_ERROR) {
        my_fatal_error("pgn_token_read(): lexical error at line %d, column %d\n", reader->tok_line,
                       reader->tok_column);
    }
}

bool pgn_next_game(PgnReader* reader) {
    strcpy(reader->result_tag, "*");
    reader->fen_tag[0] = '\0';
    char name[PGN_STRING_SIZE];
    while (true) {
        pgn_token_read(reader);
        if (reader->tok_type != '[') {
            if (reader->tok_type == PGN_TOK_EOF) return false;
            reader->tok_held = true;
            return true;
        }
        pgn_token_read(reader);
        if (reader->tok_type != PGN_TOK_SYMBOL) {
            my_fatal_error("pgn_next_game(): malformed tag at line %d, column %d\n",
                           reader->tok_line, reader->tok_column);
        }
        strcpy(name, reader->tok_text);
        pgn_token_read(reader);
        if (reader->tok_type != PGN_TOK_STRING) {
            my_fatal_error("pgn_next_game(): malformed tag at line %d, column %d\n",
                           reader->tok_line, reader->tok_column);
        }
        if (strcmp(name, "Result") == 0) strcpy(reader->result_tag, reader->tok_text);
        if (strcmp(name, "FEN") == 0) strcpy(reader->fen_tag, reader->tok_text);
        pgn_token_read(reader);
        if (reader->tok_type != ']') {
            my_fatal_error("pgn_next_game(): malformed tag at line %d, column %d\n",
                           reader->tok_line, reader->tok_column);
        }
    }
}

bool pgn_next_move(PgnReader* reader, char* text, int size) {
    reader->last_move_line = -1;
    reader->last_move_column = -1;
    int depth = 0;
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
                my_fatal_error("pgn_next_move(): malformed variation at line %d, column %d\n",
                               reader->tok_line, reader->tok_column);
            }
            if (type == PGN_TOK_RESULT) return false;
            depth--;
            continue;
        }
        if (type == PGN_TOK_INTEGER) {
            // A move number, followed by any number of dots.
            do {
                pgn_token_read(reader);
            } while (reader->tok_type == '.');
        }
        if (reader->tok_type != PGN_TOK_SYMBOL) {
            my_fatal_error("pgn_next_move(): malformed move at line %d, column %d\n",
                           reader->tok_line, reader->tok_column);
        }
        if (depth == 0) {
            if (reader->tok_len >= size) {
                my_fatal_error("pgn_next_move(): move too long at line %d, column %d\n",
                               reader->tok_line, reader->tok_column);
            }
            memcpy(text, reader->tok_text, size_t(reader->tok_len) + 1);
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

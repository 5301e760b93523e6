// The reader's quick paths: the usual steps of a game file (the blanks and
// short comments between two tokens, a tag on its line, a move number with
// its dots and the move after it) read straight from the buffer. Each one
// leaves the reader exactly where the token layer would, or changes nothing
// and lets the token layer take the step; a reader with quick false never
// takes them, which is how the tests and the pgn fuzz target compare both
// readings. The small inline pieces of the character and token layers that
// both sides use are here too. Only the reader's source includes this: every
// function is inline there, since the steps are most of a file's reading and
// a call to another source for each one costs a tenth of the reader's time.
#pragma once

#include <algorithm>
#include <climits>
#include <cstring>

#include "notation/pgn.h"

// Positions saturate instead of overflowing on absurdly long inputs.
static inline int pgn_saturating_add(int value, int amount) {
    return value > INT_MAX - amount ? INT_MAX : value + amount;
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

// A token of one character.
static inline void pgn_token_set(PgnReader* reader, int type, char c) {
    reader->tok_type = type;
    reader->tok_text[0] = c;
    reader->tok_text[1] = '\0';
    reader->tok_len = 1;
}

// True when c, taken as the current character, ends pgn_skip_blanks at once:
// neither a blank nor what begins a comment ("%" only in column 0, but it is
// left to pgn_skip_blanks wherever it stands).
static inline bool pgn_ends_blanks(int c) {
    return !pgn_is(c, PGN_CLASS_SPACE) && c != ';' && c != '{' && c != '%';
}

// The quick paths of the game and move layers read the usual shapes of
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
    if (!reader->quick || reader->ch_fresh ||
        (!reader->ch_held && reader->buffer_pos >= reader->buffer_end)) {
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

// pgn_next_game's step for a tag "[Name "value"]" whose value has no escape,
// tab or newline, read whole; false (and the reader unchanged) for anything
// else, or when the quick paths are off.
static inline bool pgn_next_tag_quickly(PgnReader* reader) {
    if (!reader->quick || reader->failed || reader->tok_held || reader->ch_fresh) return false;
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
    if (reader->tag_hook != nullptr) {
        reader->tag_hook(reader->tag_context, reinterpret_cast<const char*>(name_text), name.len,
                         reinterpret_cast<const char*>(data + value_start), value_len);
    }
    pgn_cursor_commit(reader, &cursor);
    pgn_token_set(reader, ']', ']');
    reader->tok_line = cursor.line;
    reader->tok_column = cursor.column;
    return true;
}

// The usual main-line step of pgn_next_move: the held move number, its dots
// and the move after it (or the held move itself), then the next token, a
// symbol, which is held. False (and the reader unchanged) for anything else,
// or when the quick paths are off.
static inline bool pgn_next_move_quickly(PgnReader* reader, char* text, int size) {
    if (!reader->quick || reader->failed || !reader->tok_held || reader->ch_fresh) return false;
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

// Passes over the dots right after a move number that are within the buffer,
// as the characters they are: they would be tokens that nothing looks at.
static inline void pgn_pass_dots_quickly(PgnReader* reader) {
    while (reader->quick && reader->ch_held && reader->ch == '.' &&
           reader->buffer_pos < reader->buffer_end && reader->column < INT_MAX) {
        reader->column++;
        reader->ch = reader->data[reader->buffer_pos++];
    }
}

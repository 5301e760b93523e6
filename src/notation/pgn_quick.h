// The reader's quick paths: the usual steps of a game file (the blanks and
// short comments between two tokens, a tag on its line, a move number with
// its dots and the move after it) read straight from the buffer. Each one
// leaves the reader exactly where the token layer would, or changes nothing
// and lets the token layer take the step; a reader with quick false never
// takes them, which is how the tests and the pgn fuzz target compare both
// readings. The small inline pieces of the character and token layers that
// both sides use are here too. Only the reader's own sources include this.
#pragma once

#include <climits>

#include "notation/pgn.h"

// Positions saturate instead of overflowing on absurdly long inputs.
inline int pgn_saturating_add(int value, int amount) {
    return value > INT_MAX - amount ? INT_MAX : value + amount;
}

// Moves the position past the character c: a newline to the next line, a
// tab to the next multiple of 8, anything else one column.
inline void pgn_step_past(int c, int* line, int* column) {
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
inline void pgn_token_set(PgnReader* reader, int type, char c) {
    reader->tok_type = type;
    reader->tok_text[0] = c;
    reader->tok_text[1] = '\0';
    reader->tok_len = 1;
}

// True when c, taken as the current character, ends pgn_skip_blanks at once:
// neither a blank nor what begins a comment ("%" only in column 0, but it is
// left to pgn_skip_blanks wherever it stands).
inline bool pgn_ends_blanks(int c) {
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

__attribute__((always_inline)) inline PgnCursor pgn_cursor_of(const PgnReader* reader) {
    return {reader->data,   reader->buffer_pos, reader->buffer_end, reader->line,
            reader->column, reader->ch,         reader->ch_held};
}

__attribute__((always_inline)) inline void pgn_cursor_commit(PgnReader* reader,
                                                             const PgnCursor* cursor) {
    reader->buffer_pos = cursor->pos;
    reader->line = cursor->line;
    reader->column = cursor->column;
    reader->ch = cursor->c;
    reader->ch_held = cursor->held;
}

// Takes the next character as pgn_char_next does; false at the end of the buffer.
__attribute__((always_inline)) inline bool pgn_cursor_next(PgnCursor* cursor) {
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
__attribute__((always_inline)) inline void pgn_cursor_pass_blanks(PgnCursor* cursor) {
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
__attribute__((always_inline)) inline bool pgn_cursor_skip_blanks(PgnCursor* cursor) {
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
inline void pgn_skip_blanks_quickly(PgnReader* reader) {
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

// pgn_next_game's step for a tag "[Name "value"]" whose value has no escape,
// tab or newline, read whole; false (and the reader unchanged) for anything else.
bool pgn_next_tag_quickly(PgnReader* reader);
// The usual main-line step of pgn_next_move; false (and the reader unchanged)
// for anything else.
bool pgn_next_move_quickly(PgnReader* reader, char* text, int size);
// Passes over the dots right after a move number that are within the buffer,
// as the characters they are: they would be tokens that nothing looks at.
void pgn_pass_dots_quickly(PgnReader* reader);

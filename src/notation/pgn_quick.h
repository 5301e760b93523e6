// The reader's quick paths: the usual steps of a game file (the blanks and
// {} comments between two tokens, the tags of a section, a move number with
// its dots and the move after it) read straight from the buffer, comments
// and tag values sixteen bytes at a time. Each one leaves the reader exactly
// where the token layer would, or changes nothing and lets the token layer
// take the step; a reader with quick false never takes them, which is how
// the tests and the pgn fuzz target compare both readings. The small inline
// pieces of the character and token layers that both sides use are here too.
// Only the reader's source includes this: every function is inline there,
// since the steps are most of a file's reading and a call to another source
// for each one costs a tenth of the reader's time.
#pragma once

#include <climits>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    return !pgn_is(c, PGN_CLASS_SKIPPED);
}

// The index of the first byte of data[from..end) that is a, b, c or d, or end
// when there is none: sixteen bytes at a time where the processor has the
// instructions for it, so that a comment or a tag value costs a few
// instructions a block rather than a few a byte.
__attribute__((always_inline)) static inline int pgn_find_first(const unsigned char* data, int from,
                                                                int end, unsigned char a,
                                                                unsigned char b, unsigned char c,
                                                                unsigned char d) {
#if defined(__SSE2__)
    const __m128i with_a = _mm_set1_epi8(char(a));
    const __m128i with_b = _mm_set1_epi8(char(b));
    const __m128i with_c = _mm_set1_epi8(char(c));
    const __m128i with_d = _mm_set1_epi8(char(d));
    while (end - from >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        __m128i found = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, with_a), _mm_cmpeq_epi8(block, with_b)),
            _mm_or_si128(_mm_cmpeq_epi8(block, with_c), _mm_cmpeq_epi8(block, with_d)));
        int mask = _mm_movemask_epi8(found);
        if (mask != 0) return from + __builtin_ctz(unsigned(mask));
        from += 16;
    }
#endif
    while (from < end && data[from] != a && data[from] != b && data[from] != c && data[from] != d)
        from++;
    return from;
}

// The quick paths of the game and move layers read the usual shapes of a
// game file (tags, a move number, its dots and a move, comments) straight
// from the buffer, with the reader's state in a cursor of locals. They
// commit that state only when the whole step succeeded and left the reader
// exactly where the token layer would; at anything else (the end of the
// buffer, NAGs, variations, escapes, errors) they change nothing and the
// token layer takes the step.
struct PgnCursor {
    const unsigned char* data;
    int pos; // of the character after c
    int end;
    int line; // of c
    int column;
    int c;
    bool held; // c is the next character to take, as ch_held
};

// A quick step looks at no more than this many bytes past the reader's
// place, and begins only where the line and the column are far enough below
// the largest int that no character of the step can take them past it (a
// tab moves 8 columns at most): its positions need no overflow checks.
constexpr int PGN_QUICK_WINDOW = PGN_BUFFER_SIZE;
// Lines and columns below it, told by one test of both at once.
constexpr int PGN_QUICK_PLACE_LIMIT = 1 << 30;
static_assert(PGN_QUICK_PLACE_LIMIT <= INT_MAX - 8 * (PGN_QUICK_WINDOW + 2),
              "a quick step's positions could overflow");

// The reader's state as a cursor; false when a quick step may not begin
// there. A held character must be the one before the unread bytes, as it is
// wherever the reader took it from the buffer: then the cursor's character
// is always data[pos - 1], and a token that begins with it begins there.
__attribute__((always_inline)) static inline bool pgn_cursor_open(const PgnReader* reader,
                                                                  PgnCursor* cursor) {
    int pos = reader->buffer_pos;
    int end =
        reader->buffer_end - pos > PGN_QUICK_WINDOW ? pos + PGN_QUICK_WINDOW : reader->buffer_end;
    *cursor = {reader->data, pos, end, reader->line, reader->column, reader->ch, reader->ch_held};
    if (reader->ch_held && (pos == 0 || reader->data[pos - 1] != reader->ch)) return false;
    return (reader->line | reader->column) < PGN_QUICK_PLACE_LIMIT;
}

__attribute__((always_inline)) static inline void pgn_cursor_commit(PgnReader* reader,
                                                                    const PgnCursor* cursor) {
    reader->buffer_pos = cursor->pos;
    reader->line = cursor->line;
    reader->column = cursor->column;
    reader->ch = cursor->c;
    reader->ch_held = cursor->held;
}

// Moves a cursor's position past the character c, as pgn_step_past does;
// the window keeps it far from overflowing.
__attribute__((always_inline)) static inline void pgn_cursor_step_past(PgnCursor* cursor, int c) {
    if (c == '\n') {
        cursor->line++;
        cursor->column = 0;
    } else if (c == '\t') {
        cursor->column += 8 - cursor->column % 8;
    } else {
        cursor->column++;
    }
}

// Takes the next character as pgn_char_next does; false at the end of the buffer.
__attribute__((always_inline)) static inline bool pgn_cursor_next(PgnCursor* cursor) {
    if (cursor->held) {
        cursor->held = false;
        return true;
    }
    if (cursor->pos >= cursor->end) return false;
    pgn_cursor_step_past(cursor, cursor->c);
    cursor->c = cursor->data[cursor->pos++];
    return true;
}

// Passes over a {} comment whose "{" is the cursor's current character and
// whose "}" is followed by a character within the buffer: the closing brace
// is found by pgn_find_first, which stops at newlines and tabs too, so that
// the line and column move exactly as one character at a time would move
// them. False, and the cursor unchanged, when the comment does not end
// within the buffer.
__attribute__((always_inline)) static inline bool pgn_cursor_pass_comment(PgnCursor* cursor) {
    const unsigned char* data = cursor->data;
    int end = cursor->end;
    int line = cursor->line;
    int column = cursor->column + 1; // of data[counted], the "{" passed
    int counted = cursor->pos;
    int scan = counted;
    while (true) {
        scan = pgn_find_first(data, scan, end, '}', '\n', '\t', '}');
        if (scan >= end - 1) return false; // the end, or a "}" with nothing after it
        column += scan - counted;
        int stop = data[scan];
        if (stop == '}') break;
        if (stop == '\n') {
            line++;
            column = 0;
        } else {
            column += 8 - column % 8;
        }
        counted = ++scan;
    }
    cursor->line = line;
    cursor->column = column + 1;
    cursor->c = data[scan + 1];
    cursor->pos = scan + 2;
    return true;
}

// Passes over blanks and {} comments (with the character after them in the
// buffer) from the cursor's current character, within the buffer; true when
// it stops at a character that ends pgn_skip_blanks (the first of a token),
// false at a ";" comment or an escape line, which are left for
// pgn_skip_blanks, or at the end of the buffer. A space, the most usual blank
// by far, is told first.
__attribute__((always_inline)) static inline bool pgn_cursor_pass_blanks(PgnCursor* cursor) {
    int c = cursor->c;
    while (true) {
        // A blank is passed only when the character after it is in the
        // buffer: otherwise it stays the current one, for pgn_skip_blanks.
        if (c == ' ') {
            if (cursor->pos >= cursor->end) return false;
            cursor->column++;
        } else if (!pgn_is(c, PGN_CLASS_SKIPPED)) {
            return true;
        } else if (c == ';' || c == '%' || cursor->pos >= cursor->end) {
            return false;
        } else if (c == '{') {
            if (!pgn_cursor_pass_comment(cursor)) return false;
            c = cursor->c;
            continue;
        } else {
            pgn_cursor_step_past(cursor, c);
        }
        c = cursor->data[cursor->pos++];
        cursor->c = c;
    }
}

// pgn_skip_blanks_quickly on the cursor, up to the first character of the
// token; false when pgn_skip_blanks would have to take over.
__attribute__((always_inline)) static inline bool pgn_cursor_skip_blanks(PgnCursor* cursor) {
    return pgn_cursor_next(cursor) && pgn_cursor_pass_blanks(cursor);
}

// pgn_skip_blanks for the usual ways between two tokens: blanks (newlines
// among them) and {} comments within the buffer, passed over with the
// position in locals. Other comments, the end of the buffer or the first
// character of the input are left to pgn_skip_blanks with the character
// reached held back, which leaves the reader exactly where pgn_skip_blanks
// alone would.
static inline void pgn_skip_blanks_quickly(PgnReader* reader) {
    PgnCursor cursor;
    if (!reader->quick || reader->ch_fresh ||
        (!reader->ch_held && reader->buffer_pos >= reader->buffer_end) ||
        !pgn_cursor_open(reader, &cursor)) {
        pgn_skip_blanks(reader);
        return;
    }
    pgn_cursor_next(&cursor);
    cursor.held = !pgn_cursor_pass_blanks(&cursor);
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
    int end = cursor->end;
    int c = cursor->c;
    int classes = pgn_classes.of[c];
    if ((classes & PGN_CLASS_ALNUM) == 0) return false;
    int scan = pos;
    int type = PGN_TOK_SYMBOL;
    if ((classes & PGN_CLASS_DIGIT) != 0) {
        // A move number, a result, or castling written with zeros.
        while (scan < end && pgn_is(data[scan], PGN_CLASS_DIGIT)) scan++;
        if (scan < end && !pgn_is(data[scan], PGN_CLASS_SYMBOL)) {
            type = PGN_TOK_INTEGER;
        } else {
            while (scan < end && pgn_is(data[scan], PGN_CLASS_SYMBOL)) scan++;
            const unsigned char* text = data + pos - 1;
            int len = scan - pos + 1;
            if ((len == 3 && (c == '0' || c == '1') && text[1] == '-' &&
                 text[2] == (c == '1' ? '0' : '1')) ||
                (len == 7 && memcmp(text, "1/2-1/2", 7) == 0)) {
                type = PGN_TOK_RESULT;
            }
        }
    } else {
        while (scan < end && pgn_is(data[scan], PGN_CLASS_SYMBOL)) scan++;
    }
    // It must end within the window, and be well within the token's size
    // (the window bounds the scan of a symbol too long for it).
    int len = scan - pos + 1;
    if (scan >= end || len > PGN_STRING_SIZE - 2) return false;
    token->type = type;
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
// whole from the cursor, which is left on its "]"; the value of a kept tag
// goes to the reader. False, and nothing changed, for anything else.
__attribute__((always_inline)) static inline bool pgn_cursor_tag(PgnReader* reader, PgnCursor* at) {
    PgnCursor cursor = *at;
    if (!pgn_cursor_skip_blanks(&cursor) || cursor.c != '[') return false;
    if (!pgn_cursor_skip_blanks(&cursor)) return false;
    PgnQuickToken name;
    if (!pgn_cursor_symbol(&cursor, &name) || name.type != PGN_TOK_SYMBOL) return false;
    if (!pgn_cursor_skip_blanks(&cursor) || cursor.c != '"') return false;
    // The value: a run of plain characters closed by a quote, well within
    // the token's size.
    const unsigned char* data = cursor.data;
    int value_start = cursor.pos;
    int limit = cursor.end - value_start > PGN_STRING_SIZE - 2 ? value_start + PGN_STRING_SIZE - 2
                                                               : cursor.end;
    int scan = pgn_find_first(data, value_start, limit, '"', '\\', '\n', '\t');
    if (scan >= limit || data[scan] != '"') return false;
    int value_len = scan - value_start;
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
    *at = cursor;
    return true;
}

// pgn_next_game's steps for the tags that pgn_cursor_tag reads, as many in a
// row as there are, the last "]" the current token; false (and the reader
// unchanged) when not one is read, or when the quick paths are off.
static inline bool pgn_next_tags_quickly(PgnReader* reader) {
    PgnCursor cursor;
    if (!reader->quick || reader->failed || reader->tok_held || reader->ch_fresh ||
        !pgn_cursor_open(reader, &cursor) || !pgn_cursor_tag(reader, &cursor)) {
        return false;
    }
    while (pgn_cursor_tag(reader, &cursor)) {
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
    PgnCursor cursor;
    if (!reader->quick || reader->failed || !reader->tok_held || reader->ch_fresh ||
        !pgn_cursor_open(reader, &cursor)) {
        return false;
    }
    PgnQuickToken move = {};
    bool from_held = reader->tok_type == PGN_TOK_SYMBOL;
    if (from_held) {
        if (reader->tok_len >= size) return false;
    } else {
        if (reader->tok_type != PGN_TOK_INTEGER || !cursor.held) return false;
        if (cursor.c == '.') {
            int scan = cursor.pos;
            while (scan < cursor.end && cursor.data[scan] == '.') scan++;
            if (scan >= cursor.end) return false;
            cursor.column += scan - cursor.pos + 1;
            cursor.c = cursor.data[scan];
            cursor.pos = scan + 1;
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

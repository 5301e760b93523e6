// The reader's quick paths: the usual steps of a game file (the blanks and
// {} comments between two tokens, the tags of a section and the first token
// after them, the main line's moves with their numbers, dots and NAGs) read
// straight from the buffer, comments and tag values sixteen bytes at a time.
// The main line is read up to PGN_AHEAD_SIZE moves ahead in one pass, each
// move with its place in a small table that the next calls hand out; the
// reader's place is brought up to the last one handed out whenever anything
// else reads. Within that pass, and within a tag section, the shapes that
// most files use throughout (a blank, a short comment, a move number and a
// move; a tag a line) are read by loops that keep nothing but the place, and
// anything else by the full step. Each step leaves the reader exactly where
// the token layer would, or changes nothing and lets the token layer take
// it; a reader with quick false never takes them, which is how the tests and
// the pgn fuzz target compare both readings. The small inline pieces of the
// character and token layers that both sides use are here too. Only the
// reader's source includes this: every function is inline there, since the
// steps are most of a file's reading and a call to another source for each
// one costs a tenth of the reader's time.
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

// The index of the first byte of data[scan..end) outside the class, or end:
// eight bytes are looked at for each test of the bound, since a run of a
// symbol's characters is most of a move and most runs are short.
__attribute__((always_inline)) static inline int pgn_class_run(const unsigned char* data, int scan,
                                                               int end, int char_class) {
    while (end - scan >= 8) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; k++) {
            if (!pgn_is(data[scan + k], char_class)) return scan + k;
        }
        scan += 8;
    }
    while (scan < end && pgn_is(data[scan], char_class)) scan++;
    return scan;
}

#if defined(__SSE2__)
// The bits of the sixteen bytes from at that are a "}" or one of 0x08 to 0x0B
// (a backspace, a tab, a newline or a vertical tab): setting the two low bits
// of those four gives 0x0B, and of no other byte.
__attribute__((always_inline)) static inline unsigned pgn_comment_stops16(const unsigned char* at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i found =
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('}')),
                     _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x03)), _mm_set1_epi8(0x0B)));
    return unsigned(_mm_movemask_epi8(found));
}
#endif

// The index of the first "}", newline or tab of data[from..end), or end;
// sixteen bytes at a time it may stop early at a backspace or a vertical
// tab too (one test finds the four bytes 0x08 to 0x0B), which the caller
// passes over as the plain characters they are.
__attribute__((always_inline)) static inline int pgn_find_comment_stop(const unsigned char* data,
                                                                       int from, int end) {
#if defined(__SSE2__)
    while (end - from >= 16) {
        unsigned mask = pgn_comment_stops16(data + from);
        if (mask != 0) return from + __builtin_ctz(mask);
        from += 16;
    }
#endif
    while (from < end && data[from] != '}' && data[from] != '\n' && data[from] != '\t') from++;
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
    int pos; // of the character after c: c is data[pos - 1]
    int end;
    int line; // of c
    // The column of data[i] on c's line is i - base: characters move the
    // column by one without any work, and only a newline or a tab moves base.
    int base;
    int c;
    bool held; // c is the next character to take, as ch_held
};

// The column of the cursor's character.
__attribute__((always_inline)) static inline int pgn_cursor_column(const PgnCursor* cursor) {
    return cursor->pos - 1 - cursor->base;
}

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
    *cursor = {reader->data,   pos, end, reader->line, pos - 1 - reader->column, reader->ch,
               reader->ch_held};
    if (reader->ch_held && (pos == 0 || reader->data[pos - 1] != reader->ch)) return false;
    return (reader->line | reader->column) < PGN_QUICK_PLACE_LIMIT;
}

__attribute__((always_inline)) static inline void pgn_cursor_commit(PgnReader* reader,
                                                                    const PgnCursor* cursor) {
    reader->buffer_pos = cursor->pos;
    reader->line = cursor->line;
    reader->column = pgn_cursor_column(cursor);
    reader->ch = cursor->c;
    reader->ch_held = cursor->held;
}

// Moves a cursor's position past its character c, as pgn_step_past does,
// before the next one is taken; the window keeps it far from overflowing.
__attribute__((always_inline)) static inline void pgn_cursor_step_past(PgnCursor* cursor, int c) {
    if (c == '\n') {
        cursor->line++;
        cursor->base = cursor->pos;
    } else if (c == '\t') {
        int column = pgn_cursor_column(cursor);
        cursor->base = cursor->pos - (column + 8 - column % 8);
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
    int base = cursor->base;
    int scan = cursor->pos;
    while (true) {
        scan = pgn_find_comment_stop(data, scan, end);
        if (scan >= end - 1) return false; // the end, or a "}" with nothing after it
        int stop = data[scan];
        if (stop == '}') break;
        scan++;
        if (stop == '\n') {
            line++;
            base = scan;
        } else if (stop == '\t') {
            int column = scan - 1 - base;
            base = scan - (column + 8 - column % 8);
        }
    }
    cursor->line = line;
    cursor->base = base;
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
        } else if (c == '{') {
            if (!pgn_cursor_pass_comment(cursor)) return false;
            c = cursor->c;
            continue;
        } else if (!pgn_is(c, PGN_CLASS_SKIPPED)) {
            return true;
        } else if (c == ';' || c == '%' || cursor->pos >= cursor->end) {
            return false;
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
    // Most tokens are followed by one space and the next token.
    int pos = cursor->pos;
    if (cursor->held && cursor->c == ' ' && pos < cursor->end &&
        !pgn_is(cursor->data[pos], PGN_CLASS_SKIPPED)) {
        cursor->c = cursor->data[pos];
        cursor->pos = pos + 1;
        cursor->held = false;
        return true;
    }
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
    int line; // its column is start - base while the cursor stays on that line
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
        scan = pgn_class_run(data, scan, end, PGN_CLASS_DIGIT);
        if (scan < end && !pgn_is(data[scan], PGN_CLASS_SYMBOL)) {
            type = PGN_TOK_INTEGER;
        } else {
            scan = pgn_class_run(data, scan, end, PGN_CLASS_SYMBOL);
            const unsigned char* text = data + pos - 1;
            int len = scan - pos + 1;
            if ((len == 3 && (c == '0' || c == '1') && text[1] == '-' &&
                 text[2] == (c == '1' ? '0' : '1')) ||
                (len == 7 && memcmp(text, "1/2-1/2", 7) == 0)) {
                type = PGN_TOK_RESULT;
            }
        }
    } else {
        scan = pgn_class_run(data, scan, end, PGN_CLASS_SYMBOL);
    }
    // It must end within the window, and be well within the token's size
    // (the window bounds the scan of a symbol too long for it).
    int len = scan - pos + 1;
    if (scan >= end || len > PGN_STRING_SIZE - 2) return false;
    token->type = type;
    token->start = pos - 1;
    token->len = len;
    token->line = cursor->line;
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

// A tag read by the quick paths, as pgn_next_game takes it: the value of a
// kept tag goes to the reader, and the tag to the caller's hook.
__attribute__((always_inline)) static inline void
pgn_tag_take(PgnReader* reader, const unsigned char* name, int name_len, const unsigned char* value,
             int value_len) {
    char* kept = nullptr;
    if (name_len == 6 && name[0] == 'R' && memcmp(name, "Result", 6) == 0)
        kept = reader->result_tag;
    if (name_len == 3 && name[0] == 'F' && memcmp(name, "FEN", 3) == 0) kept = reader->fen_tag;
    if (kept != nullptr) {
        memcpy(kept, value, size_t(value_len));
        kept[value_len] = '\0';
    }
    if (reader->tag_hook != nullptr) {
        reader->tag_hook(reader->tag_context, reinterpret_cast<const char*>(name), name_len,
                         reinterpret_cast<const char*>(value), value_len);
    }
}

// A tag "[Name "value"]" whose value has no escape, tab or newline, read
// whole from the cursor, which is left on its "]"; the value of a kept tag
// goes to the reader. False, and nothing changed, for anything else.
__attribute__((always_inline)) static inline bool pgn_cursor_tag(PgnReader* reader, PgnCursor* at) {
    PgnCursor cursor = *at;
    const unsigned char* data = cursor.data;
    // Tags mostly stand one a line: the last one's "]", a newline, "[". The
    // name most often follows the "[" at once, and the "]" the value.
    int pos = cursor.pos;
    if (!cursor.held && cursor.end - pos >= 2 && data[pos] == '\n' && data[pos + 1] == '[' &&
        cursor.c != '\n' && cursor.c != '\t') {
        cursor.line++;
        cursor.base = pos + 1;
        cursor.c = '[';
        cursor.pos = pos + 2;
    } else if (!pgn_cursor_skip_blanks(&cursor) || cursor.c != '[') {
        return false;
    }
    if (cursor.pos < cursor.end && pgn_is(data[cursor.pos], PGN_CLASS_ALNUM)) {
        cursor.c = data[cursor.pos++];
    } else if (!pgn_cursor_skip_blanks(&cursor)) {
        return false;
    }
    PgnQuickToken name;
    if (!pgn_cursor_symbol(&cursor, &name) || name.type != PGN_TOK_SYMBOL) return false;
    if (!pgn_cursor_skip_blanks(&cursor) || cursor.c != '"') return false;
    // The value: a run of plain characters closed by a quote, well within
    // the token's size.
    int value_start = cursor.pos;
    int limit = cursor.end - value_start > PGN_STRING_SIZE - 2 ? value_start + PGN_STRING_SIZE - 2
                                                               : cursor.end;
    int scan = pgn_find_first(data, value_start, limit, '"', '\\', '\n', '\t');
    if (scan >= limit || data[scan] != '"') return false;
    int value_len = scan - value_start;
    cursor.c = '"';
    cursor.pos = scan + 1;
    if (cursor.pos < cursor.end && data[cursor.pos] == ']') {
        cursor.c = data[cursor.pos++];
    } else if (!pgn_cursor_skip_blanks(&cursor) || cursor.c != ']') {
        return false;
    }

    pgn_tag_take(reader, data + name.start, name.len, data + value_start, value_len);
    *at = cursor;
    return true;
}

// The tags after the cursor's newline, as long as each stands as most do:
// on the next line, a name that begins with a letter, one space and a value
// without escapes, tabs or newlines, all of it well before the end of the
// window, so that the reads need no other bound. Each is read as
// pgn_cursor_tag would read it. True, the cursor left on the "]" of the last
// one, when any is read; false, and the cursor unchanged, when none is.
__attribute__((always_inline)) static inline bool pgn_cursor_tags_run(PgnReader* reader,
                                                                      PgnCursor* at) {
    // A name of up to 32 bytes, its space and quote, a value of the longest
    // that pgn_cursor_tag reads, and its quote and "]".
    constexpr int PGN_TAG_NAME_RUN = 32;
    constexpr int PGN_TAG_REACH = 4 + PGN_TAG_NAME_RUN + 2 + PGN_STRING_SIZE;
    const unsigned char* data = at->data;
    int pos = at->pos; // after the "]"
    int line = at->line;
    int base = at->base;
    while (at->end - pos >= PGN_TAG_REACH && data[pos] == '\n' && data[pos + 1] == '[') {
        const int name_start = pos + 2;
        if ((pgn_classes.of[data[name_start]] & (PGN_CLASS_ALNUM | PGN_CLASS_DIGIT)) !=
            PGN_CLASS_ALNUM) {
            break;
        }
        const unsigned char* name = data + name_start;
        int name_len = 1;
#pragma GCC unroll 32
        for (; name_len < PGN_TAG_NAME_RUN; name_len++) {
            if (!pgn_is(name[name_len], PGN_CLASS_SYMBOL)) break;
        }
        const int after_name = name_start + name_len;
        if (data[after_name] != ' ' || data[after_name + 1] != '"') break;
        const int value_start = after_name + 2;
        const int limit = value_start + PGN_STRING_SIZE - 2;
        int scan = pgn_find_first(data, value_start, limit, '"', '\\', '\n', '\t');
        if (scan >= limit || data[scan] != '"' || data[scan + 1] != ']') break;
        pgn_tag_take(reader, name, name_len, data + value_start, scan - value_start);
        line++;
        base = pos + 1;
        pos = scan + 2;
    }
    if (pos == at->pos) return false;
    at->pos = pos;
    at->line = line;
    at->base = base;
    at->c = ']';
    at->held = false;
    return true;
}

// What pgn_next_tags_quickly did: nothing, tags read, or tags read and the
// first token of the game's moves read and held.
constexpr int PGN_TAGS_NONE = 0;
constexpr int PGN_TAGS_READ = 1;
constexpr int PGN_TAGS_GAME = 2;

// pgn_next_game's steps for the tags that pgn_cursor_tag reads, as many in a
// row as there are, the last "]" the current token; then, when the token
// after them is a symbol, that token held, as pgn_next_game holds the first
// token of the moves. PGN_TAGS_NONE (and the reader unchanged) when not one
// tag is read, or when the quick paths are off.
static inline int pgn_next_tags_quickly(PgnReader* reader) {
    PgnCursor cursor;
    if (!reader->quick || reader->failed || reader->tok_held || reader->ch_fresh ||
        !pgn_cursor_open(reader, &cursor)) {
        return PGN_TAGS_NONE;
    }
    // Most games begin after the newline that follows the last one's result,
    // with a blank line: that newline held is passed over, and the tags
    // after it read by the run. Anything else begins with the full step.
    PgnCursor start = cursor;
    start.line++;
    start.base = start.pos;
    if (cursor.held && cursor.c == '\n' && pgn_cursor_tags_run(reader, &start)) {
        cursor = start;
    } else if (!pgn_cursor_tag(reader, &cursor)) {
        return PGN_TAGS_NONE;
    }
    do {
        pgn_cursor_tags_run(reader, &cursor);
    } while (pgn_cursor_tag(reader, &cursor));
    PgnCursor after = cursor;
    PgnQuickToken first;
    if (pgn_cursor_skip_blanks(&after) && pgn_cursor_symbol(&after, &first)) {
        pgn_cursor_commit(reader, &after);
        reader->tok_type = first.type;
        pgn_copy_text(reader->tok_text, PGN_STRING_SIZE, reader->data + first.start,
                      reader->buffer_end - first.start, first.len);
        reader->tok_len = first.len;
        reader->tok_line = first.line;
        reader->tok_column = first.start - after.base;
        reader->tok_held = true;
        return PGN_TAGS_GAME;
    }
    pgn_cursor_commit(reader, &cursor);
    pgn_token_set(reader, ']', ']');
    reader->tok_line = cursor.line;
    reader->tok_column = pgn_cursor_column(&cursor);
    return PGN_TAGS_READ;
}

// What a quick step of pgn_next_move gives: a move, the end of the main line,
// or nothing done, the token layer to take the step.
constexpr int PGN_QUICK_MOVE = 1;
constexpr int PGN_QUICK_LINE_END = 0;
constexpr int PGN_QUICK_NOT_TAKEN = -1;

// Passes over the blanks, comments, NAGs and glyphs after a move and reads
// the token after them, a symbol or the "*" result. False, the cursor left
// anywhere, when anything else follows, or when the step would leave the
// buffer.
__attribute__((always_inline)) static inline bool pgn_cursor_after_move(PgnCursor* at,
                                                                        PgnQuickToken* next) {
    PgnCursor& cursor = *at;
    const unsigned char* data = cursor.data;
    while (true) {
        if (cursor.held && cursor.c == ' ' && cursor.pos < cursor.end && data[cursor.pos] == '{') {
            // " {": a comment after the move, as servers write one after each.
            cursor.c = '{';
            cursor.pos++;
            cursor.held = false;
            if (!pgn_cursor_pass_comment(&cursor) || !pgn_cursor_pass_blanks(&cursor)) return false;
        } else if (!pgn_cursor_skip_blanks(&cursor)) {
            return false;
        }
        if (pgn_cursor_symbol(&cursor, next)) break;
        int c = cursor.c;
        int pos = cursor.pos;
        if (pos >= cursor.end) return false;
        if (c == '$') {
            // One to three digits, the character after them held.
            int scan = pos;
            while (scan < cursor.end && scan - pos <= 3 && pgn_is(data[scan], PGN_CLASS_DIGIT))
                scan++;
            if (scan == pos || scan - pos > 3 || scan >= cursor.end) return false;
            cursor.c = data[scan];
            cursor.pos = scan + 1;
            cursor.held = true;
        } else if (c == '!' || c == '?') {
            // A second "!" or "?" belongs to the glyph; anything else is held.
            int after = data[pos];
            cursor.c = after;
            cursor.pos = pos + 1;
            cursor.held = after != '!' && after != '?';
        } else if (c == '*') {
            *next = {PGN_TOK_RESULT, pos - 1, 1, cursor.line};
            break;
        } else {
            return false;
        }
    }
    return true;
}

// Hands out the next move read ahead (which the caller's room holds): its
// text and its place. The reader's own place is brought up to it only when
// the moves read ahead are dropped.
__attribute__((always_inline)) static inline void pgn_ahead_take(PgnReader* reader, char* text,
                                                                 int size) {
    const PgnAhead* move = reader->ahead_next++;
    pgn_copy_text(text, size, reader->data + move->start, reader->buffer_end - move->start,
                  move->len);
    reader->last_move_length = move->len;
    reader->last_move_line = move->line;
    reader->last_move_column = move->column;
}

// Drops the moves read ahead, leaving the reader just after the last one
// handed out, as the token layer leaves it after a move: the character after
// it held, no token held, and the NAGs after it still to be read.
static inline void pgn_drop_ahead(PgnReader* reader) {
    if (reader->ahead_end == reader->ahead) return;
    const PgnAhead* move = reader->ahead_next - 1;
    int pos = move->start + move->len + 1;
    reader->buffer_pos = pos;
    reader->line = move->line;
    reader->column = move->column + move->len;
    reader->ch = reader->data[pos - 1];
    reader->ch_held = true;
    reader->tok_held = false;
    reader->after_move = true;
    reader->ahead_next = reader->ahead;
    reader->ahead_end = reader->ahead;
}

// Ends the main line at its result, as the token layer ends it.
static inline int pgn_quick_line_end(PgnReader* reader) {
    reader->tok_held = false;
    reader->after_move = false;
    reader->last_move_line = -1;
    reader->last_move_column = -1;
    reader->last_move_length = 0;
    return PGN_QUICK_LINE_END;
}

// One main-line step on the cursor: from after a move, its NAGs, then a
// move number with its dots and the move after it, or the move alone, or the
// result that ends the line; from a move number (number true, the character
// after it held), its dots and the move. The move or the result is token.
// False, the cursor left anywhere, for anything else.
__attribute__((always_inline)) static inline bool pgn_cursor_line_step(PgnCursor* at, bool number,
                                                                       PgnQuickToken* token) {
    PgnCursor& cursor = *at;
    if (!number) {
        if (!pgn_cursor_after_move(&cursor, token)) return false;
        number = token->type == PGN_TOK_INTEGER;
    }
    if (number) {
        const unsigned char* data = cursor.data;
        int pos = cursor.pos;
        if (cursor.c == '.' && cursor.end - pos >= 4 && data[pos] == ' ' &&
            !pgn_is(data[pos + 1], PGN_CLASS_SKIPPED)) {
            // "12. Nf3": a dot, a space and the move.
            cursor.c = data[pos + 1];
            cursor.pos = pos + 2;
            cursor.held = false;
        } else if (cursor.c == '.' && cursor.end - pos >= 4 && data[pos] == '.' &&
                   data[pos + 1] == '.' && data[pos + 2] == ' ' &&
                   !pgn_is(data[pos + 3], PGN_CLASS_SKIPPED)) {
            // "12... Nf6": the three dots of a black move's number.
            cursor.c = data[pos + 3];
            cursor.pos = pos + 4;
            cursor.held = false;
        } else {
            if (cursor.c == '.') {
                int scan = pos;
                while (scan < cursor.end && data[scan] == '.') scan++;
                if (scan >= cursor.end) return false;
                cursor.c = data[scan];
                cursor.pos = scan + 1;
            }
            if (!pgn_cursor_skip_blanks(&cursor)) return false;
        }
        if (!pgn_cursor_symbol(&cursor, token) || token->type != PGN_TOK_SYMBOL) return false;
    }
    return true;
}

// The "}" that closes a comment whose text begins at from, looked for 32
// bytes at a time (a comment after each move, as servers write them, is
// mostly shorter); a newline in it moves *line and *base as it moves a
// cursor's. Null at a tab or another control character, and when the "}"
// is not found at least 32 bytes before end: the caller then takes the
// comment by the full step.
__attribute__((always_inline)) static inline const unsigned char*
pgn_comment_close(const unsigned char* from, const unsigned char* end, int* line,
                  const unsigned char** base) {
#if defined(__SSE2__)
    const unsigned char* scan = from;
    while (end - scan >= 32) {
        unsigned mask = pgn_comment_stops16(scan) | pgn_comment_stops16(scan + 16) << 16;
        if (mask == 0) {
            scan += 32;
            continue;
        }
        scan += __builtin_ctz(mask);
        if (*scan == '}') return scan;
        if (*scan != '\n') return nullptr;
        ++*line;
        *base = ++scan;
    }
#else
    (void)from, (void)end, (void)line, (void)base;
#endif
    return nullptr;
}

// The usual steps between two moves read ahead, taken straight from the data
// with no state but the place: from the blank that ends a move (a space, or
// a newline), a {} comment after it with a blank after it, then a move
// number with one dot or three and a space, then a move that begins with a
// letter and is shorter than PGN_AHEAD_COPY, all of it at least that many
// bytes before the end of the window, so that the reads need no other
// bound. Each move is put into the table after the count moves there, as
// pgn_cursor_line_step would read it; at anything else the cursor is left
// after the last move of the table, for pgn_cursor_line_step to take the
// step. Returns the moves in the table.
__attribute__((always_inline)) static inline int pgn_ahead_run(PgnReader* reader, PgnCursor* at,
                                                               int count) {
    const unsigned char* const data = at->data;
    // Every read of a step is within PGN_AHEAD_COPY bytes of its start.
    const unsigned char* const last_start = data + at->end - PGN_AHEAD_COPY;
    PgnAhead* slot = reader->ahead + count;
    PgnAhead* const slots_end = reader->ahead + PGN_AHEAD_SIZE;
    const unsigned char* after = data + at->pos; // the blank after the last move is after[-1]
    int line = at->line;
    const unsigned char* base = data + at->base;
    while (slot < slots_end && after <= last_start) {
        const unsigned char* next = after;
        int blank = next[-1];
        if (next[0] == '{') {
            if (blank == '\n') {
                line++;
                base = next;
            } else if (blank != ' ') {
                break;
            }
            const unsigned char* close = pgn_comment_close(next + 1, data + at->end, &line, &base);
            if (close == nullptr || close + 2 > last_start) break;
            next = close + 2;
            blank = close[1];
        }
        if (blank == '\n') {
            line++;
            base = next;
        } else if (blank != ' ') {
            break;
        }
        int classes = pgn_classes.of[next[0]];
        if ((classes & PGN_CLASS_DIGIT) != 0) {
            // "12. " or "12... ": the number's digits, then its dots.
            int digits = 1;
#pragma GCC unroll 8
            for (; digits < 8; digits++) {
                if (!pgn_is(next[digits], PGN_CLASS_DIGIT)) break;
            }
            const unsigned char* scan = next + digits;
            if (scan[0] != '.') break;
            if (scan[1] == ' ') {
                next = scan + 2;
            } else if (scan[1] == '.' && scan[2] == '.' && scan[3] == ' ') {
                next = scan + 4;
            } else {
                break;
            }
            if (next > last_start) break;
            classes = pgn_classes.of[next[0]];
        }
        if ((classes & (PGN_CLASS_ALNUM | PGN_CLASS_DIGIT)) != PGN_CLASS_ALNUM) break;
        int len = 1;
#pragma GCC unroll 16
        for (; len < PGN_AHEAD_COPY; len++) {
            if (!pgn_is(next[len], PGN_CLASS_SYMBOL)) break;
        }
        if (len == PGN_AHEAD_COPY) break;
        slot->start = int(next - data);
        slot->line = line;
        slot->column = int(next - base);
        slot->len = len;
        slot++;
        after = next + len + 1;
    }
    // The place after the last move: its line and column tell the base.
    const PgnAhead* last = slot - 1;
    at->pos = last->start + last->len + 1;
    at->line = last->line;
    at->base = last->start - last->column;
    at->c = data[at->pos - 1];
    at->held = true;
    return int(slot - reader->ahead);
}

// GCC would gather the four fields of a table entry in a vector register
// before storing them, which takes twice the instructions of four stores.
#if defined(__GNUC__) && !defined(__clang__)
#define PGN_PLAIN_STORES __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define PGN_PLAIN_STORES
#endif

// The main-line moves read ahead, as far as they go (up to PGN_AHEAD_SIZE
// of them), each one the step that the token layer would take there; the
// first is handed out, the next calls hand out the others. The line's result
// is not read ahead: a step that finds it ends the line at once, as a held
// result does at the start of the line. At the start of the line the first
// step begins with the move number that pgn_next_game holds. Nothing changed
// (PGN_QUICK_NOT_TAKEN) when not one step can be read, or when the quick
// paths are off.
PGN_PLAIN_STORES __attribute__((noinline)) static int pgn_read_ahead(PgnReader* reader, char* text,
                                                                     int size) {
    pgn_drop_ahead(reader);
    if (!reader->quick || reader->failed) return PGN_QUICK_NOT_TAKEN;
    PgnCursor cursor;
    if (!pgn_cursor_open(reader, &cursor)) return PGN_QUICK_NOT_TAKEN;
    bool number = false;
    if (reader->tok_held) {
        int type = reader->tok_type;
        if (type == PGN_TOK_RESULT) return pgn_quick_line_end(reader);
        if (type != PGN_TOK_INTEGER || !cursor.held) return PGN_QUICK_NOT_TAKEN;
        number = true;
    } else if (!reader->after_move) {
        return PGN_QUICK_NOT_TAKEN;
    }
    PgnQuickToken token;
    if (!pgn_cursor_line_step(&cursor, number, &token)) return PGN_QUICK_NOT_TAKEN;
    if (token.type == PGN_TOK_RESULT) {
        pgn_cursor_commit(reader, &cursor);
        return pgn_quick_line_end(reader);
    }
    if (token.len >= size) return PGN_QUICK_NOT_TAKEN;
    reader->ahead[0] = {token.start, token.line, token.start - cursor.base, token.len};
    int count = 1;
    // The moves after the first are handed out by one copy of 16 bytes; a
    // result ends the reading ahead, the next call ends the line.
    int short_end = reader->buffer_end - PGN_AHEAD_COPY;
    while (true) {
        count = pgn_ahead_run(reader, &cursor, count);
        if (count == PGN_AHEAD_SIZE || !pgn_cursor_line_step(&cursor, false, &token) ||
            token.type == PGN_TOK_RESULT || token.len >= PGN_AHEAD_COPY ||
            token.start > short_end) {
            break;
        }
        reader->ahead[count++] = {token.start, token.line, token.start - cursor.base, token.len};
    }
    reader->ahead_end = reader->ahead + count;
    reader->tok_held = false;
    pgn_ahead_take(reader, text, size);
    return PGN_QUICK_MOVE;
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

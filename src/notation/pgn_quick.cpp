#include "notation/pgn_quick.h"

#include <algorithm>
#include <cstring>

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

bool pgn_next_tag_quickly(PgnReader* reader) {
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
bool pgn_next_move_quickly(PgnReader* reader, char* text, int size) {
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

void pgn_pass_dots_quickly(PgnReader* reader) {
    while (reader->ch_held && reader->ch == '.' && reader->buffer_pos < reader->buffer_end &&
           reader->column < INT_MAX) {
        reader->column++;
        reader->ch = reader->data[reader->buffer_pos++];
    }
}

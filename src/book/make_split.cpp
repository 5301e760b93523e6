#include "book/make_split.h"

#include <cstring>

#include "notation/pgn.h"

constexpr int SPLIT_TEXT = 0;
constexpr int SPLIT_BRACES = 1; // inside { }
constexpr int SPLIT_LINE = 2;   // inside a ; comment or a % escape line
constexpr int SPLIT_STRING = 3;
constexpr int SPLIT_ESCAPE = 4; // after a backslash in a string

void split_start(GameSplitter* splitter) {
    *splitter = {};
    splitter->state = SPLIT_TEXT;
    splitter->line_start = true;
}

// The class of the reader's table of the bytes passed over in each state,
// within a run: in text, the bytes of tokens and blanks other than a newline;
// in a comment or a string, all but a newline (it is counted) and what ends
// it. In an escape every byte counts.
constexpr int split_stays[5] = {PGN_CLASS_IN_TEXT, PGN_CLASS_IN_BRACES_LINE, PGN_CLASS_IN_LINE,
                                PGN_CLASS_IN_STRING, 0};

constexpr int SPLIT_SPLAT_MAX = 6; // stop bytes of a state compared a block at a time

// The number of bytes that end a run in the state.
constexpr int split_stop_count(int state) {
    int count = 0;
    for (int c = 0; c < 256; c++) count += !pgn_is(c, split_stays[state]);
    return count;
}
static_assert(split_stop_count(SPLIT_TEXT) <= SPLIT_SPLAT_MAX &&
                  split_stop_count(SPLIT_BRACES) <= SPLIT_SPLAT_MAX &&
                  split_stop_count(SPLIT_LINE) <= SPLIT_SPLAT_MAX &&
                  split_stop_count(SPLIT_STRING) <= SPLIT_SPLAT_MAX,
              "every state's stop bytes fit the block compare");

typedef unsigned char SplitBlock __attribute__((vector_size(16)));

// The stop bytes of each state but the escape, each one in all 16 lanes of a
// block, the list of a state padded with its first byte.
struct SplitSplats {
    SplitBlock of[5][SPLIT_SPLAT_MAX];
    SplitSplats() {
        for (int state = SPLIT_TEXT; state < SPLIT_ESCAPE; state++) {
            int count = 0;
            for (int c = 0; c < 256; c++) {
                if (!pgn_is(c, split_stays[state])) memset(&of[state][count++], c, 16);
            }
            for (int i = count; i < SPLIT_SPLAT_MAX; i++) of[state][i] = of[state][0];
        }
    }
};
static const SplitSplats split_splats;

// The first stop byte of the state at or after at, or size. Sixteen bytes
// at a time are compared with every stop byte at once (the compiler's vector
// types, which every target has); in the block that holds one, its place is
// the first lane set (on a big-endian target the block is looked through
// byte by byte). The last bytes, fewer than a block, are looked through byte
// by byte. In an escape every byte is a stop.
static size_t split_skip(const unsigned char* bytes, size_t at, size_t size, int state) {
    if (state == SPLIT_ESCAPE) return at;
    const SplitBlock* splat = split_splats.of[state];
    for (; at + 16 <= size; at += 16) {
        SplitBlock block;
        memcpy(&block, bytes + at, 16);
        SplitBlock hit = (SplitBlock)(block == splat[0]) | (SplitBlock)(block == splat[1]) |
                         (SplitBlock)(block == splat[2]) | (SplitBlock)(block == splat[3]) |
                         (SplitBlock)(block == splat[4]) | (SplitBlock)(block == splat[5]);
        uint64_t halves[2];
        memcpy(halves, &hit, 16);
        if ((halves[0] | halves[1]) == 0) continue;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The first lane that holds a stop byte is the lowest byte set in
        // the halves, read in memory order.
        if (halves[0] != 0) return at + size_t(__builtin_ctzll(halves[0]) / 8);
        return at + 8 + size_t(__builtin_ctzll(halves[1]) / 8);
#else
        break;
#endif
    }
    int stays = split_stays[state];
    while (at < size && pgn_is(bytes[at], stays)) at++;
    return at;
}

// The reader's rules for comments and strings: a ; comment runs to the end
// of its line, so does a % in column 0; { } do not nest; in a string a
// backslash takes the next byte with it. Everything else is text. The bytes
// that change nothing but the last byte of text (most of the file) are
// passed over a run at a time, one table look-up each.
void split_scan_bytes(GameSplitter* splitter, const unsigned char* bytes, size_t size) {
    int state = splitter->state;
    bool line_start = splitter->line_start;
    int last = splitter->last;
    int64_t lines = splitter->lines;
    for (size_t at = splitter->scanned; at < size; at++) {
        size_t run = at;
        at = split_skip(bytes, at, size, state);
        if (at > run) {
            line_start = false;
            if (state == SPLIT_TEXT) {
                // The run's last byte that is not a blank, if any, is the last of the text.
                size_t back = at;
                while (back > run && split_is_blank(bytes[back - 1])) back--;
                if (back > run) last = bytes[back - 1];
            }
        }
        if (at == size) break;
        int c = bytes[at];
        if (state == SPLIT_TEXT) {
            if (c == '\n') {
                lines++;
                line_start = true;
                continue;
            }
            if (c == '[' && line_start && last != ']' && at > 0) {
                splitter->cut = at;
                splitter->cut_lines = lines;
            }
            if (c == '[') last = c;
            if (c == '{') state = SPLIT_BRACES;
            if (c == ';' || (c == '%' && line_start)) state = SPLIT_LINE;
            if (c == '%' && !line_start) last = c;
            if (c == '"') state = SPLIT_STRING;
            line_start = false;
            continue;
        }
        if (c == '\n') lines++;
        switch (state) {
        case SPLIT_BRACES:
            if (c == '}') state = SPLIT_TEXT;
            break;
        case SPLIT_LINE:
            if (c == '\n') state = SPLIT_TEXT;
            break;
        case SPLIT_STRING:
            if (c == '\\') state = SPLIT_ESCAPE;
            if (c == '"') {
                state = SPLIT_TEXT;
                last = c;
            }
            break;
        default: state = SPLIT_STRING; break;
        }
        line_start = c == '\n';
    }
    splitter->state = state;
    splitter->line_start = line_start;
    splitter->last = last;
    splitter->lines = lines;
    splitter->scanned = size;
}

size_t split_cut_taken(GameSplitter* splitter, int64_t* lines) {
    size_t cut = splitter->cut;
    if (cut == 0) return 0;
    *lines = splitter->cut_lines;
    splitter->scanned -= cut;
    splitter->lines -= splitter->cut_lines;
    splitter->cut = 0;
    splitter->cut_lines = 0;
    return cut;
}

bool split_take(GameSplitter* splitter, std::vector<unsigned char>* pending,
                std::vector<unsigned char>* piece, int64_t* lines) {
    size_t cut = split_cut_taken(splitter, lines);
    if (cut == 0) return false;
    // The piece takes the pending bytes whole and gives back those after the
    // cut, the end of a game: the bulk of the text is never copied.
    piece->swap(*pending);
    pending->assign(piece->begin() + long(cut), piece->end());
    piece->resize(cut);
    return true;
}

bool split_at_cut(const GameSplitter* splitter) {
    return splitter->state == SPLIT_TEXT && splitter->line_start && splitter->last != ']';
}

size_t split_guess(const unsigned char* bytes, size_t from, size_t size) {
    for (size_t at = from; at < size; at++) {
        const void* found = memchr(bytes + at, '[', size - at);
        if (found == nullptr) return size;
        at = size_t(static_cast<const unsigned char*>(found) - bytes);
        if (at < 2 || bytes[at - 1] != '\n') continue;
        // The line before is blank, and the text before it does not end in "]".
        size_t back = at - 1;
        while (back > 0 && split_is_blank(bytes[back - 1])) back--;
        if (back == 0 || bytes[back - 1] != '\n') continue;
        back--;
        while (back > 0 && (split_is_blank(bytes[back - 1]) || bytes[back - 1] == '\n')) back--;
        if (back > 0 && bytes[back - 1] == ']') continue;
        return at;
    }
    return size;
}

// The place just after the last byte a or b before end, or 0 when there is
// none: sixteen bytes at a time, from the end back, the last lane set of the
// block that holds one being its place (on a big-endian target the block is
// looked through byte by byte).
static size_t split_back_to(const unsigned char* bytes, size_t end, unsigned char a,
                            unsigned char b) {
    SplitBlock splat_a, splat_b;
    memset(&splat_a, a, 16);
    memset(&splat_b, b, 16);
    for (; end >= 16; end -= 16) {
        SplitBlock block;
        memcpy(&block, bytes + end - 16, 16);
        SplitBlock hit = (SplitBlock)(block == splat_a) | (SplitBlock)(block == splat_b);
        uint64_t halves[2];
        memcpy(halves, &hit, 16);
        if ((halves[0] | halves[1]) == 0) continue;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The last lane set is the highest byte set in the halves.
        if (halves[1] != 0) return end - 16 + 8 + size_t(63 - __builtin_clzll(halves[1])) / 8 + 1;
        return end - 16 + size_t(63 - __builtin_clzll(halves[0])) / 8 + 1;
#else
        break;
#endif
    }
    while (end > 0 && bytes[end - 1] != a && bytes[end - 1] != b) end--;
    return end;
}

// A piece may end after the text only at the start of a line, outside
// comments and strings, when the last byte of the text outside comments and
// blanks is not a tag's "]". The reader closed every comment and string, so
// the last byte that is not a blank is either the end of a comment or the
// last byte of a token. A "}" may end a comment; a ";" before it on its line,
// or a "%" that begins its line, may begin one: a scan tells. Anything else is
// a token's last byte, the last of the text outside comments.
int split_end_after_reading(const unsigned char* bytes, size_t size) {
    if (size == 0) return SPLIT_END_CUT;
    if (bytes[size - 1] != '\n') return SPLIT_END_NO_CUT;
    size_t back = size;
    while (back > 0 && pgn_is(bytes[back - 1], PGN_CLASS_SPACE)) back--;
    if (back == 0) return SPLIT_END_CUT;
    int last = bytes[back - 1];
    if (last == '}') return SPLIT_END_UNKNOWN;
    // The last newline or ";" before it: a movetext line may be thousands of
    // bytes long, so it is looked for a block at a time.
    size_t at = split_back_to(bytes, back, '\n', ';');
    if (at > 0 && bytes[at - 1] == ';') return SPLIT_END_UNKNOWN;
    if (bytes[at] == '%') return SPLIT_END_UNKNOWN;
    return last == ']' ? SPLIT_END_NO_CUT : SPLIT_END_CUT;
}

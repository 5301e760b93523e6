#include "book/make_split.h"

#include <cstring>
#include <initializer_list>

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

// Byte classes of the text outside comments and strings.
constexpr unsigned char SPLIT_PLAIN = 0; // a byte of a token
constexpr unsigned char SPLIT_BLANK = 1; // white space other than a newline
constexpr unsigned char SPLIT_NEWLINE = 2;
constexpr unsigned char SPLIT_SPECIAL = 3; // [ { ; % "

struct SplitClassTable {
    unsigned char of[256];
    constexpr SplitClassTable() : of() {
        for (int c : {' ', '\t', '\v', '\f', '\r'}) of[c] = SPLIT_BLANK;
        of['\n'] = SPLIT_NEWLINE;
        for (int c : {'[', '{', ';', '%', '"'}) of[c] = SPLIT_SPECIAL;
    }
};
constexpr SplitClassTable split_classes;

// The bytes that end a run passed over in each state: a newline in every one
// (it is counted), and what changes the state. In text, plain bytes and
// blanks are passed over; in an escape every byte counts.
struct SplitStopTable {
    bool of[5][256];
    constexpr SplitStopTable() : of() {
        for (int c = 0; c < 256; c++) {
            unsigned char kind = split_classes.of[c];
            of[SPLIT_TEXT][c] = kind != SPLIT_PLAIN && kind != SPLIT_BLANK;
            of[SPLIT_ESCAPE][c] = true;
        }
        for (int state : {SPLIT_BRACES, SPLIT_LINE, SPLIT_STRING}) of[state][int('\n')] = true;
        of[SPLIT_BRACES][int('}')] = true;
        of[SPLIT_STRING][int('\\')] = true;
        of[SPLIT_STRING][int('"')] = true;
    }
};
constexpr SplitStopTable split_stops;

typedef unsigned char SplitBlock __attribute__((vector_size(16)));

// The stop bytes of each state once more, each one in all 16 lanes of a
// block, the list of a state padded with its first byte to six.
struct SplitSplats {
    SplitBlock of[5][6];
    SplitSplats() {
        static const char* const lists[5] = {"\n[{;%\"", "\n}}}}}", "\n\n\n\n\n\n", "\n\\\"\"\"\"",
                                             "\n\n\n\n\n\n"};
        for (int state = 0; state < 5; state++) {
            for (int i = 0; i < 6; i++) memset(&of[state][i], lists[state][i], 16);
        }
    }
};
static const SplitSplats split_splats;

// The first stop byte of the state at or after at, or size. Sixteen bytes
// at a time are compared with every stop byte at once (the compiler's vector
// types, which every target has), and the block that holds one is then
// looked through byte by byte. In an escape every byte is a stop.
static size_t split_skip(const unsigned char* bytes, size_t at, size_t size, int state) {
    const bool* stops = split_stops.of[state];
    if (state != SPLIT_ESCAPE) {
        const SplitBlock* splat = split_splats.of[state];
        for (; at + 16 <= size; at += 16) {
            SplitBlock block;
            memcpy(&block, bytes + at, 16);
            SplitBlock hit = (SplitBlock)(block == splat[0]) | (SplitBlock)(block == splat[1]) |
                             (SplitBlock)(block == splat[2]) | (SplitBlock)(block == splat[3]) |
                             (SplitBlock)(block == splat[4]) | (SplitBlock)(block == splat[5]);
            uint64_t halves[2];
            memcpy(halves, &hit, 16);
            if ((halves[0] | halves[1]) != 0) break;
        }
    }
    while (at < size && !stops[bytes[at]]) at++;
    return at;
}

// The reader's rules for comments and strings: a ; comment runs to the end
// of its line, so does a % in column 0; { } do not nest; in a string a
// backslash takes the next byte with it. Everything else is text. The bytes
// that change nothing but the last byte of text (most of the file) are
// passed over a run at a time, one table look-up each.
void split_scan(GameSplitter* splitter, const std::vector<unsigned char>& pending) {
    int state = splitter->state;
    bool line_start = splitter->line_start;
    int last = splitter->last;
    int64_t lines = splitter->lines;
    const unsigned char* bytes = pending.data();
    size_t size = pending.size();
    for (size_t at = splitter->scanned; at < size; at++) {
        size_t run = at;
        at = split_skip(bytes, at, size, state);
        if (at > run) {
            line_start = false;
            if (state == SPLIT_TEXT) {
                // The run's last byte that is not a blank, if any, is the last of the text.
                size_t back = at;
                while (back > run && split_classes.of[bytes[back - 1]] == SPLIT_BLANK) back--;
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

bool split_take(GameSplitter* splitter, std::vector<unsigned char>* pending,
                std::vector<unsigned char>* piece, int64_t* lines) {
    if (splitter->cut == 0) return false;
    size_t cut = splitter->cut;
    // The piece takes the pending bytes whole and gives back those after the
    // cut, the end of a game: the bulk of the text is never copied.
    piece->swap(*pending);
    pending->assign(piece->begin() + long(cut), piece->end());
    piece->resize(cut);
    *lines = splitter->cut_lines;
    splitter->scanned -= cut;
    splitter->lines -= splitter->cut_lines;
    splitter->cut = 0;
    splitter->cut_lines = 0;
    return true;
}

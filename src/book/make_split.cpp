#include "book/make_split.h"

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

// The reader's rules for comments and strings: a ; comment runs to the end
// of its line, so does a % in column 0; { } do not nest; in a string a
// backslash takes the next byte with it. Everything else is text, most of
// it passed over by the first loop below.
void split_scan(GameSplitter* splitter, const std::vector<unsigned char>& pending) {
    int state = splitter->state;
    bool line_start = splitter->line_start;
    int last = splitter->last;
    int64_t lines = splitter->lines;
    const unsigned char* bytes = pending.data();
    size_t size = pending.size();
    for (size_t at = splitter->scanned; at < size; at++) {
        int c = bytes[at];
        if (state == SPLIT_TEXT) {
            unsigned char kind = split_classes.of[c];
            if (kind == SPLIT_PLAIN) {
                last = c;
                line_start = false;
                continue;
            }
            if (kind == SPLIT_BLANK) {
                line_start = false;
                continue;
            }
            if (kind == SPLIT_NEWLINE) {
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
    piece->assign(pending->begin(), pending->begin() + long(cut));
    pending->erase(pending->begin(), pending->begin() + long(cut));
    *lines = splitter->cut_lines;
    splitter->scanned -= cut;
    splitter->lines -= splitter->cut_lines;
    splitter->cut = 0;
    splitter->cut_lines = 0;
    return true;
}

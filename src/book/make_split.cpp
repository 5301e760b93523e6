#include "book/make_split.h"

#include <algorithm>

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

// The reader's rules for comments and strings: a ; comment runs to the end
// of its line, so does a % in column 0; { } do not nest; in a string a
// backslash takes the next byte with it. Everything else is text.
void split_scan(GameSplitter* splitter, const std::vector<unsigned char>& pending) {
    int state = splitter->state;
    bool line_start = splitter->line_start;
    int last = splitter->last;
    int64_t lines = splitter->lines;
    for (size_t at = splitter->scanned; at < pending.size(); at++) {
        int c = pending[at];
        switch (state) {
        case SPLIT_TEXT:
            if (c == '[' && line_start && last != ']' && at > 0) {
                splitter->cut = at;
                splitter->cut_lines = lines;
            }
            if (c == '{') {
                state = SPLIT_BRACES;
            } else if (c == ';' || (c == '%' && line_start)) {
                state = SPLIT_LINE;
            } else if (c == '"') {
                state = SPLIT_STRING;
            } else if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') {
                last = c;
            }
            break;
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
        if (c == '\n') lines++;
    }
    splitter->state = state;
    splitter->line_start = line_start;
    splitter->last = last;
    splitter->lines = lines;
    splitter->scanned = pending.size();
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

#include "foundation/parse.h"

#include <cstdlib>
#include <cstring>

#include "foundation/util.h"

const char* parse_star[PARSE_STAR_MAX];

constexpr int PARSE_SHORT_LINE = 64; // longest line matched without the record of failed tries

// One match of a line against a pattern. A star tries every end for its text
// and matches the rest of the pattern from there; with two or more stars the
// same rest would be tried from the same place again and again (a hostile
// line of a few thousand characters would take seconds), so a failed try of
// the part behind star k from line position pos is remembered in failed.
struct MatchRun {
    char* line;
    const char** star;
    int length;            // of the line
    unsigned char* failed; // [star index][position], or null for short lines and one star
};

// Matches line[pos..] against pattern, filling star[slot..]; writes into the
// line only once the whole match has succeeded, so a failed try leaves it as it was.
static bool match_from(MatchRun* run, int pos, const char* pattern, int slot) {
    char* line = run->line;
    for (;;) {
        char p = *pattern;
        if (p == '\0') {
            while (line[pos] == ' ') pos++;
            return line[pos] == '\0';
        }
        if (p == ' ') {
            if (line[pos] != ' ') return false;
            while (line[pos] == ' ') pos++;
            pattern++;
            continue;
        }
        if (p == '*') {
            if (slot >= PARSE_STAR_MAX) return false;
            while (line[pos] == ' ') pos++;
            run->star[slot] = line + pos;
            for (; line[pos] != '\0'; pos++) {
                if (line[pos] == ' ') continue;
                unsigned char* failed = nullptr;
                if (run->failed != nullptr) {
                    failed = &run->failed[size_t(slot) * size_t(run->length + 1) + size_t(pos)];
                    if (*failed != 0) continue;
                }
                if (match_from(run, pos + 1, pattern + 1, slot + 1)) {
                    line[pos + 1] = '\0';
                    return true;
                }
                if (failed != nullptr) *failed = 1;
            }
            return false;
        }
        if (line[pos] != p) return false;
        pos++;
        pattern++;
    }
}

bool parse_match(char* line, const char* pattern, const char** star) {
    // The pattern's leading literal text must begin the line: most patterns
    // fail there, before any of the costlier set-up below.
    for (int i = 0; pattern[i] != '\0' && pattern[i] != ' ' && pattern[i] != '*'; i++) {
        if (line[i] != pattern[i]) return false;
    }
    int stars = 0;
    for (const char* p = pattern; *p != '\0'; p++) stars += *p == '*';
    if (stars > PARSE_STAR_MAX) stars = PARSE_STAR_MAX;
    MatchRun run = {line, star, int(strlen(line)), nullptr};
    // Short lines cannot make the stars costly; longer ones keep the record of
    // failed tries on the stack up to a size, on the heap beyond it.
    unsigned char small[1024];
    unsigned char* large = nullptr;
    if (stars >= 2 && run.length > PARSE_SHORT_LINE) {
        size_t size = size_t(stars) * size_t(run.length + 1);
        if (size > sizeof small) large = static_cast<unsigned char*>(my_malloc(size));
        run.failed = large != nullptr ? large : small;
        memset(run.failed, 0, size);
    }
    bool matched = match_from(&run, 0, pattern, 0);
    free(large);
    return matched;
}

bool parse_match_command(char* line, const char* pattern) {
    return parse_match(line, pattern, parse_star);
}

void parser_open(Parser* parser, const char* text) {
    parser->text = text;
    parser->pos = 0;
    parser->keyword_nb = 0;
}

void parser_close(Parser* parser) {
    parser->text = nullptr;
    parser->pos = 0;
    parser->keyword_nb = 0;
}

void parser_keyword(Parser* parser, const char* word) {
    if (parser->keyword_nb >= PARSER_KEYWORD_MAX) return;
    parser->keyword[parser->keyword_nb] = word;
    parser->keyword_length[parser->keyword_nb] = int(strlen(word));
    parser->keyword_nb++;
}

bool parser_word(Parser* parser, char* output, int size) {
    const char* text = parser->text;
    while (text[parser->pos] == ' ') parser->pos++;
    int length = 0;
    while (text[parser->pos] != '\0' && text[parser->pos] != ' ' && length < size - 1) {
        output[length++] = text[parser->pos++];
    }
    if (size > 0) output[length] = '\0';
    return length > 0;
}

static bool parser_is_keyword(const Parser* parser, const char* word, int length) {
    for (int i = 0; i < parser->keyword_nb; i++) {
        if (parser->keyword_length[i] == length && memcmp(parser->keyword[i], word, length) == 0)
            return true;
    }
    return false;
}

// A value too long for the buffer is cut, and the rest of it up to the next
// keyword is skipped, so the next word read is a keyword again.
bool parser_string(Parser* parser, char* output, int size) {
    const char* text = parser->text;
    int length = 0;
    while (text[parser->pos] == ' ') parser->pos++;
    for (;;) {
        int word = parser->pos;
        while (text[word] == ' ') word++;
        int end = word;
        while (text[end] != '\0' && text[end] != ' ') end++;
        if (end == word) break;
        if (parser_is_keyword(parser, text + word, end - word)) break;
        for (int i = parser->pos; i < end; i++) {
            if (length < size - 1) output[length++] = text[i];
        }
        parser->pos = end;
    }
    if (size > 0) output[length] = '\0';
    return length > 0;
}

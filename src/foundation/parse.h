// Protocol-line tools: the wildcard matcher that recognises XBoard commands and
// hands back what its stars stood for, and the keyword/value tokenizer for UCI
// lines. Only the space character separates words.
#pragma once

constexpr int PARSER_KEYWORD_MAX = 256;
constexpr int PARSE_STAR_MAX = 16;

struct Parser {
    const char* text; // not owned
    int pos;
    int keyword_nb;
    // Not owned: every keyword outlives the parser (the callers name literals),
    // so that opening a parser for a line allocates nothing.
    const char* keyword[PARSER_KEYWORD_MAX];
    int keyword_length[PARSER_KEYWORD_MAX];
};

// Capture slots of parse_match_command: slot k is the text of the k-th star.
extern const char* parse_star[PARSE_STAR_MAX];

bool parse_match(char* line, const char* pattern, const char** star);
bool parse_match_command(char* line, const char* pattern);

void parser_open(Parser* parser, const char* text);
void parser_close(Parser* parser);
// Registers a keyword; the text is kept by address, not copied.
void parser_keyword(Parser* parser, const char* word);
bool parser_word(Parser* parser, char* output, int size);
bool parser_string(Parser* parser, char* output, int size);

/*
 * Keeps the settings in one static table and finds them by a linear search on the name. Every
 * value starts as a null pointer, so option_defaults has to run before the readers. Storing is
 * split into separate steps: option_accepts checks a text against the option's kind and range,
 * option_store replaces the text, and option_set_origin notes its source. An unknown name gives a
 * plain false from option_known and option_store, while the other functions that take a name treat
 * it as a fatal error.
 */
#include "foundation/option.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/util.h"

// Chooses the check in option_accepts; the typed readers do not look at it, so the caller must
// pick the reader that suits the option.
enum OptionKind { OPTION_TEXT, OPTION_FLAG, OPTION_INTEGER, OPTION_REAL };

struct Option {
    const char* name;
    const char* default_value;
    char* value; // owned text
    OptionKind kind;
    double min, max; // OPTION_INTEGER and OPTION_REAL
    int origin;      // OPTION_FROM_DEFAULT, OPTION_FROM_COMMAND_LINE or an INI line
};

// The limits say what a sensible setting is: a mate must score above any
// engine's centipawns, and a day is more than any delay a kibitz needs.
constexpr double OPTION_SCORE_MAX = 1000000;
constexpr double OPTION_RESIGN_MOVES_MAX = 1000;
constexpr double OPTION_DELAY_MAX = 86400;

// The search stops at the first match, so names must differ by more than letter case. The closing
// 0 in each row is OPTION_FROM_DEFAULT.
static Option option_table[] = {
    {"OptionFile", "quendrix.ini", nullptr, OPTION_TEXT, 0, 0, 0},
    {"EngineName", "<empty>", nullptr, OPTION_TEXT, 0, 0, 0},
    {"EngineDir", ".", nullptr, OPTION_TEXT, 0, 0, 0},
    {"EngineCommand", "<empty>", nullptr, OPTION_TEXT, 0, 0, 0},
    {"Log", "false", nullptr, OPTION_FLAG, 0, 0, 0},
    {"LogFile", "quendrix.log", nullptr, OPTION_TEXT, 0, 0, 0},
    {"Chess960", "false", nullptr, OPTION_FLAG, 0, 0, 0},
    {"Resign", "false", nullptr, OPTION_FLAG, 0, 0, 0},
    {"ResignMoves", "3", nullptr, OPTION_INTEGER, 1, OPTION_RESIGN_MOVES_MAX, 0},
    {"ResignScore", "600", nullptr, OPTION_INTEGER, -OPTION_SCORE_MAX, OPTION_SCORE_MAX, 0},
    {"MateScore", "10000", nullptr, OPTION_INTEGER, 100, OPTION_SCORE_MAX, 0},
    {"Book", "false", nullptr, OPTION_FLAG, 0, 0, 0},
    {"BookFile", "book.bin", nullptr, OPTION_TEXT, 0, 0, 0},
    {"BookRandom", "true", nullptr, OPTION_FLAG, 0, 0, 0},
    {"BookLearn", "false", nullptr, OPTION_FLAG, 0, 0, 0},
    {"KibitzMove", "false", nullptr, OPTION_FLAG, 0, 0, 0},
    {"KibitzPV", "false", nullptr, OPTION_FLAG, 0, 0, 0},
    {"KibitzCommand", "tellall", nullptr, OPTION_TEXT, 0, 0, 0},
    {"KibitzDelay", "5", nullptr, OPTION_REAL, 0, OPTION_DELAY_MAX, 0},
    {"ShowPonder", "true", nullptr, OPTION_FLAG, 0, 0, 0},
    {"UCIVersion", "2", nullptr, OPTION_INTEGER, 1, 2, 0},
    {"CanPonder", "false", nullptr, OPTION_FLAG, 0, 0, 0},
    {"SyncStop", "false", nullptr, OPTION_FLAG, 0, 0, 0},
    {"PromoteWorkAround", "false", nullptr, OPTION_FLAG, 0, 0, 0},
    // The engine's options, hash, threads, tablebases, several lines, excluded
    // moves and pause in the GUI; false gives the plain protocol of old.
    {"GuiExtensions", "true", nullptr, OPTION_FLAG, 0, 0, 0},
};

// The words a boolean option takes; the first three read as true.
static const char* const OPTION_FLAG_WORDS[] = {"true", "yes", "1", "false", "no", "0"};
// Splits the word list by index: "1" at index 2 is still true, "false" at index 3 is not. A new
// true word must go before "false" and raise this count.
constexpr int OPTION_TRUE_WORDS = 3;

// The result points into the static table, so changes made through it last.
static Option* option_find(const char* name) {
    for (Option& option : option_table) {
        if (my_str_equal_nocase(option.name, name)) return &option;
    }
    return nullptr;
}

void option_defaults() {
    for (Option& option : option_table) {
        my_str_assign(&option.value, option.default_value);
        option.origin = OPTION_FROM_DEFAULT;
    }
}

// Neither checks the value nor touches the origin; both are left to the caller.
bool option_store(const char* name, const char* value) {
    Option* option = option_find(name);
    if (option == nullptr) return false;
    my_str_assign(&option->value, value);
    return true;
}

bool option_known(const char* name) {
    return option_find(name) != nullptr;
}

static Option* option_known_find(const char* name) {
    Option* option = option_find(name);
    if (option == nullptr) my_fatal_error("option_get(): unknown option \"%s\"\n", name);
    return option;
}

const char* option_name(const char* name) {
    return option_known_find(name)->name;
}

// "1" and "0" exactly, the words in any letter case.
static int option_flag_word(const char* value) {
    for (int i = 0; i < int(sizeof OPTION_FLAG_WORDS / sizeof OPTION_FLAG_WORDS[0]); i++) {
        if (my_str_equal_nocase(value, OPTION_FLAG_WORDS[i])) return i;
    }
    return -1;
}

// Writes to takes only on refusal, and a text option accepts anything. For ResignMoves, "0" lies
// below the minimum of 1, so the result is false and takes describes the range.
bool option_accepts(const char* name, const char* value, char* takes, int size) {
    const Option* option = option_known_find(name);
    NumberRange range = {option->kind == OPTION_INTEGER, option->min, option->max};
    double number = 0.0;
    switch (option->kind) {
    case OPTION_TEXT: return true;
    case OPTION_FLAG:
        if (option_flag_word(value) >= 0) return true;
        snprintf(takes, size_t(size), "true or false (yes or no, 1 or 0)");
        return false;
    case OPTION_INTEGER:
    case OPTION_REAL:
        // The parsed number is dropped, since the table holds only text.
        if (my_number_in_range(value, &range, &number)) return true;
        my_range_describe(&range, takes, size);
        return false;
    }
    return false;
}

void option_set_origin(const char* name, int origin) {
    option_known_find(name)->origin = origin;
}

int option_origin(const char* name) {
    return option_known_find(name)->origin;
}

// The text stays owned by the table, and a later store may replace it, so callers should not keep
// the pointer.
const char* option_get(const char* name) {
    return option_known_find(name)->value;
}

const char* option_text(const char* name) {
    return option_get(name);
}

// "Yes" matches index 1 and gives true, "no" matches index 4 and gives false; an unrecognised word
// gives -1, which also reads as false.
bool option_flag(const char* name) {
    int word = option_flag_word(option_get(name));
    return word >= 0 && word < OPTION_TRUE_WORDS;
}

int option_integer(const char* name) {
    return my_parse_int(option_get(name));
}

// atof reports no errors: text that does not start with a number reads as 0.
double option_real(const char* name) {
    return atof(option_get(name));
}

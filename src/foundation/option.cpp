#include "foundation/option.h"

#include <cstdlib>

#include "foundation/util.h"

struct Option {
    const char* name;
    const char* default_value;
    char* value; // owned text
};

static Option option_table[] = {
    {"OptionFile", "quendrix.ini", nullptr},
    {"EngineName", "<empty>", nullptr},
    {"EngineDir", ".", nullptr},
    {"EngineCommand", "<empty>", nullptr},
    {"Log", "false", nullptr},
    {"LogFile", "quendrix.log", nullptr},
    {"Chess960", "false", nullptr},
    {"Resign", "false", nullptr},
    {"ResignMoves", "3", nullptr},
    {"ResignScore", "600", nullptr},
    {"MateScore", "10000", nullptr},
    {"Book", "false", nullptr},
    {"BookFile", "book.bin", nullptr},
    {"BookRandom", "true", nullptr},
    {"BookLearn", "false", nullptr},
    {"KibitzMove", "false", nullptr},
    {"KibitzPV", "false", nullptr},
    {"KibitzCommand", "tellall", nullptr},
    {"KibitzDelay", "5", nullptr},
    {"ShowPonder", "true", nullptr},
    {"UCIVersion", "2", nullptr},
    {"CanPonder", "false", nullptr},
    {"SyncStop", "false", nullptr},
    {"PromoteWorkAround", "false", nullptr},
    // The engine's options, hash, threads, tablebases, several lines, excluded
    // moves and pause in the GUI; false gives the plain protocol of old.
    {"GuiExtensions", "true", nullptr},
};

static Option* option_find(const char* name) {
    for (Option& option : option_table) {
        if (my_str_equal_nocase(option.name, name)) return &option;
    }
    return nullptr;
}

void option_defaults() {
    for (Option& option : option_table) my_str_assign(&option.value, option.default_value);
}

bool option_store(const char* name, const char* value) {
    Option* option = option_find(name);
    if (option == nullptr) return false;
    my_str_assign(&option->value, value);
    return true;
}

bool option_known(const char* name) {
    return option_find(name) != nullptr;
}

const char* option_get(const char* name) {
    const Option* option = option_find(name);
    if (option == nullptr) my_fatal_error("option_get(): unknown option \"%s\"\n", name);
    return option->value;
}

const char* option_text(const char* name) {
    return option_get(name);
}

bool option_flag(const char* name) {
    const char* value = option_get(name);
    return my_str_equal_nocase(value, "true") || my_str_equal_nocase(value, "yes") ||
           my_str_equal(value, "1");
}

int option_integer(const char* name) {
    return my_parse_int(option_get(name));
}

double option_real(const char* name) {
    return atof(option_get(name));
}

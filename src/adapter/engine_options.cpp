#include "adapter/engine_options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapter/search.h"
#include "adapter/state.h"
#include "engine/pipe.h"
#include "engine/uci.h"
#include "foundation/engine_settings.h"
#include "foundation/platform.h"
#include "foundation/util.h"

// Room for one feature line: a name, a value and a list of choices, each at
// most one engine line long.
constexpr int OPTION_FEATURE_SIZE = 3 * PIPE_BUFFER_SIZE;

// The options the adapter sets itself before every search; a value from the
// GUI would be overwritten at once.
static const char* const DRIVEN_OPTIONS[] = {"Ponder", "UCI_Chess960", "UCI_AnalyseMode",
                                             "UCI_Opponent"};

static bool option_is_driven(const UciOption* option) {
    for (const char* name : DRIVEN_OPTIONS) {
        if (my_str_equal_nocase(option->name, name)) return true;
    }
    return false;
}

// True when the lower-case word occurs in the text, ignoring case.
static bool text_contains_nocase(const char* text, const char* word) {
    for (; *text != '\0'; text++) {
        int i = 0;
        while (word[i] != '\0' && tolower((unsigned char)text[i]) == word[i]) i++;
        if (word[i] == '\0') return true;
    }
    return false;
}

// Appends to the feature text; false when it does not fit.
static bool feature_append(char* text, int* used, const char* part) {
    int written = snprintf(text + *used, size_t(OPTION_FEATURE_SIZE - *used), "%s", part);
    if (written < 0 || written >= OPTION_FEATURE_SIZE - *used) return false;
    *used += written;
    return true;
}

// The combo's choices with the current one starred: "a /// *b /// c".
static bool feature_append_choices(char* text, int* used, const UciOption* option) {
    char choice[PIPE_BUFFER_SIZE];
    if (!uci_option_choice(option, 0, choice, sizeof choice)) return false;
    for (int i = 0; uci_option_choice(option, i, choice, sizeof choice); i++) {
        // The separator inside a choice would split it in two.
        if (strstr(choice, "///") != nullptr) return false;
        if (!feature_append(text, used, i == 0 ? " " : " /// ")) return false;
        if (my_str_equal_nocase(choice, option->value) && !feature_append(text, used, "*"))
            return false;
        if (!feature_append(text, used, choice)) return false;
    }
    return true;
}

// True when the GUI may set the option: one the adapter does not drive, that
// leaves the engine's protocol and variant as they are, of a known type (a
// spin with a range), with a name that the GUI's "option NAME=VALUE" can carry.
static bool option_offered(const UciOption* option) {
    const char* name = option->name;
    if (option_is_driven(option) || engine_settings_locked(name)) return false;
    if (option->type == UciOptionUnknown) return false;
    if (option->type == UciOptionSpin && option->min > option->max) return false;
    return name[0] != '\0' && !my_str_equal(name, "<empty>") && strpbrk(name, "\"=") == nullptr;
}

// The options the GUI sets through its own settings once the memory, smp and
// egt features are announced ("memory", "cores", "egtpath"): shown in its
// engine dialog too, they would show a value that the GUI overrides.
static const char* const FEATURE_OPTIONS[] = {"Hash", "Threads", "SyzygyPath"};

static bool option_set_by_feature(const UciOption* option) {
    for (const char* name : FEATURE_OPTIONS) {
        if (my_str_equal_nocase(option->name, name)) return true;
    }
    return false;
}

// The value a spin shows: its default, held to its range. A default that is
// no integer, or lies outside the range, is repaired with a log line, so that
// what the GUI shows it takes back.
static int spin_shown_value(const UciOption* option) {
    long long number = 0;
    char* end = nullptr;
    number = strtoll(option->value, &end, 10);
    bool integer = end != option->value && *end == '\0';
    if (integer && number >= option->min && number <= option->max) return int(number);
    int shown = !integer || number < option->min ? option->min : option->max;
    my_log_printf("QUENDRIX engine option \"%s\": default \"%s\" is no integer from %d to %d, "
                  "%d shown\n",
                  option->name, option->value, option->min, option->max, shown);
    return shown;
}

// The text inside feature option="...", or false when the option is not
// offered or its value or choices hold a quote, which would end the text.
static bool option_feature(const UciOption* option, char* text) {
    const char* name = option->name;
    const char* value = option->value;
    if (!option_offered(option) || strchr(value, '"') != nullptr) return false;
    if (option->choices != nullptr && strchr(option->choices, '"') != nullptr) return false;
    int used = 0;
    char part[PIPE_BUFFER_SIZE + 64];
    switch (option->type) {
    case UciOptionSpin:
        snprintf(part, sizeof part, " -spin %d %d %d", spin_shown_value(option), option->min,
                 option->max);
        break;
    case UciOptionCheck:
        snprintf(part, sizeof part, " -check %d", my_str_equal_nocase(value, "true") ? 1 : 0);
        break;
    case UciOptionCombo: snprintf(part, sizeof part, " -combo"); break;
    case UciOptionButton: snprintf(part, sizeof part, " -button"); break;
    default: {
        // A name that says it holds a folder or a file gets the GUI's browse button.
        const char* kind = text_contains_nocase(name, "path")   ? "path"
                           : text_contains_nocase(name, "file") ? "file"
                                                                : "string";
        snprintf(part, sizeof part, " -%s %s", kind, value);
        break;
    }
    }
    if (!feature_append(text, &used, name) || !feature_append(text, &used, part)) return false;
    return option->type != UciOptionCombo || feature_append_choices(text, &used, option);
}

void engine_options_send_features() {
    if (!adapter_extensions()) return;
    Uci* uci = &uci_session;
    if (uci_has_option(uci, "Hash")) xboard_reply("feature memory=1");
    if (uci_has_option(uci, "Threads")) xboard_reply("feature smp=1");
    if (uci_has_option(uci, "SyzygyPath")) xboard_reply("feature egt=\"syzygy\"");
    xboard_reply("feature exclude=1");
    char text[OPTION_FEATURE_SIZE];
    for (int i = 0; i < uci->option_nb; i++) {
        const UciOption* option = &uci->option[i];
        if (option->type == UciOptionSpin && option->min > option->max) {
            my_log_printf("QUENDRIX engine option \"%s\": min %d above max %d, not offered\n",
                          option->name, option->min, option->max);
        }
        if (option_set_by_feature(option)) continue;
        if (option_feature(option, text)) xboard_reply("feature option=\"%s\"", text);
    }
}

// Sets the option now or, while the engine searches, once the search has
// stopped; during analysis the analysis is started again with it, since it
// would never stop by itself.
static void engine_options_apply(UciOption* option, const char* value) {
    Uci* uci = &uci_session;
    uci_request_option(uci, option, value);
    if (option->pending != nullptr && adapter_state.search_state == SearchAnalyse && uci->searching)
        adapter_restart_search();
}

bool engine_options_command(const char* text, const char* whole) {
    if (!adapter_extensions()) return false;
    char name[PIPE_BUFFER_SIZE];
    snprintf(name, sizeof name, "%s", text);
    char* equal = strchr(name, '=');
    const char* value = "";
    if (equal != nullptr) {
        *equal = '\0';
        value = equal + 1;
    }
    UciOption* option = uci_find_option(&uci_session, name);
    if (option == nullptr || !option_offered(option)) {
        xboard_reply("Error (unknown option): %s", whole);
        return true;
    }
    // The GUI's check box sends 0 or 1; the engine takes false or true.
    if (option->type == UciOptionCheck && my_str_equal(value, "0")) value = "false";
    if (option->type == UciOptionCheck && my_str_equal(value, "1")) value = "true";
    if (!uci_option_accepts(option, value)) {
        xboard_reply("Error (bad value): %s", whole);
        return true;
    }
    engine_options_apply(option, value);
    return true;
}

// The engine's option for a GUI setting given as a number, held to the
// option's range; false when the engine has none.
static bool engine_options_number(const char* name, const char* text) {
    if (!adapter_extensions()) return false;
    UciOption* option = uci_find_option(&uci_session, name);
    if (option == nullptr) return false;
    int number = my_parse_int(text);
    if (number < option->min) number = option->min;
    if (number > option->max) number = option->max;
    char value[32];
    snprintf(value, sizeof value, "%d", number);
    engine_options_apply(option, value);
    return true;
}

bool engine_options_memory(const char* text) {
    return engine_options_number("Hash", text);
}

bool engine_options_cores(const char* text) {
    return engine_options_number("Threads", text);
}

bool engine_options_egtpath(const char* type, const char* path) {
    if (!adapter_extensions() || !my_str_equal(type, "syzygy")) return false;
    UciOption* option = uci_find_option(&uci_session, "SyzygyPath");
    if (option == nullptr) return false;
    // GUIs send their configured folder before every game, whether it is
    // there or not, and some engines die on a folder they cannot open: only
    // the folders of the list (separated by ':') that exist are sent.
    char folders[PIPE_BUFFER_SIZE] = ""; // the GUI's line held the whole list
    size_t used = 0;
    const char* start = path;
    for (;;) {
        const char* end = strchr(start, ':');
        size_t length = end != nullptr ? size_t(end - start) : strlen(start);
        char folder[PIPE_BUFFER_SIZE];
        snprintf(folder, sizeof folder, "%.*s", int(length), start);
        if (folder[0] != '\0' && platform_is_directory(folder)) {
            used += size_t(snprintf(folders + used, sizeof folders - used, "%s%s",
                                    used > 0 ? ":" : "", folder));
            if (used >= sizeof folders) used = sizeof folders - 1;
        } else if (folder[0] != '\0') {
            my_log_printf("QUENDRIX egtpath syzygy: no folder \"%s\": not sent\n", folder);
        }
        if (end == nullptr) break;
        start = end + 1;
    }
    if (used > 0) engine_options_apply(option, folders);
    return true;
}

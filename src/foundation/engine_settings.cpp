#include "foundation/engine_settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/uci.h"
#include "foundation/ini.h"
#include "foundation/util.h"

constexpr int ENGINE_SETTINGS_WARNING_SIZE = INI_LINE_SIZE * 4;

// Another protocol makes the engine deaf to "position" and "go", another
// variant makes its moves illegal in the adapter's game.
static const char* const LOCKED_OPTIONS[] = {"Protocol", "UCI_Variant"};

bool engine_settings_locked(const char* name) {
    for (const char* locked : LOCKED_OPTIONS) {
        if (my_str_equal_nocase(name, locked)) return true;
    }
    return false;
}

// A warning about one setting: as the INI file's, or as the command line's.
static void engine_settings_warn(bool from_ini, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

static void engine_settings_warn(bool from_ini, const char* format, ...) {
    char text[ENGINE_SETTINGS_WARNING_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (from_ini) {
        ini_warn("%s", text);
        return;
    }
    fprintf(stderr, "warning: --engine-option: %s\n", text);
    my_log_printf("QUENDRIX warning: --engine-option: %s\n", text);
}

// The engine's option whose name is closest to the given one, when it is
// close enough to be a slip of the keyboard: at most one edit in four
// characters, at least one edit; null when none is.
static const UciOption* engine_settings_nearest(const Uci* uci, const char* name) {
    const UciOption* nearest = nullptr;
    int best = 0;
    for (int i = 0; i < uci->option_nb; i++) {
        const UciOption* option = &uci->option[i];
        int distance = my_str_distance_nocase(name, option->name);
        int length = int(strnlen(option->name, 256));
        int allowed = length / 4 > 1 ? length / 4 : 1;
        if (distance > allowed || (nearest != nullptr && distance >= best)) continue;
        nearest = option;
        best = distance;
    }
    return nearest;
}

// The GUI charges its own delays to the engine's clock: XBoard's move
// animation costs about 100 ms a move, more on a loaded machine, and the
// engines' own default overheads (10 to 30 ms) leave fast games lost on time.
// An engine with a move overhead option that the user left alone is given
// this much, unless its own default is higher already.
constexpr int ENGINE_DEFAULT_OVERHEAD_MS = 200;

// The engine's move overhead option ("Move Overhead", "MoveOverhead",
// "Move_Overhead", in any case), a spin; null when it has none.
static const UciOption* engine_overhead_option() {
    for (int i = 0; i < uci_session.option_nb; i++) {
        const UciOption* option = &uci_session.option[i];
        if (option->type != UciOptionSpin) continue;
        char squeezed[32];
        int length = 0;
        for (const char* c = option->name; *c != '\0' && length < int(sizeof squeezed) - 1; c++) {
            if (*c != ' ' && *c != '_') squeezed[length++] = *c;
        }
        squeezed[length] = '\0';
        if (my_str_equal_nocase(squeezed, "MoveOverhead")) return option;
    }
    return nullptr;
}

// Whether the INI file or the command line set the move overhead.
static bool engine_overhead_set = false;

void engine_settings_begin() {
    engine_overhead_set = false;
}

// Gives the engine the default overhead when the user set none (see above).
void engine_settings_default_overhead() {
    const UciOption* option = engine_overhead_option();
    if (option == nullptr || engine_overhead_set) return;
    int value = ENGINE_DEFAULT_OVERHEAD_MS;
    if (value > option->max) value = option->max;
    if (my_parse_int(option->value) >= value) return;
    my_log_printf("QUENDRIX engine option \"%s\" set to %d ms: the GUI charges its own delays "
                  "to the engine's clock\n",
                  option->name, value);
    uci_set_option(&uci_session, option->name, "%d", value);
}

void engine_settings_send(const char* name, const char* value, bool from_ini) {
    Uci* uci = &uci_session;
    const UciOption* option = uci_find_option(uci, name);
    if (option == nullptr) {
        const UciOption* nearest = engine_settings_nearest(uci, name);
        if (nearest != nullptr) {
            engine_settings_warn(from_ini,
                                 "unknown engine option \"%s\": not sent (the engine has \"%s\")",
                                 name, nearest->name);
        } else {
            engine_settings_warn(from_ini, "unknown engine option \"%s\": not sent", name);
        }
        return;
    }
    if (engine_settings_locked(option->name)) {
        // The engine's own default is what it already has: nothing to send.
        if (my_str_equal_nocase(option->value, value)) return;
        engine_settings_warn(from_ini,
                             "engine option \"%s\" would change the engine's protocol or "
                             "variant: \"%s\" not sent, it keeps \"%s\"",
                             option->name, value, option->value);
        return;
    }
    if (!uci_option_accepts(option, value)) {
        char takes[ENGINE_SETTINGS_WARNING_SIZE / 2];
        uci_option_describe(option, takes, sizeof takes);
        engine_settings_warn(from_ini, "engine option \"%s\" takes %s, not \"%s\": not sent",
                             option->name, takes, value);
        return;
    }
    if (option == engine_overhead_option()) engine_overhead_set = true;
    uci_set_option(uci, name, "%s", value);
}

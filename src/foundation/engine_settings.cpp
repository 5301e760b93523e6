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
    uci_set_option(uci, name, "%s", value);
}

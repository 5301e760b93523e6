#include "foundation/engine_start.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/pipe.h"
#include "engine/uci.h"
#include "foundation/args.h"
#include "foundation/ini.h"
#include "foundation/option.h"
#include "foundation/platform.h"
#include "foundation/util.h"

bool engine_started = false;

constexpr int ENGINE_QUIT_PAUSE_MS = 100;  // for the engine to answer "quit"
constexpr int ENGINE_QUIT_GRACE_MS = 1000; // before an engine that stays is terminated

// Starts the engine process in EngineDir; the program keeps its own directory.
static void engine_start_process(const char* command) {
    char* home = platform_current_dir();
    if (home == nullptr) my_fatal_error("Can't build path: %s\n", strerror(errno));
    const char* engine_dir = option_text("EngineDir");
    if (!platform_change_dir(engine_dir)) {
        int error = errno;
        free(home);
        my_fatal_error("engine_startup(): can't enter EngineDir \"%s\": %s\n", engine_dir,
                       strerror(error));
    }
    engine_open(command);
    // From here on every end, a fatal one too, tells the engine to quit.
    engine_started = true;
    if (!platform_change_dir(home)) {
        my_fatal_error("engine_startup(): can't return to \"%s\": %s\n", home, strerror(errno));
    }
    free(home);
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

// Gives the engine the default overhead when the user set none (see above).
static void engine_default_overhead() {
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

// One engine setting of the INI file (from_ini) or of the command line, sent
// when the engine announced an option that can take the value; a value it
// cannot take (an integer out of range, a choice it does not offer) is not
// sent, and the user is told.
static void engine_setting(const char* name, const char* value, bool from_ini) {
    const UciOption* option = uci_find_option(&uci_session, name);
    if (option != nullptr && !uci_option_accepts(option, value)) {
        char takes[INI_LINE_SIZE * 4];
        uci_option_describe(option, takes, sizeof takes);
        if (from_ini) {
            ini_warn("engine option \"%s\" takes %s, not \"%s\": not sent", option->name, takes,
                     value);
        } else {
            fprintf(
                stderr,
                "warning: --engine-option: engine option \"%s\" takes %s, not \"%s\": not sent\n",
                option->name, takes, value);
            my_log_printf("QUENDRIX warning: --engine-option: engine option \"%s\" takes %s, not "
                          "\"%s\": not sent\n",
                          option->name, takes, value);
        }
        return;
    }
    if (option != nullptr && option == engine_overhead_option()) engine_overhead_set = true;
    uci_set_option(&uci_session, name, "%s", value);
}

void engine_startup(FILE* ini_file, const CommandLine* command_line) {
    const char* command = option_text("EngineCommand");
    if (my_str_equal(command, "<empty>")) {
        if (ini_file == nullptr) my_fatal_error("engine_startup(): no EngineCommand given\n");
        fclose(ini_file);
        my_fatal_error("engine_startup(): no EngineCommand in the INI file \"%s\"\n",
                       option_text("OptionFile"));
    }
    engine_start_process(command);
    uci_handshake(&uci_session);
    engine_overhead_set = false;

    char line[INI_LINE_SIZE];
    while (ini_file != nullptr && ini_read_line(ini_file, line)) {
        if (my_str_equal_nocase(line, "[engine]")) {
            my_fatal_error("parse_option(): a second [Engine] section at line %d of \"%s\"\n",
                           ini_line_number(), option_text("OptionFile"));
        }
        if (line[0] == '[') my_fatal_error("parse_option(): unknown section %s\n", line);
        const char* name;
        const char* value;
        if (ini_setting(line, &name, &value)) engine_setting(name, value, true);
    }
    // After the INI file's, so the command line wins.
    for (int i = 0; i < command_line->engine_option_nb; i++) {
        const ArgSetting& option = command_line->engine_options[i];
        engine_setting(option.name, option.value, false);
    }
    engine_default_overhead();
    // Its "readyok" is taken by whoever reads the engine next.
    uci_ask_ready(&uci_session);
    if (ini_file != nullptr) fclose(ini_file);

    if (my_str_equal(option_text("EngineName"), "<empty>")) {
        option_store("EngineName", uci_session.name);
    }
}

void main_halt_search() {
    if (!engine_started || !uci_session.searching) return;
    my_log_printf("QUENDRIX STOP SEARCH\n");
    if (option_flag("SyncStop")) {
        uci_stop_wait(&uci_session);
    } else {
        uci_stop(&uci_session);
    }
}

void engine_close_down() {
    engine_expect_end();
    // An engine that has gone (and been reaped) is neither stopped nor told to quit.
    if (engine_pipe.pid > 0) {
        if (!engine_pipe.eof) main_halt_search();
        engine_put("quit");
        platform_sleep_ms(ENGINE_QUIT_PAUSE_MS);
    }
    engine_drain();
    engine_shutdown(&uci_session);
    pipe_reap(&engine_pipe, ENGINE_QUIT_GRACE_MS);
}

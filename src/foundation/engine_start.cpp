#include "foundation/engine_start.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/pipe.h"
#include "engine/uci.h"
#include "foundation/ini.h"
#include "foundation/main.h"
#include "foundation/option.h"
#include "foundation/platform.h"
#include "foundation/util.h"

constexpr int ENGINE_INI_LINE_SIZE = 256;
constexpr int ENGINE_QUIT_PAUSE_MS = 100;  // for the engine to answer "quit"
constexpr int ENGINE_QUIT_GRACE_MS = 1000; // before an engine that stays is terminated

// Starts the engine process in EngineDir; the program keeps its own directory.
static void engine_start_process(const char* command) {
    char* home = platform_current_dir();
    if (home == nullptr) my_fatal_error("Can't build path: %s\n", strerror(errno));
    const char* engine_dir = option_text("EngineDir");
    if (!platform_change_dir(engine_dir)) {
        my_log_printf("QUENDRIX can't enter EngineDir \"%s\": %s\n", engine_dir, strerror(errno));
    }
    pipe_open(&engine_pipe, command);
    // From here on every end, a fatal one too, tells the engine to quit.
    engine_started = true;
    if (!platform_change_dir(home)) {
        my_fatal_error("engine_startup(): can't return to \"%s\": %s\n", home, strerror(errno));
    }
    free(home);
}

// The number of the INI file's line just read: the newlines before the read
// position, and one more when that line had none (a last line without one,
// or a long line read in pieces).
static int ini_line_number(FILE* file) {
    long position = ftell(file);
    if (position < 0) return 0;
    rewind(file);
    int newlines = 0;
    int c = EOF;
    for (long i = 0; i < position && (c = fgetc(file)) != EOF; i++) {
        if (c == '\n') newlines++;
    }
    fseek(file, position, SEEK_SET);
    return c == '\n' ? newlines : newlines + 1;
}

// One setting of the INI file's engine part, sent when the engine announced
// an option that can take the value; a value it cannot take (an integer out
// of range, a choice it does not offer) is not sent, and the user is told;
// the file stands just after the setting's line.
static void engine_ini_option(const char* name, const char* value, FILE* ini_file) {
    const UciOption* option = uci_find_option(&uci_session, name);
    if (option != nullptr && !uci_option_accepts(option, value)) {
        char takes[ENGINE_INI_LINE_SIZE * 4];
        uci_option_describe(option, takes, sizeof takes);
        char warning[ENGINE_INI_LINE_SIZE * 8];
        snprintf(warning, sizeof warning,
                 "warning: INI file \"%s\" line %d: engine option \"%s\" takes %s, not \"%s\": "
                 "not sent",
                 option_text("OptionFile"), ini_line_number(ini_file), option->name, takes, value);
        fprintf(stderr, "%s\n", warning);
        my_log_printf("QUENDRIX %s\n", warning);
        return;
    }
    uci_set_option(&uci_session, name, "%s", value);
}

void engine_startup(FILE* ini_file) {
    const char* command = option_text("EngineCommand");
    if (my_str_equal(command, "<empty>")) {
        fclose(ini_file);
        my_fatal_error("engine_startup(): no EngineCommand in the INI file \"%s\"\n",
                       option_text("OptionFile"));
    }
    engine_start_process(command);
    uci_handshake(&uci_session);

    char line[ENGINE_INI_LINE_SIZE];
    while (my_file_read_line(ini_file, line, ENGINE_INI_LINE_SIZE)) {
        if (line[0] == '[') my_fatal_error("parse_option(): unknown section %s\n", line);
        const char* name;
        const char* value;
        if (ini_split_line(line, &name, &value)) engine_ini_option(name, value, ini_file);
    }
    // Its "readyok" is taken by whoever reads the engine next.
    uci_ask_ready(&uci_session);
    fclose(ini_file);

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

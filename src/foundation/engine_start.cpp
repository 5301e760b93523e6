/*
 * Runs one engine session through the shared uci_session and engine_pipe. Start-up launches the
 * process, makes the handshake, sends the INI file's engine lines, then the command line's
 * options, then the default move overhead, and asks for readiness last. The handshake has to come
 * before the settings, which are checked against the options the engine announced. engine_started
 * tells main_quit whether there is an engine to close down, even when start-up fails halfway.
 */
#include "foundation/engine_start.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/pipe.h"
#include "engine/uci.h"
#include "foundation/args.h"
#include "foundation/engine_settings.h"
#include "foundation/ini.h"
#include "foundation/option.h"
#include "foundation/platform.h"
#include "foundation/util.h"

bool engine_started = false;

UciSettings engine_uci_settings(const char* command) {
    return {option_integer("MateScore"), option_integer("UCIVersion"), command};
}

void engine_start_process(const char* command) {
    // The engine inherits the working directory, so the program enters EngineDir just for the
    // launch. Back in home, a relative BookFile, opened later, resolves as the user expects.
    char* home = platform_current_dir();
    if (home == nullptr) my_fatal_error("Can't build path: %s\n", strerror(errno));
    const char* engine_dir = option_text("EngineDir");
    if (!platform_change_dir(engine_dir)) {
        // free may change errno, so the reason is saved for the message first.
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

void engine_startup(FILE* ini_file, const CommandLine* command_line) {
    const char* command = option_text("EngineCommand");
    if (my_str_equal(command, "<empty>")) {
        if (ini_file == nullptr) my_fatal_error("engine_startup(): no EngineCommand given\n");
        fclose(ini_file);
        my_fatal_error("engine_startup(): no EngineCommand in the INI file \"%s\"\n",
                       option_text("OptionFile"));
    }
    engine_start_process(command);
    UciSettings settings = engine_uci_settings(command);
    uci_handshake(&uci_session, &settings);
    // Clears the overhead mark before the first setting is sent, since engine_settings_send sets
    // it.
    engine_settings_begin();

    char line[INI_LINE_SIZE];
    while (ini_file != nullptr && ini_read_line(ini_file, line)) {
        if (my_str_equal_nocase(line, "[engine]")) {
            my_fatal_error("parse_option(): a second [Engine] section at line %d of \"%s\"\n",
                           ini_line_number(), option_text("OptionFile"));
        }
        if (line[0] == '[') my_fatal_error("parse_option(): unknown section %s\n", line);
        const char* name;
        const char* value;
        if (ini_setting(line, &name, &value)) engine_settings_send(name, value, true);
    }
    // After the INI file's, so the command line wins.
    for (int i = 0; i < command_line->engine_option_nb; i++) {
        const ArgSetting& option = command_line->engine_options[i];
        engine_settings_send(option.name, option.value, false);
    }
    // Needs both sources sent first: an announced overhead of 10 with maximum 5000 becomes 200,
    // but a user's accepted 50 stays.
    engine_settings_default_overhead();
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
        // After end of file no "bestmove" can arrive, so a SyncStop wait would be pointless.
        if (!engine_pipe.eof) main_halt_search();
        engine_put("quit");
        platform_sleep_ms(ENGINE_QUIT_PAUSE_MS);
    }
    engine_drain();
    engine_shutdown(&uci_session);
    pipe_reap(&engine_pipe, ENGINE_QUIT_GRACE_MS);
}

#include "epd/epd_engines.h"

#include <cstdlib>
#include <new>

#include "engine/pipe.h"
#include "engine/uci.h"
#include "foundation/engine_start.h"
#include "foundation/option.h"
#include "foundation/platform.h"
#include "foundation/util.h"

// One engine's channel and session while another one is selected; the
// selected engine's own are engine_pipe and uci_session themselves.
struct EpdEngine {
    Pipe pipe;
    Uci uci;
};

static EpdEngine* epd_engines = nullptr;
static int epd_engine_nb = 0; // engines started (their processes may have ended since)
static int epd_engine_selected = 0;

void epd_engine_select(int index) {
    if (index == epd_engine_selected || epd_engines == nullptr) return;
    EpdEngine* away = &epd_engines[epd_engine_selected];
    away->pipe = engine_pipe;
    away->uci = uci_session;
    engine_pipe = epd_engines[index].pipe;
    uci_session = epd_engines[index].uci;
    epd_engine_selected = index;
}

// The channel of engine index, wherever it is kept now.
static Pipe* epd_engine_pipe(int index) {
    return index == epd_engine_selected ? &engine_pipe : &epd_engines[index].pipe;
}

// Sets the selected engine's options to the values the first engine ended
// up with (its INI file's engine part and the command line's engine options
// over the announced defaults); only changed values are sent.
static void epd_engine_copy_options() {
    const Uci* first = &epd_engines[0].uci;
    for (int i = 0; i < first->option_nb; i++) {
        const UciOption* option = &first->option[i];
        if (option->type == UciOptionButton) continue; // a press, not a value to copy
        uci_set_option_text(&uci_session, option->name, option->value);
    }
}

void epd_engines_start(int count) {
    if (count < 1) count = 1;
    if (count > EPD_ENGINE_MAX) count = EPD_ENGINE_MAX;
    epd_engines = static_cast<EpdEngine*>(my_malloc(sizeof(EpdEngine) * size_t(count)));
    for (int i = 0; i < count; i++) new (&epd_engines[i]) EpdEngine();
    epd_engine_selected = 0;
    epd_engine_nb = 1; // the program's own, started before the run
    // Every process first, so that the engines set themselves up (tables,
    // networks) side by side while the handshakes are made one by one.
    for (int i = 1; i < count; i++) {
        epd_engine_select(i);
        engine_start_process(option_text("EngineCommand"));
        epd_engine_nb = i + 1; // from here on it is ended with the others
    }
    for (int i = 1; i < count; i++) {
        epd_engine_select(i);
        UciSettings settings = engine_uci_settings(option_text("EngineCommand"));
        uci_handshake(&uci_session, &settings);
        epd_engine_copy_options();
        // Its "readyok" is taken by the first wait for one, as for the first engine.
        uci_ask_ready(&uci_session);
    }
    epd_engine_select(0);
}

void epd_engines_wait(const bool* watched, int timeout_ms) {
    int fds[EPD_ENGINE_MAX];
    int index[EPD_ENGINE_MAX];
    bool ready[EPD_ENGINE_MAX];
    int count = 0;
    for (int i = 0; i < epd_engine_nb; i++) {
        if (!watched[i]) continue;
        fds[count] = epd_engine_pipe(i)->input;
        index[count++] = i;
    }
    if (count == 0) return;
    platform_wait_input(fds, count, timeout_ms, ready);
    // The pipes that have input learn it, as their own wait would tell them.
    for (int i = 0; i < count; i++) {
        if (ready[i]) pipe_wait(epd_engine_pipe(index[i]), nullptr, 0);
    }
}

// Ends every engine but engine kept (-1: none): all of them are stopped and
// told to quit at once, so that they go together rather than one after
// another; then each is reaped and its link closed as the quit routine
// closes one (an engine already reaped is not told again).
static void epd_engines_end(int kept) {
    int ended = 0;
    for (int i = 0; i < epd_engine_nb; i++) {
        if (i == kept) continue;
        epd_engine_select(i);
        engine_expect_end();
        if (engine_pipe.pid <= 0) continue;
        if (!engine_pipe.eof) main_halt_search();
        engine_put("quit");
        ended++;
    }
    if (ended > 0) platform_sleep_ms(ENGINE_QUIT_PAUSE_MS);
    for (int i = 0; i < epd_engine_nb; i++) {
        if (i == kept) continue;
        epd_engine_select(i);
        pipe_reap(&engine_pipe, ENGINE_QUIT_GRACE_MS);
        engine_close_down();
    }
    if (kept >= 0) epd_engine_select(kept);
}

void epd_engines_close_others() {
    epd_engines_end(epd_engine_selected);
}

void epd_engines_close() {
    if (!engine_started) return;
    if (epd_engines == nullptr) {
        engine_close_down(); // the program's own engine alone: the run never began
    } else {
        epd_engines_end(-1);
    }
    engine_started = false;
    free(epd_engines); // plain records: nothing to destroy
    epd_engines = nullptr;
    epd_engine_nb = 0;
    epd_engine_selected = 0;
}

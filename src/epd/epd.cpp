#include "epd/epd.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chess/fen.h"
#include "chess/movegen.h"
#include "engine/pipe.h"
#include "engine/uci.h"
#include "foundation/engine_start.h"
#include "foundation/util.h"
#include "notation/san.h"

// How long one watch call sleeps waiting for the engine's next line; a silent
// engine is checked for having died this often.
constexpr int EPD_WAIT_MS = 250;
// An engine that is still searching this long after the "go" line's time
// limit (it may honour only the depth, or report no times) is sent "stop".
constexpr double EPD_OVERRUN_SECONDS = 1.0;
constexpr int EPD_KEY_NAME_MAX = 60; // longest operation name epd_get_op looks for
constexpr int EPD_SAN_SIZE = 256;

static EpdSettings epd_settings;
static EpdSnapshot epd_latest;  // the latest report of the search that carried a pv
static EpdSnapshot epd_settled; // copy of the report in which the best move last changed

static void epd_settings_defaults() {
    my_str_assign(&epd_settings.epd_file, "wac.epd");
    epd_settings.min_depth = 8;
    epd_settings.max_depth = 63;
    epd_settings.min_time = 1.0;
    epd_settings.max_time = 5.0;
    epd_settings.depth_delta = 3;
}

enum EpdOption {
    EPD_EPD,
    EPD_MIN_DEPTH,
    EPD_MAX_DEPTH,
    EPD_MIN_TIME,
    EPD_MAX_TIME,
    EPD_DEPTH_DELTA,
    EPD_OPTION_NB
};

static const ArgOption epd_options[EPD_OPTION_NB] = {
    {"-epd", ARG_TEXT, "FILE", "the EPD suite (default wac.epd)"},
    {"-min-depth", ARG_INTEGER, "N", "an early stop needs a depth above this (default 8)"},
    {"-max-depth", ARG_INTEGER, "N", "depth limit sent to the engine (default 63)"},
    {"-min-time", ARG_REAL, "S", "an early stop needs this much search time (default 1)"},
    {"-max-time", ARG_REAL, "S", "seconds per position sent to the engine (default 5)"},
    {"-depth-delta", ARG_INTEGER, "N",
     "an early stop needs the same best move for N plies (default 3)"},
};

const ArgMode epd_arg_mode = {
    .word = "epd-test",
    .operand = nullptr,
    .summary = "run an EPD test suite through the engine",
    .options = epd_options,
    .option_nb = EPD_OPTION_NB,
    .program_options = true,
    .modes = nullptr,
};

void epd_test(int argc, char* argv[]) {
    epd_settings_defaults();
    ArgReader reader;
    args_begin(&reader, &epd_arg_mode, argc, argv);
    ArgItem item;
    while (args_next(&reader, &item)) {
        switch (item.index) {
        case EPD_EPD: my_str_assign(&epd_settings.epd_file, item.text); break;
        case EPD_MIN_DEPTH: epd_settings.min_depth = item.integer; break;
        case EPD_MAX_DEPTH: epd_settings.max_depth = item.integer; break;
        case EPD_MIN_TIME: epd_settings.min_time = item.real; break;
        case EPD_MAX_TIME: epd_settings.max_time = item.real; break;
        case EPD_DEPTH_DELTA: epd_settings.depth_delta = item.integer; break;
        default: break; // the program's own options: read by the program entry
        }
    }

    epd_test_file(epd_settings.epd_file);

    // The run is over: end the engine session as the quit routine would, so
    // that no engine is left running after the program returns.
    if (engine_started) {
        engine_close_down();
        engine_started = false;
    }
}

static void epd_snapshot_reset(EpdSnapshot* snapshot) {
    snapshot->move = NoMove;
    snapshot->depth = 0;
    snapshot->score = 0;
    snapshot->time = 0.0;
    snapshot->nodes = 0;
    line_reset(snapshot->pv);
}

// Reads operation `name` of the line, or the empty text when it is missing.
static void epd_read_op(const char* line, const char* name, char* value) {
    if (!epd_get_op(line, name, value, EPD_LINE_SIZE)) value[0] = '\0';
}

// The early-stop and limit test, made after every watch call of the search.
static bool epd_search_should_stop(const Board* board, const char* am, const char* bm) {
    const Uci* uci = &uci_session;
    if (uci->depth > epd_settings.max_depth) return true;
    if (uci->time >= epd_settings.max_time) return true;
    // Without a pv there is no move to settle on; asking the solution test
    // about NoMove after every line would only repeat its diagnostics.
    return epd_settled.move != NoMove &&
           uci->depth - epd_settled.depth >= epd_settings.depth_delta &&
           uci->depth > epd_settings.min_depth && uci->time >= epd_settings.min_time &&
           epd_move_solves(board, am, epd_settled.move, bm);
}

void epd_test_file(const char* path) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        my_fatal_error("epd_test_file(): can't open file \"%s\": %s\n", path, strerror(errno));
    }

    char line[EPD_LINE_SIZE];
    char am[EPD_LINE_SIZE];
    char bm[EPD_LINE_SIZE];
    char id[EPD_LINE_SIZE];
    char fen[EPD_FEN_SIZE];
    char pv_text[EPD_LINE_SIZE];

    int position_nb = 0;
    int solved_nb = 0;
    double depth_sum = 0.0;
    double time_sum = 0.0;
    double nodes_sum = 0.0;

    while (my_file_read_line(file, line, EPD_LINE_SIZE)) {
        epd_read_op(line, "am", am);
        epd_read_op(line, "bm", bm);
        epd_read_op(line, "id", id);
        if (my_str_empty(am) && my_str_empty(bm)) {
            my_fatal_error("epd_test(): no am or bm field in EPD\n");
        }

        uci_new_game(&uci_session);
        uci_wait_ready(&uci_session);

        Board board;
        board_from_fen(&board, line);
        board_write_fen(&board, fen, EPD_FEN_SIZE);
        engine_put("position fen %s", fen);
        engine_put("go movetime %.0f depth %d", epd_settings.max_time * 1000.0,
                   epd_settings.max_depth);

        board_duplicate(&uci_session.position, &board);
        uci_begin_search(&uci_session);
        epd_snapshot_reset(&epd_latest);
        epd_snapshot_reset(&epd_settled);

        Timer search_timer;
        my_timer_begin(&search_timer);
        bool overrun_stopped = false;
        while (epd_watch_engine()) {
            // The search's own "bestmove" ends the position either way.
            if (epd_search_should_stop(&board, am, bm)) {
                uci_move_now(&uci_session);
            } else if (!overrun_stopped && my_timer_read(&search_timer) >=
                                               epd_settings.max_time + EPD_OVERRUN_SECONDS) {
                uci_move_now(&uci_session);
                overrun_stopped = true;
            }
        }

        bool solved = epd_move_solves(&board, am, epd_settled.move, bm);
        if (solved) {
            solved_nb++;
            depth_sum += epd_settled.depth;
            time_sum += epd_settled.time;
            nodes_sum += double(epd_settled.nodes);
        }
        position_nb++;

        if (!line_write_san(epd_latest.pv, &uci_session.position, pv_text, EPD_LINE_SIZE)) {
            pv_text[0] = '\0';
        }
        printf("%s %d %4d %4d", id, solved ? 1 : 0, solved_nb, position_nb);
        printf(" - %2d %6.2f %9lld %+6.2f %s\n", epd_settled.depth, epd_settled.time,
               static_cast<long long>(epd_settled.nodes), epd_latest.score / 100.0, pv_text);
    }

    printf("%d/%d", solved_nb, position_nb);
    if (solved_nb > 0) {
        printf(" - %.1f %.2f %.0f", depth_sum / solved_nb, time_sum / solved_nb,
               nodes_sum / solved_nb);
    }
    printf("\n");
    fclose(file);
}

bool epd_watch_engine() {
    char line[PIPE_BUFFER_SIZE];
    int events = 0;
    if (engine_poll(line)) {
        events = uci_dispatch(&uci_session, line);
    } else {
        // Nothing complete yet: sleep until the engine writes (or a while
        // passes) instead of polling in a busy loop.
        engine_wait(EPD_WAIT_MS);
    }

    if ((events & EVENT_BESTMOVE) != 0) return false;

    if ((events & EVENT_PV) != 0) {
        const Uci* uci = &uci_session;
        epd_latest.move = uci->last_pv[0];
        epd_latest.depth = uci->last_depth;
        epd_latest.score = uci->last_score;
        epd_latest.time = uci->time;
        epd_latest.nodes = uci->nodes;
        line_assign(epd_latest.pv, uci->last_pv);
        if (epd_latest.move != epd_settled.move) epd_settled = epd_latest;
    }
    return true;
}

bool epd_get_op(const char* line, const char* name, char* value, int size) {
    // The key is the name between blanks: " bm " for "bm".
    size_t name_length = strlen(name);
    if (name_length > size_t(EPD_KEY_NAME_MAX)) return false;
    char key[EPD_KEY_NAME_MAX + 3];
    snprintf(key, sizeof key, " %s ", name);

    const char* found = strstr(line, key);
    if (found == nullptr) return false;
    const char* start = found + name_length + 2;
    const char* end = strchr(start, ';');
    if (end == nullptr) return false;

    size_t length = size_t(end - start);
    if (size < 0 || size_t(size) < length + 1) my_fatal_error("epd_get_op(): size < len+1\n");
    memcpy(value, start, length);
    value[length] = '\0';
    return true;
}

bool epd_move_listed(const char* san, const char* list) {
    // Only the first EPD_LINE_SIZE - 1 characters of the list count, as for
    // any list read from an EPD line.
    size_t san_length = strlen(san);
    size_t list_length = strnlen(list, EPD_LINE_SIZE - 1);
    size_t pos = 0;
    while (pos < list_length) {
        while (pos < list_length && list[pos] == ' ') pos++;
        size_t word = pos;
        while (pos < list_length && list[pos] != ' ') pos++;
        if (pos > word && pos - word == san_length && memcmp(list + word, san, san_length) == 0) {
            return true;
        }
    }
    return false;
}

bool epd_move_solves(const Board* board, const char* am, Move move, const char* bm) {
    if (!move_legal_on(move, board)) {
        // In practice NoMove: the engine reported no pv at all. Such a search
        // found nothing, so it solves nothing, whatever the lists say.
        board_log_diagram(board);
        move_log(move, board);
        printf("\n\n");
        return false;
    }

    char san[EPD_SAN_SIZE];
    if (!move_to_san(move, board, san, EPD_SAN_SIZE)) return false;
    if (!my_str_empty(bm)) return epd_move_listed(san, bm);
    if (my_str_empty(am)) return false;
    return !epd_move_listed(san, am);
}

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
#include "epd/epd_engines.h"
#include "epd/epd_report.h"
#include "foundation/option.h"
#include "foundation/platform.h"
#include "foundation/progress.h"
#include "foundation/util.h"
#include "notation/san.h"

// How long the runner sleeps at most while no engine speaks; a silent engine
// is checked for having died, and the clocks are read, this often.
constexpr int EPD_WAIT_MS = 250;
// An engine that is still searching this long after the "go" line's time
// limit (it may honour only the depth, or report no times) is sent "stop".
constexpr double EPD_OVERRUN_SECONDS = 1.0;
// An engine answers "stop" at once; one that sends no "bestmove" this long
// after it would hold the run for ever.
constexpr int EPD_STOP_WAIT_MS = 10000;
// Lines read from one engine before the next one's turn, so that an engine
// that talks on cannot hold the others' searches.
constexpr int EPD_BATCH_LINES = 64;
// Positions handed out ahead of the first one not yet reported: the results
// that wait for their turn in the report are held in a ring of this size, so
// that one slow search costs the others nothing but never costs memory
// without bound.
constexpr int EPD_AHEAD_MAX = 1024;
static_assert(EPD_AHEAD_MAX > EPD_ENGINE_MAX, "every engine needs a position of its own");
constexpr int EPD_SAN_SIZE = 256;
// The longest time per position: as milliseconds it still fits the 32-bit
// number an engine reads "movetime" into. The shortest is one millisecond.
constexpr double EPD_TIME_MAX = 2147483.0;
constexpr double EPD_TIME_MIN = 0.001;

static EpdSettings epd_settings;

static void epd_settings_defaults() {
    my_str_assign(&epd_settings.epd_file, "wac.epd");
    epd_settings.min_depth = 8;
    epd_settings.max_depth = 63;
    epd_settings.min_time = 1.0;
    epd_settings.max_time = 5.0;
    epd_settings.depth_delta = 3;
    epd_settings.concurrency = 1;
    my_str_clear(&epd_settings.csv_file);
}

enum EpdOption {
    EPD_EPD,
    EPD_MIN_DEPTH,
    EPD_MAX_DEPTH,
    EPD_MIN_TIME,
    EPD_MAX_TIME,
    EPD_DEPTH_DELTA,
    EPD_CONCURRENCY,
    EPD_CSV,
    EPD_OPTION_NB
};

static const ArgOption epd_options[EPD_OPTION_NB] = {
    {"-epd", ARG_TEXT, "FILE", "the EPD suite (default wac.epd)"},
    {"-min-depth", ARG_INTEGER, "N", "an early stop needs a depth above this (default 8)", 0,
     ARGS_INT_MAX},
    {"-max-depth", ARG_INTEGER, "N", "depth limit sent to the engine (default 63)", 1,
     ARGS_INT_MAX},
    {"-min-time", ARG_REAL, "S", "an early stop needs this much search time (default 1)", 0,
     EPD_TIME_MAX},
    {"-max-time", ARG_REAL, "S", "seconds per position sent to the engine (default 5)",
     EPD_TIME_MIN, EPD_TIME_MAX},
    {"-depth-delta", ARG_INTEGER, "N",
     "an early stop needs the same best move for N plies (default 3)", 0, ARGS_INT_MAX},
    {"-concurrency", ARG_INTEGER, "N", "engines searching at once, a position each (default 1)", 1,
     EPD_ENGINE_MAX},
    {"-csv", ARG_TEXT, "FILE", "also write a row per position to FILE, as CSV"},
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

void epd_read_options(int argc, char* argv[]) {
    epd_settings_defaults();
    ArgReader reader;
    args_begin(&reader, &epd_arg_mode, argc, argv);
    ArgItem item;
    while (args_next(&reader, &item)) {
        if (item.index < 0 || item.index >= EPD_OPTION_NB) continue; // the program's own
        switch (item.index) {
        case EPD_EPD: my_str_assign(&epd_settings.epd_file, item.text); break;
        case EPD_MIN_DEPTH: epd_settings.min_depth = item.integer; break;
        case EPD_MAX_DEPTH: epd_settings.max_depth = item.integer; break;
        case EPD_MIN_TIME: epd_settings.min_time = item.real; break;
        case EPD_MAX_TIME: epd_settings.max_time = item.real; break;
        case EPD_DEPTH_DELTA: epd_settings.depth_delta = item.integer; break;
        case EPD_CONCURRENCY: epd_settings.concurrency = item.integer; break;
        case EPD_CSV: my_str_assign(&epd_settings.csv_file, item.text); break;
        default: break;
        }
    }
}

// One engine's position while it is searched.
struct EpdSearch {
    bool busy;
    int position;        // from 0, in the order of the file
    EpdLine* line;       // a buffer of the engine's own
    EpdSnapshot latest;  // the latest report of the search that carried a pv
    EpdSnapshot settled; // copy of the report in which the best move last changed
    Timer timer;         // since the "go"
    bool stopped;        // "stop" has been sent
    uint64_t stop_ms;    // when
    uint64_t heard_ms;   // the last line read, or the last check that the engine still runs
};

// The run under way.
struct EpdRun {
    EpdFile file;
    int total; // positions of the suite
    int next;  // the next position to hand out
    int finished;
    int finished_shown; // finished positions the progress bar has been told of
    EpdReport report;   // its position count is the positions reported so far
    Progress progress;
    Timer timer;
    int engine_nb;
    EpdSearch* searches; // one per engine
    EpdResult
        results[EPD_AHEAD_MAX]; // position p finished, awaiting its turn, at p % EPD_AHEAD_MAX
};

// The run under way, for the quit routine's last word; null outside it.
static const EpdRun* epd_run_now = nullptr;
// The program's quit routine, which the runner's own calls last.
static QuitRoutine epd_program_quit = nullptr;

// Ends the run: the progress bar goes, the positions reported are counted
// out, and every engine is ended, then the program's own routine ends the
// program (and the engine selected last).
static void epd_quit(int status) {
    platform_signals_end_at_once();
    const EpdRun* run = epd_run_now;
    if (run != nullptr && status != 0) {
        progress_hide_any();
        fflush(stdout);
        if (status > 128) {
            fprintf(stderr, "quendrix epd-test: interrupted by %s: %d of %d positions done\n",
                    platform_signal_name(status - 128), run->report.position_nb, run->total);
        } else {
            fprintf(stderr, "quendrix epd-test: %d of %d positions done\n", run->report.position_nb,
                    run->total);
        }
    }
    epd_run_now = nullptr;
    epd_engines_close_others();
    if (epd_program_quit != nullptr) epd_program_quit(status);
    exit(status);
}

static void epd_snapshot_reset(EpdSnapshot* snapshot) {
    snapshot->move = NoMove;
    snapshot->depth = 0;
    snapshot->score = 0;
    snapshot->time = 0.0;
    snapshot->nodes = 0;
    line_reset(snapshot->pv);
}

// Keeps the report of the selected engine's search that carried a pv: only
// the engine's own line (the first of a multi-line search) counts.
static void epd_take_report(EpdSearch* search, const UciInfo* info) {
    if (info->multipv != 1) return;
    EpdSnapshot* latest = &search->latest;
    latest->move = info->pv[0];
    latest->depth = info->progress.depth;
    if (info->has_score) latest->score = info->score;
    latest->time = info->progress.time;
    latest->nodes = info->progress.nodes;
    line_assign(latest->pv, info->pv);
    if (latest->move != search->settled.move) search->settled = *latest;
}

// The early-stop and limit test, made after every line of the search.
static bool epd_search_should_stop(const EpdSearch* search) {
    const Uci* uci = &uci_session;
    if (uci->progress.depth > epd_settings.max_depth) return true;
    if (uci->progress.time >= epd_settings.max_time) return true;
    // Without a pv there is no move to settle on; asking the solution test
    // about NoMove after every line would only repeat its diagnostics.
    const EpdSnapshot* settled = &search->settled;
    return settled->move != NoMove &&
           uci->progress.depth - settled->depth >= epd_settings.depth_delta &&
           uci->progress.depth > epd_settings.min_depth &&
           uci->progress.time >= epd_settings.min_time &&
           epd_line_solved(search->line, settled->move);
}

// Sends "stop" to the selected engine, once per search: its "bestmove" ends the search.
static void epd_stop(EpdSearch* search) {
    if (search->stopped) return;
    uci_move_now(&uci_session);
    search->stopped = true;
    search->stop_ms = platform_clock_ms();
}

// The checks that need no line: the runner's own clock for a search past its
// limit, the answer to "stop", and an engine silent for a while still being there.
static void epd_check_clock(EpdSearch* search) {
    uint64_t now = platform_clock_ms();
    if (!search->stopped &&
        my_timer_read(&search->timer) >= epd_settings.max_time + EPD_OVERRUN_SECONDS) {
        epd_stop(search);
    } else if (search->stopped && now - search->stop_ms >= uint64_t(EPD_STOP_WAIT_MS)) {
        my_fatal_error("epd_test(): no \"bestmove\" within %d seconds of \"stop\": EngineCommand "
                       "\"%s\"\n",
                       EPD_STOP_WAIT_MS / 1000, option_text("EngineCommand"));
    }
    if (now - search->heard_ms >= uint64_t(EPD_WAIT_MS)) {
        engine_wait(0);
        search->heard_ms = now;
    }
}

// The position's result, kept until the report reaches it; the engine is free.
static void epd_finish(EpdRun* run, EpdSearch* search) {
    const EpdLine* line = search->line;
    const Board* board = &line->board;
    Move move = search->settled.move;
    EpdResult* result = &run->results[search->position % EPD_AHEAD_MAX];
    result->solved = epd_line_solved(line, move);
    result->has_points = line->points.count > 0;
    result->points = epd_points_of(&line->points, move);
    result->max_points = line->points.max;
    result->depth = search->settled.depth;
    result->time = search->settled.time;
    result->nodes = search->settled.nodes;
    result->score = search->latest.score;

    char* text = static_cast<char*>(my_malloc(EPD_LINE_SIZE));
    if (!line_write_san(search->latest.pv, board, text, EPD_LINE_SIZE)) text[0] = '\0';
    my_str_assign(&result->pv, text);
    free(text);
    char san[EPD_SAN_SIZE];
    if (!move_legal_on(move, board) || !move_to_san(move, board, san, EPD_SAN_SIZE)) san[0] = '\0';
    my_str_assign(&result->move, san);
    my_str_assign(&result->id, line->id);
    result->done = true;
    search->busy = false;
    run->finished++;
}

// Starts the search of the search's line on engine index.
static void epd_start_search(EpdSearch* search, int index) {
    epd_engine_select(index);
    uci_new_game(&uci_session);
    uci_wait_ready(&uci_session);

    char fen[EPD_FEN_SIZE];
    board_write_fen(&search->line->board, fen, EPD_FEN_SIZE);
    engine_put("position fen %s", fen);
    engine_put("go movetime %.0f depth %d", epd_settings.max_time * 1000.0, epd_settings.max_depth);

    board_duplicate(&uci_session.position, &search->line->board);
    uci_begin_search(&uci_session);
    my_timer_begin(&search->timer);
    search->stopped = false;
    search->heard_ms = platform_clock_ms();
    search->busy = true;
}

// Gives every free engine the next position of the file, as long as the
// report can hold its result. A position whose list names something other
// than a move is finished at once, without a search.
static void epd_hand_out(EpdRun* run) {
    for (int i = 0; i < run->engine_nb; i++) {
        EpdSearch* search = &run->searches[i];
        while (!search->busy && run->next < run->total &&
               run->next < run->report.position_nb + EPD_AHEAD_MAX) {
            if (!epd_read_line(&run->file, search->line, false)) {
                my_fatal_error("epd_test(): %s: changed while the run read it\n", run->file.path);
            }
            search->position = run->next++;
            epd_snapshot_reset(&search->latest);
            epd_snapshot_reset(&search->settled);
            if (search->line->judged) {
                epd_start_search(search, i);
            } else {
                epd_finish(run, search);
            }
        }
    }
}

// Reads the lines waiting from engine index, at most a batch of them, and
// acts on them; true when the batch was full (more may wait).
static bool epd_watch(EpdRun* run, int index) {
    EpdSearch* search = &run->searches[index];
    epd_engine_select(index);
    char line[PIPE_BUFFER_SIZE];
    for (int n = 0; n < EPD_BATCH_LINES; n++) {
        if (!engine_poll(line)) {
            epd_check_clock(search);
            return false;
        }
        search->heard_ms = platform_clock_ms();
        UciInfo info;
        int events = uci_dispatch(&uci_session, line, &info);
        // The search's own "bestmove" ends the position, whatever made it come.
        if ((events & EVENT_BESTMOVE) != 0) {
            epd_finish(run, search);
            return false;
        }
        if ((events & EVENT_PV) != 0) epd_take_report(search, &info);
        if (epd_search_should_stop(search)) epd_stop(search);
    }
    epd_check_clock(search);
    return true;
}

// Reports the finished positions whose turn has come, in the order of the
// file, and shows the finished count on the progress bar.
static void epd_report_ready(EpdRun* run) {
    bool hidden = false;
    for (;;) {
        int position = run->report.position_nb;
        EpdResult* result = &run->results[position % EPD_AHEAD_MAX];
        if (position >= run->total || !result->done) break;
        if (!hidden) progress_hide(&run->progress);
        hidden = true;
        epd_report_add(&run->report, result);
        epd_result_clear(result);
    }
    if (hidden || run->finished != run->finished_shown) {
        progress_update(&run->progress, run->finished, run->finished);
        run->finished_shown = run->finished;
    }
}

// Runs every position, a position per engine at a time, until all are reported.
static void epd_run_positions(EpdRun* run) {
    bool watched[EPD_ENGINE_MAX];
    while (run->report.position_nb < run->total) {
        epd_hand_out(run);
        int finished = run->finished;
        bool more = false;
        for (int i = 0; i < run->engine_nb; i++) {
            if (run->searches[i].busy && epd_watch(run, i)) more = true;
        }
        epd_report_ready(run);
        // A freed engine gets its next position at once; otherwise sleep
        // until some engine speaks.
        if (more || run->finished != finished) continue;
        for (int i = 0; i < run->engine_nb; i++) watched[i] = run->searches[i].busy;
        epd_engines_wait(watched, EPD_WAIT_MS);
    }
}

// What a first reading of the whole file tells before any search: the number
// of positions, the widest id (for the table's columns) and whether any line
// gives points. A line the run could not use ends the program now, not hours
// into the run, and a list entry that is not a move is reported now, once.
static void epd_scan_file(EpdRun* run, int* id_width, bool* points) {
    EpdLine* line = static_cast<EpdLine*>(my_malloc(sizeof(EpdLine)));
    run->total = 0;
    *id_width = 2; // "id"
    *points = false;
    while (epd_read_line(&run->file, line, true)) {
        run->total++;
        int width = int(strlen(line->id));
        if (width > *id_width) *id_width = width;
        if (line->points.count > 0) *points = true;
    }
    free(line);
    rewind(run->file.file);
    run->file.line_nb = 0;
}

void epd_test_file(const char* path) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        my_fatal_error("epd_test_file(): can't open file \"%s\": %s\n", path, strerror(errno));
    }
    EpdRun* run = static_cast<EpdRun*>(my_malloc(sizeof(EpdRun)));
    memset(static_cast<void*>(run), 0, sizeof(EpdRun));
    run->file = {file, path, 0};
    my_timer_begin(&run->timer);

    int id_width;
    bool points;
    epd_scan_file(run, &id_width, &points);
    epd_report_open(&run->report, id_width, points, epd_settings.csv_file);

    // No more engines than positions; the program started the first.
    run->engine_nb = epd_settings.concurrency < run->total ? epd_settings.concurrency : run->total;
    if (run->engine_nb < 1) run->engine_nb = 1;
    epd_engines_start(run->engine_nb);
    run->searches = static_cast<EpdSearch*>(my_malloc(sizeof(EpdSearch) * size_t(run->engine_nb)));
    for (int i = 0; i < run->engine_nb; i++) {
        run->searches[i].busy = false;
        run->searches[i].line = static_cast<EpdLine*>(my_malloc(sizeof(EpdLine)));
    }

    epd_report_header(&run->report);
    progress_begin(&run->progress, "position", run->total);
    epd_run_now = run;
    epd_run_positions(run);
    epd_run_now = nullptr;
    progress_end(&run->progress);
    epd_report_end(&run->report, my_timer_read(&run->timer));

    for (int i = 0; i < run->engine_nb; i++) free(run->searches[i].line);
    free(run->searches);
    free(run);
    fclose(file);
}

void epd_test() {
    // From here on every end of the program ends every engine of the run.
    epd_program_quit = my_quit_routine();
    my_set_quit(epd_quit);

    epd_test_file(epd_settings.epd_file);

    // The run is over: end every engine as the quit routine would, so that
    // none is left running after the program returns.
    epd_engines_close();
    my_set_quit(epd_program_quit);
}

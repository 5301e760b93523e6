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
#include "foundation/ini.h"
#include "foundation/option.h"
#include "foundation/progress.h"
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
    // Depths far beyond any engine's reach, and a day per position at most.
    {"-min-depth", ARG_INTEGER, "N", "an early stop needs a depth above this (default 8)", 0, 1000},
    {"-max-depth", ARG_INTEGER, "N", "depth limit sent to the engine (default 63)", 1, 1000},
    {"-min-time", ARG_REAL, "S", "an early stop needs this much search time (default 1)", 0, 86400},
    {"-max-time", ARG_REAL, "S", "seconds per position sent to the engine (default 5)", 0.001,
     86400},
    {"-depth-delta", ARG_INTEGER, "N",
     "an early stop needs the same best move for N plies (default 3)", 0, 1000},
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
    if (uci->progress.depth > epd_settings.max_depth) return true;
    if (uci->progress.time >= epd_settings.max_time) return true;
    // Without a pv there is no move to settle on; asking the solution test
    // about NoMove after every line would only repeat its diagnostics.
    return epd_settled.move != NoMove &&
           uci->progress.depth - epd_settled.depth >= epd_settings.depth_delta &&
           uci->progress.depth > epd_settings.min_depth &&
           uci->progress.time >= epd_settings.min_time &&
           epd_move_solves(board, am, epd_settled.move, bm);
}

// The position of one line of the suite, with the lists it is judged by.
struct EpdLine {
    char text[EPD_LINE_SIZE];
    char am[EPD_LINE_SIZE];
    char bm[EPD_LINE_SIZE];
    char id[EPD_LINE_SIZE]; // without the blanks around it
    int number;             // line number in the file, from 1
};

static bool epd_is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Removes the blanks at both ends of text, in place.
static void epd_trim(char* text) {
    size_t start = 0;
    while (epd_is_blank(text[start])) start++;
    size_t end = strlen(text);
    while (end > start && epd_is_blank(text[end - 1])) end--;
    memmove(text, text + start, end - start);
    text[end - start] = '\0';
}

// Reads the next line that holds a position (blank lines and lines of blanks
// are skipped) with its operations; false at the end of the file.
static bool epd_read_line(FILE* file, const char* path, int* line_nb, EpdLine* line) {
    for (;;) {
        if (!my_file_read_line(file, line->text, EPD_LINE_SIZE)) return false;
        *line_nb += 1;
        line->number = *line_nb;
        // A line that fills the buffer went on past it: its rest would be read
        // as a line of its own.
        if (strlen(line->text) >= size_t(EPD_LINE_SIZE - 1)) {
            my_fatal_error("epd_test(): %s:%d: line longer than %d characters\n", path,
                           line->number, EPD_LINE_SIZE - 2);
        }
        const char* c = line->text;
        while (epd_is_blank(*c)) c++;
        if (*c != '\0') break;
    }
    epd_read_op(line->text, "am", line->am);
    epd_read_op(line->text, "bm", line->bm);
    epd_read_op(line->text, "id", line->id);
    epd_trim(line->id);
    if (my_str_empty(line->am) && my_str_empty(line->bm)) {
        my_fatal_error("epd_test(): %s:%d: no am or bm field in EPD\n", path, line->number);
    }
    return true;
}

// The list the position is judged by: "bm" when the line has one (then "am"
// is not read at all), otherwise "am".
static const char* epd_judging_list(const EpdLine* line, const char** list_name) {
    bool best = !my_str_empty(line->bm);
    *list_name = best ? "bm" : "am";
    return best ? line->bm : line->am;
}

// What a first reading of the whole file tells before any search: the number
// of positions and the widest id (for the table's columns). A line the run
// could not use ends the program now, not hours into the run, and a list
// entry that is not a move is reported now, once.
static void epd_scan_file(FILE* file, const char* path, int* position_nb, int* id_width) {
    EpdLine* line = static_cast<EpdLine*>(my_malloc(sizeof(EpdLine)));
    int line_nb = 0;
    *position_nb = 0;
    *id_width = 2; // "id"
    while (epd_read_line(file, path, &line_nb, line)) {
        (*position_nb)++;
        int width = int(strlen(line->id));
        if (width > *id_width) *id_width = width;
        Board board;
        board_from_fen(&board, line->text);
        const char* list_name;
        const char* list = epd_judging_list(line, &list_name);
        char entry[EPD_SAN_SIZE];
        if (epd_list_bad_entry(&board, list, entry, EPD_SAN_SIZE)) {
            fflush(stdout);
            fprintf(stderr, "epd_test(): %s:%d: %s entry \"%s\" is not a legal move\n", path,
                    line->number, list_name, entry);
        }
    }
    free(line);
    rewind(file);
}

// Runs the engine on the line's position until its bestmove; the snapshots
// hold what it reported.
static void epd_search(const Board* board, const char* am, const char* bm) {
    uci_new_game(&uci_session);
    uci_wait_ready(&uci_session);

    char fen[EPD_FEN_SIZE];
    board_write_fen(board, fen, EPD_FEN_SIZE);
    engine_put("position fen %s", fen);
    engine_put("go movetime %.0f depth %d", epd_settings.max_time * 1000.0, epd_settings.max_depth);

    board_duplicate(&uci_session.position, board);
    uci_begin_search(&uci_session);
    epd_snapshot_reset(&epd_latest);
    epd_snapshot_reset(&epd_settled);

    Timer search_timer;
    my_timer_begin(&search_timer);
    bool overrun_stopped = false;
    while (epd_watch_engine()) {
        // The search's own "bestmove" ends the position either way.
        if (epd_search_should_stop(board, am, bm)) {
            uci_move_now(&uci_session);
        } else if (!overrun_stopped &&
                   my_timer_read(&search_timer) >= epd_settings.max_time + EPD_OVERRUN_SECONDS) {
            uci_move_now(&uci_session);
            overrun_stopped = true;
        }
    }
}

void epd_test_file(const char* path) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        my_fatal_error("epd_test_file(): can't open file \"%s\": %s\n", path, strerror(errno));
    }

    int total_nb;
    int id_width;
    epd_scan_file(file, path, &total_nb, &id_width);

    EpdLine* line = static_cast<EpdLine*>(my_malloc(sizeof(EpdLine)));
    char* pv_text = static_cast<char*>(my_malloc(EPD_LINE_SIZE));
    int line_nb = 0;
    int position_nb = 0;
    int solved_nb = 0;
    double depth_sum = 0.0;
    double time_sum = 0.0;
    double nodes_sum = 0.0;

    printf("%-*s S  sum   of -  d   time     nodes  score pv\n", id_width, "id");
    Progress progress;
    progress_begin(&progress, "position", total_nb);

    while (epd_read_line(file, path, &line_nb, line)) {
        Board board;
        board_from_fen(&board, line->text);
        const char* list_name;
        char entry[EPD_SAN_SIZE];
        // A list that names no move cannot be judged: the position is not
        // solved, and not searched (the first reading reported the entry).
        bool judged =
            !epd_list_bad_entry(&board, epd_judging_list(line, &list_name), entry, EPD_SAN_SIZE);
        if (judged) {
            epd_search(&board, line->am, line->bm);
        } else {
            board_duplicate(&uci_session.position, &board);
            epd_snapshot_reset(&epd_latest);
            epd_snapshot_reset(&epd_settled);
        }
        progress_hide(&progress);

        bool solved = judged && epd_move_solves(&board, line->am, epd_settled.move, line->bm);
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
        printf("%-*s %d %4d %4d", id_width, line->id, solved ? 1 : 0, solved_nb, position_nb);
        printf(" - %2d %6.2f %9lld %+6.2f %s\n", epd_settled.depth, epd_settled.time,
               static_cast<long long>(epd_settled.nodes), epd_latest.score / 100.0, pv_text);
        fflush(stdout);
        progress_update(&progress, position_nb, position_nb);
    }
    progress_end(&progress);

    printf("%d/%d", solved_nb, position_nb);
    if (solved_nb > 0) {
        printf(" - %.1f %.2f %.0f", depth_sum / solved_nb, time_sum / solved_nb,
               nodes_sum / solved_nb);
    }
    printf("\n");
    free(pv_text);
    free(line);
    fclose(file);
}

bool epd_watch_engine() {
    char line[PIPE_BUFFER_SIZE];
    int events = 0;
    UciInfo info;
    if (engine_poll(line)) {
        events = uci_dispatch(&uci_session, line, &info);
    } else {
        // Nothing complete yet: sleep until the engine writes (or a while
        // passes) instead of polling in a busy loop.
        engine_wait(EPD_WAIT_MS);
    }

    if ((events & EVENT_BESTMOVE) != 0) return false;

    // Only the engine's own line (the first of a multi-line search) counts.
    if ((events & EVENT_PV) != 0 && info.multipv == 1) {
        epd_latest.move = info.pv[0];
        epd_latest.depth = info.progress.depth;
        if (info.has_score) epd_latest.score = info.score;
        epd_latest.time = info.progress.time;
        epd_latest.nodes = info.progress.nodes;
        line_assign(epd_latest.pv, info.pv);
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
    // The last operation of a line often lacks its ";": it ends with the line.
    const char* end = strchr(start, ';');
    if (end == nullptr) end = start + strlen(start);

    size_t length = size_t(end - start);
    if (size < 0 || size_t(size) < length + 1) my_fatal_error("epd_get_op(): size < len+1\n");
    memcpy(value, start, length);
    value[length] = '\0';
    return true;
}

// Copies the next entry of the list from *cursor into entry (capacity size)
// without its check and mate marks and glyphs ("Qd1+" and "Qd1 +" are both
// Qd1; words of marks alone are skipped); false after the last entry.
static bool epd_next_entry(const char** cursor, char* entry, int size) {
    for (;;) {
        const char* c = *cursor;
        while (epd_is_blank(*c)) c++;
        if (*c == '\0') {
            *cursor = c;
            return false;
        }
        const char* start = c;
        while (*c != '\0' && !epd_is_blank(*c)) c++;
        *cursor = c;
        size_t length = size_t(c - start);
        while (length > 0 && strchr("+#!?", start[length - 1]) != nullptr) length--;
        if (length == 0 || start[0] == '$') continue; // marks or a numeric glyph alone
        if (length > size_t(size - 1)) length = size_t(size - 1);
        memcpy(entry, start, length);
        entry[length] = '\0';
        return true;
    }
}

// The move the entry names on the board; NoMove when it names no legal move.
static Move epd_entry_move(const char* entry, const Board* board) {
    Move move = move_from_text(entry, board);
    if (move == NoMove || !move_legal_on(move, board)) return NoMove;
    return move;
}

bool epd_move_listed(const Board* board, Move move, const char* list) {
    if (move == NoMove) return false;
    char entry[EPD_SAN_SIZE];
    const char* cursor = list;
    while (epd_next_entry(&cursor, entry, EPD_SAN_SIZE)) {
        if (epd_entry_move(entry, board) == move) return true;
    }
    return false;
}

bool epd_list_bad_entry(const Board* board, const char* list, char* entry, int size) {
    const char* cursor = list;
    while (epd_next_entry(&cursor, entry, size)) {
        if (epd_entry_move(entry, board) == NoMove) return true;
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

    if (!my_str_empty(bm)) return epd_move_listed(board, move, bm);
    if (my_str_empty(am)) return false;
    return !epd_move_listed(board, move, am);
}

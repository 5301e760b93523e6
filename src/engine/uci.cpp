#include "engine/uci.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chess/fen.h"
#include "chess/game.h"
#include "chess/movegen.h"
#include "engine/pipe.h"
#include "foundation/parse.h"
#include "foundation/platform.h"
#include "foundation/util.h"

Uci uci_session;

// How long one sleep of a wait lasts at most when the engine stays silent;
// input wakes it at once, this only bounds how late a dead engine is noticed.
constexpr int UCI_WAIT_SLICE_MS = 100;
// While the link closes down a wait lasts at most this long: an engine that
// does not answer then is told to quit, and ended, all the same; short enough
// that "quit" ends the program within a second.
constexpr int UCI_CLOSING_WAIT_MS = 500;
// A UCI engine answers "uci" at once; one silent this long is no UCI engine
// (an XBoard engine named by mistake, say) and would hold the program for ever.
constexpr int UCI_HANDSHAKE_WAIT_MS = 30000;
// "isready" may wait for an engine's own set-up (tables, networks), so its
// limit is generous; an engine silent this long is stuck.
constexpr int UCI_READY_WAIT_MS = 60000;

static const char* const INFO_KEYWORDS[] = {"cpuload",  "currline", "currmove",   "currmovenumber",
                                            "depth",    "hashfull", "multipv",    "nodes",
                                            "nps",      "pv",       "refutation", "score",
                                            "seldepth", "string",   "tbhits",     "time"};

static const char* const OPTION_KEYWORDS[] = {"default", "max", "min", "name", "type", "var"};
static const char* const SCORE_KEYWORDS[] = {"cp", "lowerbound", "mate", "upperbound"};

// Opens a Parser on the text with the command's keywords registered.
template <int N>
static void uci_parser_open(Parser* parser, const char* text, const char* const (&keywords)[N]) {
    parser_open(parser, text);
    for (const char* keyword : keywords) parser_keyword(parser, keyword);
}

template <int N> static bool uci_is_keyword(const char* word, const char* const (&keywords)[N]) {
    for (const char* keyword : keywords) {
        if (my_str_equal(word, keyword)) return true;
    }
    return false;
}

static void uci_log_unknown(const char* word, const char* command) {
    my_log_printf("QUENDRIX unknown option \"%s\" for command \"%s\"\n", word, command);
}

// Every search field but the root's move count starts afresh.
static void uci_clear_search(Uci* uci) {
    uci->best_move = NoMove;
    uci->ponder_move = NoMove;
    uci->progress = UciProgress{0, 0, 0, 0.0, 0.0, NoMove, 0};
}

void uci_reset_search(Uci* uci) {
    uci_clear_search(uci);
    uci->root_move_total = board_legal_move_count(&uci->position);
    uci->root_move_pending = false;
}

int uci_root_move_total(Uci* uci) {
    if (uci->root_move_pending) {
        uci->root_move_total = board_legal_move_count(&uci->position);
        uci->root_move_pending = false;
    }
    return uci->root_move_total;
}

static UciWaitWatcher uci_wait_watcher = nullptr;

void uci_set_wait_watcher(UciWaitWatcher watcher) {
    uci_wait_watcher = watcher;
}

// Reads engine lines until one brings the event; false when limit_ms (0: no
// limit, but while the link closes down the closing limit) passed first. Each
// line is first shown to the check, when one is given. The engine's end is
// fatal inside engine_poll and engine_wait; only while the link closes down
// does it end the wait, returning true, and then the wait is short.
static bool uci_wait_event(Uci* uci, int event, int limit_ms = 0,
                           void (*check)(const char* line) = nullptr) {
    char line[PIPE_BUFFER_SIZE];
    if (engine_closing()) limit_ms = UCI_CLOSING_WAIT_MS;
    uint64_t deadline = platform_clock_ms() + uint64_t(limit_ms);
    for (;;) {
        // Checked before every line: an engine that talks on must not hold it either.
        if (limit_ms > 0 && platform_clock_ms() >= deadline) return false;
        if (engine_poll(line)) {
            if (check != nullptr) check(line);
            if ((uci_dispatch(uci, line) & event) != 0) return true;
            continue;
        }
        if (engine_pipe.eof || engine_pipe.pid <= 0) return true;
        bool watching = uci_wait_watcher != nullptr && uci_wait_watcher();
        engine_wait(UCI_WAIT_SLICE_MS, watching ? &xboard_pipe : nullptr);
    }
}

// An XBoard engine answers "uci" as an unknown command or a move, or starts
// its own protocol's lines; waiting for a "uciok" from it is in vain.
bool uci_line_speaks_xboard(const char* line, bool in_play) {
    static const char* const starts[] = {"feature ", "tellusererror ", "tellics ",
                                         "move ",    "Error (",        "Illegal move"};
    size_t length = strlen(line);
    bool names_uci = length >= 5 && strcmp(line + length - 5, ": uci") == 0;
    for (const char* start : starts) {
        if (strncmp(line, start, strlen(start)) != 0) continue;
        // Errors and illegal moves count when they answer the "uci" sent.
        if (start[0] == 'E' || start[0] == 'I') return in_play || names_uci;
        return true;
    }
    return false;
}

// The session whose handshake is under way, for the check of its lines.
static const Uci* uci_handshaking = nullptr;

static void uci_check_handshake_line(const char* line) {
    if (!uci_line_speaks_xboard(line, false)) return;
    my_fatal_error("uci_handshake(): EngineCommand \"%s\" speaks the XBoard protocol, not UCI "
                   "(it answered \"%s\"): the GUI can run it directly\n",
                   uci_handshaking->engine_command, line);
}

void uci_begin_search(Uci* uci) {
    uci_clear_search(uci);
    uci->root_move_total = 0;
    uci->root_move_pending = true;
    uci->go_nb++;
    uci->searching = true;
}

void uci_handshake(Uci* uci, const UciSettings* settings) {
    uci->mate_score = settings->mate_score;
    uci->uci_version = settings->uci_version;
    my_str_assign(&uci->engine_command, settings->engine_command);
    my_str_assign(&uci->name, "<empty>");
    uci->option_nb = 0;
    uci->option_dropped_nb = 0;
    uci->isready_nb = 0;
    uci->go_nb = 0;
    uci->searching = false;
    board_set_start(&uci->position);
    uci_reset_search(uci);
    engine_put("uci");
    uci_handshaking = uci;
    if (!uci_wait_event(uci, EVENT_UCIOK, UCI_HANDSHAKE_WAIT_MS, uci_check_handshake_line)) {
        my_fatal_error("uci_handshake(): no \"uciok\" within %d seconds: EngineCommand \"%s\" "
                       "is not a UCI engine\n",
                       UCI_HANDSHAKE_WAIT_MS / 1000, uci->engine_command);
    }
}

void uci_ask_ready(Uci* uci) {
    engine_put("isready");
    uci->isready_nb++;
}

void uci_wait_ready(Uci* uci) {
    uci_ask_ready(uci);
    if (!uci_wait_event(uci, EVENT_READYOK, UCI_READY_WAIT_MS) && !engine_closing()) {
        my_fatal_error("uci_wait_ready(): no \"readyok\" within %d seconds: EngineCommand \"%s\"\n",
                       UCI_READY_WAIT_MS / 1000, uci->engine_command);
    }
}

void uci_stop(Uci* uci) {
    engine_put("stop");
    uci->searching = false;
}

void uci_stop_wait(Uci* uci) {
    uci_stop(uci);
    // With no search outstanding no "bestmove" will come: waiting would never end.
    // While the link closes down the wait has its own shorter end, and the
    // engine is ended after it all the same.
    if (uci->go_nb > 0 && !uci_wait_event(uci, EVENT_STOPPED, UCI_STOP_WAIT_MS) &&
        !engine_closing()) {
        my_fatal_error("uci_stop_wait(): no \"bestmove\" within %d seconds of \"stop\": "
                       "EngineCommand \"%s\"\n",
                       UCI_STOP_WAIT_MS / 1000, uci->engine_command);
    }
}

void uci_move_now(Uci*) {
    engine_put("stop");
}

void uci_new_game(Uci* uci) {
    if (uci->uci_version >= 2) engine_put("ucinewgame");
}

bool uci_has_option(const Uci* uci, const char* name) {
    for (int i = 0; i < uci->option_nb; i++) {
        if (my_str_equal_nocase(uci->option[i].name, name)) return true;
    }
    return false;
}

void uci_set_option(Uci* uci, const char* name, const char* format, ...) {
    char value[PIPE_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(value, sizeof value, format, args);
    va_end(args);
    uci_set_option_text(uci, name, value);
}

void uci_set_option_text(Uci* uci, const char* name, const char* value) {
    for (int i = 0; i < uci->option_nb; i++) {
        UciOption* option = &uci->option[i];
        if (!my_str_equal_nocase(option->name, name) || my_str_equal(option->value, value))
            continue;
        engine_put("setoption name %s value %s", name, value);
        my_str_assign(&option->value, value);
    }
}

UciOption* uci_find_option(Uci* uci, const char* name) {
    for (int i = 0; i < uci->option_nb; i++) {
        if (my_str_equal_nocase(uci->option[i].name, name)) return &uci->option[i];
    }
    return nullptr;
}

// The value as a whole integer (an optional sign and digits, nothing else);
// false for any other text and for numbers beyond 64 bits.
static bool uci_read_integer(const char* text, long long* number) {
    if (text[0] == '\0' || isspace((unsigned char)text[0])) return false;
    char* end = nullptr;
    errno = 0;
    *number = strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

bool uci_option_choice(const UciOption* option, int index, char* text, int size) {
    const char* start = option->choices;
    if (start == nullptr) return false;
    for (; index > 0 && *start != '\0'; index--) start = strchr(start, '\n') + 1;
    if (*start == '\0') return false;
    snprintf(text, size_t(size), "%.*s", int(strchr(start, '\n') - start), start);
    return true;
}

bool uci_option_accepts(const UciOption* option, const char* value) {
    long long number = 0;
    switch (option->type) {
    case UciOptionCheck: return my_str_equal(value, "true") || my_str_equal(value, "false");
    case UciOptionSpin:
        return uci_read_integer(value, &number) && number >= option->min && number <= option->max;
    case UciOptionCombo: {
        char choice[PIPE_BUFFER_SIZE];
        for (int i = 0; uci_option_choice(option, i, choice, sizeof choice); i++) {
            if (my_str_equal(choice, value)) return true;
        }
        return false;
    }
    case UciOptionButton: return value[0] == '\0';
    default: return true;
    }
}

void uci_option_describe(const UciOption* option, char* text, int size) {
    switch (option->type) {
    case UciOptionCheck: snprintf(text, size, "true or false"); break;
    case UciOptionSpin:
        snprintf(text, size, "an integer from %d to %d", option->min, option->max);
        break;
    case UciOptionCombo: {
        int used = snprintf(text, size, "one of");
        char choice[PIPE_BUFFER_SIZE];
        for (int i = 0; used < size && uci_option_choice(option, i, choice, sizeof choice); i++)
            used += snprintf(text + used, size - used, "%s\"%s\"", i == 0 ? " " : ", ", choice);
        break;
    }
    case UciOptionButton: snprintf(text, size, "no value (it is a button)"); break;
    default: snprintf(text, size, "any text"); break;
    }
}

// Sends one option value now: a button is pressed, any other option set
// when its value changes.
static void uci_send_option(Uci* uci, UciOption* option, const char* value) {
    if (option->type == UciOptionButton) {
        engine_put("setoption name %s", option->name);
    } else {
        uci_set_option(uci, option->name, "%s", value);
    }
}

// UCI allows "setoption" only while the engine does not search; the callers
// flush what waited once the search has ended or has been stopped for the next.
void uci_request_option(Uci* uci, UciOption* option, const char* value) {
    // A value already in force waits for nothing (and stops an older one).
    bool in_force = option->type != UciOptionButton && my_str_equal(option->value, value);
    if (uci->go_nb == 0 || in_force) {
        my_str_clear(&option->pending);
        uci_send_option(uci, option, value);
    } else {
        my_str_assign(&option->pending, value);
    }
}

void uci_flush_options(Uci* uci) {
    for (int i = 0; i < uci->option_nb; i++) {
        UciOption* option = &uci->option[i];
        if (option->pending == nullptr) continue;
        char* value = option->pending;
        option->pending = nullptr;
        uci_send_option(uci, option, value);
        free(value);
    }
}

int uci_mate_score(int n, int mate_score) {
    int64_t score = 0;
    if (n > 0) score = int64_t(mate_score) + 1 - 2 * int64_t(n);
    if (n < 0) score = -int64_t(mate_score) - 2 * int64_t(n);
    if (score > INT_MAX) return INT_MAX;
    if (score < -INT_MAX) return -INT_MAX;
    return int(score);
}

static int parse_bestmove(Uci* uci, const char* arguments) {
    char text[PIPE_BUFFER_SIZE];
    char word[PIPE_BUFFER_SIZE];
    char value[PIPE_BUFFER_SIZE];
    Parser parser;
    parser_open(&parser, arguments);
    parser_keyword(&parser, "ponder");
    if (!parser_string(&parser, text, sizeof text)) {
        parser_close(&parser);
        my_fatal_error("parse_bestmove(): missing argument\n");
    }
    // "(none)" and "0000" are the engine's word that the position has no
    // legal move (mate or stalemate): a bestmove without a move, not a fault.
    if (my_str_equal(text, "(none)") || my_str_equal(text, "0000")) {
        parser_close(&parser);
        uci->best_move = NoMove;
        uci->ponder_move = NoMove;
        return EVENT_BESTMOVE;
    }
    uci->best_move = move_parse_can(text, &uci->position);
    if (uci->best_move == NoMove) {
        parser_close(&parser);
        my_fatal_error("parse_bestmove(): not a move \"%s\"\n", text);
    }
    while (parser_word(&parser, word, sizeof word)) {
        parser_string(&parser, value, sizeof value);
        if (my_str_equal(word, "ponder")) {
            // The reply is read on the position after the best move. A best
            // move that no piece of the side to move can make cannot be
            // played on a Board, so it has no reply.
            uci->ponder_move = NoMove;
            if (!move_in_pseudo_list(uci->best_move, &uci->position)) continue;
            Board after;
            board_duplicate(&after, &uci->position);
            move_play(&after, uci->best_move);
            uci->ponder_move = move_parse_can(value, &after);
        } else {
            uci_log_unknown(word, "bestmove");
        }
    }
    parser_close(&parser);
    return EVENT_BESTMOVE;
}

static void uci_parse_id(Uci* uci, const char* arguments) {
    char word[PIPE_BUFFER_SIZE];
    char value[PIPE_BUFFER_SIZE];
    Parser parser;
    parser_open(&parser, arguments);
    parser_keyword(&parser, "author");
    parser_keyword(&parser, "name");
    while (parser_word(&parser, word, sizeof word)) {
        parser_string(&parser, value, sizeof value);
        if (my_str_equal(word, "name")) {
            my_str_assign(&uci->name, value);
        } else if (!my_str_equal(word, "author")) {
            uci_log_unknown(word, "id");
        }
    }
    parser_close(&parser);
}

static UciOptionType uci_option_type(const char* text) {
    static const struct {
        const char* name;
        UciOptionType type;
    } types[] = {{"check", UciOptionCheck},
                 {"spin", UciOptionSpin},
                 {"combo", UciOptionCombo},
                 {"button", UciOptionButton},
                 {"string", UciOptionString}};
    for (const auto& entry : types) {
        if (my_str_equal(text, entry.name)) return entry.type;
    }
    return UciOptionUnknown;
}

// Adds one combo choice to the newline-ended list.
static void uci_add_choice(UciOption* option, const char* choice) {
    size_t old = option->choices == nullptr ? 0 : strlen(option->choices);
    size_t length = strlen(choice);
    option->choices = (char*)my_realloc(option->choices, old + length + 2);
    memcpy(option->choices + old, choice, length);
    option->choices[old + length] = '\n';
    option->choices[old + length + 1] = '\0';
}

// Names the first announcement past the list's end; the ones after it are
// dropped without a word more.
static void uci_drop_option(Uci* uci, const char* arguments) {
    if (uci->option_dropped_nb++ > 0) return;
    fprintf(stderr,
            "warning: the engine announced more than %d options: \"option %s\" and the ones "
            "after it are dropped\n",
            UCI_OPTION_MAX, arguments);
    my_log_printf("QUENDRIX warning: the engine announced more than %d options: \"option %s\" and "
                  "the ones after it are dropped\n",
                  UCI_OPTION_MAX, arguments);
}

static void uci_parse_option(Uci* uci, const char* arguments) {
    if (uci->option_nb >= UCI_OPTION_MAX) {
        uci_drop_option(uci, arguments);
        return;
    }
    UciOption* option = &uci->option[uci->option_nb++];
    my_str_assign(&option->name, "<empty>");
    my_str_assign(&option->value, "<empty>");
    option->type = UciOptionUnknown;
    option->min = INT_MIN;
    option->max = INT_MAX;
    my_str_clear(&option->choices);
    my_str_clear(&option->pending);

    char word[PIPE_BUFFER_SIZE];
    char value[PIPE_BUFFER_SIZE];
    Parser parser;
    uci_parser_open(&parser, arguments, OPTION_KEYWORDS);
    while (parser_word(&parser, word, sizeof word)) {
        bool has_value = parser_string(&parser, value, sizeof value);
        if (my_str_equal(word, "name")) {
            if (has_value) my_str_assign(&option->name, value);
        } else if (my_str_equal(word, "default")) {
            if (has_value) my_str_assign(&option->value, value);
        } else if (my_str_equal(word, "type")) {
            option->type = uci_option_type(value);
        } else if (my_str_equal(word, "min")) {
            option->min = my_parse_int(value);
        } else if (my_str_equal(word, "max")) {
            option->max = my_parse_int(value);
        } else if (my_str_equal(word, "var")) {
            if (has_value) uci_add_choice(option, value);
        } else {
            uci_log_unknown(word, "option");
        }
    }
    parser_close(&parser);
}

static void uci_parse_score(const Uci* uci, const char* text, UciInfo* info) {
    char word[PIPE_BUFFER_SIZE];
    char value[PIPE_BUFFER_SIZE];
    Parser parser;
    uci_parser_open(&parser, text, SCORE_KEYWORDS);
    while (parser_word(&parser, word, sizeof word)) {
        parser_string(&parser, value, sizeof value);
        if (my_str_equal(word, "cp")) {
            // Held inside -INT_MAX .. INT_MAX, as mate scores are, so that
            // the score's sign can always be turned.
            info->score = std::max(my_parse_int(value), -INT_MAX);
            info->has_score = true;
        } else if (my_str_equal(word, "mate")) {
            info->score = uci_mate_score(my_parse_int(value), uci->mate_score);
            info->has_score = true;
        } else if (!uci_is_keyword(word, SCORE_KEYWORDS)) {
            uci_log_unknown(word, "score"); // bounds are dropped: the score is taken as exact
        }
    }
    parser_close(&parser);
}

// The line number of "multipv": a whole number of at least 1, else 0.
static int uci_line_number(const char* text) {
    long long number = 0;
    if (!uci_read_integer(text, &number) || number < 1 || number > INT_MAX) return 0;
    return int(number);
}

// Reads an "info" line into the info, the search's progress as it stood
// before with this line's reports over it; the record takes the progress
// once the line proves to be one of the engine's lines.
static int uci_parse_info(Uci* uci, const char* arguments, UciInfo* info) {
    char word[PIPE_BUFFER_SIZE];
    char value[PIPE_BUFFER_SIZE];
    int event = EVENT_INFO;
    info->multipv = 1;
    info->has_score = false;
    info->score = 0;
    info->progress = uci->progress;
    info->has_pv = false;
    line_reset(info->pv);
    bool numbered = true;
    Parser parser;
    uci_parser_open(&parser, arguments, INFO_KEYWORDS);
    while (parser_word(&parser, word, sizeof word)) {
        parser_string(&parser, value, sizeof value);
        if (my_str_equal(word, "currmove")) {
            info->progress.currmove = move_parse_can(value, &uci->position);
        } else if (my_str_equal(word, "currmovenumber")) {
            int n = my_parse_int(value);
            if (n >= 1 && n <= uci_root_move_total(uci)) info->progress.currmovenumber = n - 1;
        } else if (my_str_equal(word, "depth")) {
            int n = my_parse_int(value);
            if (n >= 0) info->progress.depth = n;
        } else if (my_str_equal(word, "multipv")) {
            info->multipv = uci_line_number(value);
            if (info->multipv == 0 && numbered) {
                numbered = false;
                my_log_printf("QUENDRIX info line dropped: multipv \"%s\" is no line number\n",
                              value);
            }
        } else if (my_str_equal(word, "nodes")) {
            int64_t n = my_parse_int64(value);
            if (n >= 0) info->progress.nodes = n;
        } else if (my_str_equal(word, "nps")) {
            int64_t n = my_parse_int64(value); // a fast engine passes the int range
            if (n >= 0) info->progress.nps = double(n);
        } else if (my_str_equal(word, "pv")) {
            line_parse_can(info->pv, &uci->position, value, LINE_CAPACITY);
            info->has_pv = true;
            event |= EVENT_PV;
        } else if (my_str_equal(word, "score")) {
            uci_parse_score(uci, value, info);
        } else if (my_str_equal(word, "seldepth")) {
            int n = my_parse_int(value);
            if (n >= 0) info->progress.seldepth = n;
        } else if (my_str_equal(word, "time")) {
            int64_t n = my_parse_int64(value);
            if (n >= 0) info->progress.time = double(n) / 1000.0;
        } else if (!uci_is_keyword(word, INFO_KEYWORDS)) {
            // cpuload, currline, hashfull, refutation, string and tbhits are dropped
            uci_log_unknown(word, "info");
        }
    }
    parser_close(&parser);
    if (!numbered) return 0;
    uci->progress = info->progress;
    return event;
}

int uci_dispatch(Uci* uci, const char* line, UciInfo* info) {
    char command[PIPE_BUFFER_SIZE];
    char arguments[PIPE_BUFFER_SIZE];
    int event = 0;
    Parser parser;
    parser_open(&parser, line);
    if (parser_word(&parser, command, sizeof command)) {
        parser_string(&parser, arguments, sizeof arguments);
        bool current = uci->searching && uci->go_nb == 1;
        if (my_str_equal(command, "bestmove")) {
            if (current) {
                uci->searching = false;
                uci->go_nb = 0;
                event = parse_bestmove(uci, arguments);
            } else if (uci->go_nb > 0) {
                uci->go_nb--;
                if (uci->go_nb == 0) event = EVENT_STOPPED;
            }
        } else if (my_str_equal(command, "id")) {
            uci_parse_id(uci, arguments);
        } else if (my_str_equal(command, "info")) {
            if (current) {
                // The progress is kept when the caller wants no line.
                UciInfo unwanted;
                event = uci_parse_info(uci, arguments, info != nullptr ? info : &unwanted);
            }
        } else if (my_str_equal(command, "option")) {
            uci_parse_option(uci, arguments);
        } else if (my_str_equal(command, "readyok")) {
            if (uci->isready_nb > 0) {
                uci->isready_nb--;
                if (uci->isready_nb == 0) event = EVENT_READYOK;
            }
        } else if (my_str_equal(command, "uciok")) {
            event = EVENT_UCIOK;
        }
    }
    parser_close(&parser);
    return event;
}

void uci_clear_options(Uci* uci) {
    for (int i = 0; i < uci->option_nb; i++) {
        UciOption* option = &uci->option[i];
        my_str_clear(&option->name);
        my_str_clear(&option->value);
        my_str_clear(&option->choices);
        my_str_clear(&option->pending);
    }
    uci->option_nb = 0;
}

void engine_shutdown(Uci* uci) {
    pipe_close(&engine_pipe);
    my_str_clear(&uci->name);
    my_str_clear(&uci->engine_command);
    uci_clear_options(uci);
}

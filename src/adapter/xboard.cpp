#include "adapter/xboard.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapter/engine_options.h"
#include "adapter/root_moves.h"
#include "adapter/search.h"
#include "adapter/state.h"
#include "adapter/thinking.h"
#include "book/book.h"
#include "chess/fen.h"
#include "chess/movegen.h"
#include "engine/pipe.h"
#include "engine/uci.h"
#include "foundation/engine_start.h"
#include "foundation/ini.h"
#include "foundation/option.h"
#include "foundation/parse.h"
#include "foundation/util.h"
#include "notation/san.h"

// Lines from either side are at most this long (the channel buffers).
constexpr int XBOARD_LINE_SIZE = 4096;
// Lines taken from one side in one turn of the main loop before the other side
// has its turn: a side that never stops talking cannot make the program deaf
// to the other (a flooding engine to "quit", say).
constexpr int XBOARD_BATCH_LINES = 64;
// How much of an over-long GUI line its error reply quotes.
constexpr int XBOARD_OVERLONG_QUOTED = 40;

// A GUI line read while the engine started, kept for the main loop.
static char held_line[XBOARD_LINE_SIZE];
static bool line_held = false;
static bool held_overlong = false;
// A "protover" answered while the engine started, and its protocol version.
static bool early_protover = false;
static int early_protocol_version = 0;

static double clock_from_centiseconds(const char* text) {
    double seconds = my_parse_int(text) / 100.0;
    return seconds < 0.0 ? 0.0 : seconds;
}

// A move, a take-back, "go", "playother" or "analyze": the search is no longer
// held back, and the game is open again.
static void release_search() {
    xboard_settings.hold_search = false;
    xboard_settings.game_over = false;
}

static void reply_unknown(const char* line) {
    xboard_reply("Error (unknown command): %s", line);
}

// The increment of "level" in seconds: whole seconds in the plain protocol,
// a fraction too with the GUI extensions ("level 0 2 0.5"); held to the int
// range like every other number from the GUI.
static double level_increment(const char* text) {
    if (!adapter_extensions()) return my_parse_int(text);
    double seconds = strtod(text, nullptr);
    if (!std::isfinite(seconds)) return my_parse_int(text);
    return seconds < -double(INT_MAX) ? -double(INT_MAX) : std::fmin(seconds, double(INT_MAX));
}

// A move from the GUI, by "usermove" (text is the move) or as a bare line
// (text is the whole line): played when legal, else answered.
static void play_gui_move(const char* text, bool bare_line) {
    if (xboard_settings.position_refused) {
        xboard_reply("Illegal move: %s", text);
        return;
    }
    Board board = adapter_current_board();
    Move move = move_from_text(text, &board);
    if (move == NoMove) {
        if (bare_line) {
            reply_unknown(text);
        } else {
            xboard_reply("Illegal move: %s", text);
        }
        return;
    }
    if (!move_legal_knowing_check(move, &board, game_in_check(&adapter_game))) {
        xboard_reply("Illegal move: %s", text);
        return;
    }
    release_search();
    move_step(move);
    adapter_after_move(move);
}

// "exclude *" and "include *": a change of the moves left during the engine's
// own search or an analysis starts that search again from its root.
static void command_root_moves(const char* text, bool exclude, const char* whole) {
    RootMovesAnswer answer = root_moves_command(text, exclude, whole);
    if (answer == RootMovesUnknown) {
        reply_unknown(whole);
        return;
    }
    SearchState state = adapter_state.search_state;
    if (answer == RootMovesChanged && (state == SearchAnalyse || state == SearchThink) &&
        uci_session.searching)
        adapter_restart_search();
}

// The feature list; its first line, "feature done=0", only when it was not
// sent already while the engine started.
static void send_features(bool with_done0) {
    if (with_done0) xboard_reply("feature done=0");
    xboard_reply("feature analyze=1");
    xboard_reply("feature colors=0");
    xboard_reply("feature draw=1");
    xboard_reply("feature ics=1");
    xboard_reply("feature myname=\"%s\"", option_text("EngineName"));
    xboard_reply("feature name=1");
    xboard_reply("feature pause=%d", adapter_extensions() ? 1 : 0);
    xboard_reply("feature ping=1");
    xboard_reply("feature playother=1");
    xboard_reply("feature reuse=1");
    xboard_reply("feature san=0");
    xboard_reply("feature setboard=1");
    xboard_reply("feature sigint=0");
    xboard_reply("feature sigterm=0");
    xboard_reply("feature time=1");
    xboard_reply("feature usermove=1");
    if (uci_has_option(&uci_session, "UCI_Chess960")) {
        xboard_reply("feature variants=\"normal,fischerandom\"");
    } else {
        xboard_reply("feature variants=\"normal\"");
    }
    engine_options_send_features();
    if (uci_session.ready) xboard_reply("feature done=1");
}

// The analysis status line for ".".
static void send_stat01() {
    Uci* uci = &uci_session;
    double centiseconds = uci->progress.time * 100.0;
    long long nodes = static_cast<long long>(uci->progress.nodes);
    char san[256];
    if (uci->progress.currmove != NoMove && move_legal_on(uci->progress.currmove, &uci->position) &&
        move_to_san(uci->progress.currmove, &uci->position, san, sizeof san)) {
        int total = uci_root_move_total(uci);
        xboard_reply("stat01: %.0f %lld %d %d %d %s", centiseconds, nodes, uci->progress.depth,
                     total - uci->progress.currmovenumber - 1, total, san);
    } else {
        xboard_reply("stat01: %.0f %lld %d %d %d", centiseconds, nodes, uci->progress.depth, 0, 0);
    }
}

static void command_new() {
    my_log_printf("QUENDRIX NEW GAME\n");
    xboard_settings.position_refused = false;
    option_store("Chess960", "false");
    game_new(&adapter_game);
    state_set_engine_plays(false, !xboard_settings.analysing);
    xboard_settings.hold_search = true;
    xboard_settings.game_over = false;
    xboard_settings.fixed_depth = false;
    xboard_settings.opponent_is_computer = false;
    my_str_assign(&xboard_settings.opponent_name, "<empty>");
    root_moves_reset();
    adapter_announce_result();
    // "ucinewgame" goes between the stop and the next search: during analysis
    // that search starts at once, and an engine told of a new game while it
    // still searches may wait for that search to end, which "go infinite" never does.
    main_halt_search();
    uci_new_game(&uci_session);
    adapter_reconsider();
}

// A position the program cannot play is refused: the game stays as it was, and
// neither the GUI's moves nor the engine's search go on until a position comes.
static void command_setboard(const char* fen) {
    my_log_printf("QUENDRIX FEN %s\n", fen);
    Board board;
    int pos = 0;
    xboard_settings.position_refused = !board_read_fen(&board, fen, &pos);
    if (xboard_settings.position_refused) {
        my_log_printf("QUENDRIX bad FEN (pos=%d): position refused\n", pos);
        xboard_reply("tellusererror Illegal position");
        state_set_engine_plays(false, false);
        adapter_reconsider();
        return;
    }
    game_set_fen(&adapter_game, fen);
    state_set_engine_plays(false, false);
    xboard_settings.hold_search = true;
    xboard_settings.game_over = false;
    root_moves_reset();
    adapter_announce_result();
    adapter_reconsider();
}

// "undo" (one move back) and "remove" (two).
static void command_take_back(int plies) {
    int ply = game_ply(&adapter_game);
    if (ply < plies) return;
    game_go_to_ply(&adapter_game, ply - plies);
    root_moves_reset();
    release_search();
    adapter_announce_result();
    adapter_reconsider();
}

// "white" and "black": the engine takes the other colour, only when the named
// side is to move.
static void command_colour(int colour) {
    if (game_side_to_move(&adapter_game) != colour) return;
    bool white = colour == SIDE_WHITE;
    state_set_engine_plays(!white, white);
    xboard_settings.hold_search = true;
    xboard_settings.game_over = false;
    adapter_reconsider();
}

static void command_result(const char* result) {
    my_log_printf("QUENDRIX GAME END\n");
    xboard_settings.game_over = true;
    adapter_reconsider();
    if (!option_flag("Book") || !option_flag("BookLearn")) return;
    if (my_str_equal(result, "1-0")) {
        learn(+1);
    } else if (my_str_equal(result, "0-1")) {
        learn(-1);
    } else if (my_str_equal(result, "1/2-1/2")) {
        learn(0);
    }
}

void learn(int result) {
    int colour;
    if (adapter_state.engine_plays[STATE_WHITE]) {
        colour = SIDE_WHITE;
    } else if (adapter_state.engine_plays[STATE_BLACK]) {
        colour = SIDE_BLACK;
        result = -result;
    } else {
        // GUIs often send "force" before "result": the game's colours are
        // gone then, and guessing them could teach the book the opposite
        // result, so nothing is learnt and the program goes on.
        my_log_printf("QUENDRIX learn(): unknown side, nothing learnt\n");
        return;
    }
    if (result > 0) {
        my_log_printf("QUENDRIX *LEARN WIN*\n");
    } else if (result < 0) {
        my_log_printf("QUENDRIX *LEARN LOSS*\n");
    } else {
        my_log_printf("QUENDRIX *LEARN DRAW*\n");
    }
    // The engine's moves are every second one from the first its colour
    // played: a game set up with Black to move begins with Black's move.
    Board board;
    game_board_at(&adapter_game, &board, 0);
    int start = board.side_to_move == colour ? 0 : 1;
    for (int ply = start; ply < adapter_game.length; ply += 2) {
        game_board_at(&adapter_game, &board, ply);
        book_learn_update(&board, game_move_at(&adapter_game, ply), result);
    }
    book_flush();
}

// "analyze": analysis of the game's position, the engine playing neither side.
static void command_analyze() {
    state_set_engine_plays(false, false);
    xboard_settings.analysing = true;
    release_search();
    adapter_reconsider();
}

static void command_exit() {
    state_set_engine_plays(false, false);
    xboard_settings.analysing = false;
    adapter_reconsider();
}

static void command_force() {
    state_set_engine_plays(false, false);
    adapter_reconsider();
}

// "go" (the engine plays the side to move) and "playother" (the other side).
static void command_play(bool side_to_move) {
    bool white = game_side_to_move(&adapter_game) == SIDE_WHITE;
    if (!side_to_move) white = !white;
    state_set_engine_plays(white, !white);
    release_search();
    adapter_reconsider();
}

// "easy" and "hard".
static void command_ponder(bool allowed) {
    xboard_settings.ponder_allowed = allowed;
    adapter_reconsider();
}

static void command_bk() {
    if (!option_flag("Book")) return;
    Board board = adapter_current_board();
    book_print_moves(&board);
}

// The reply the engine expects in the game's position: the ponder move of its
// last search, when the game stands just after that search's best move.
static Move engine_expected_reply(const Board* board) {
    const Uci* uci = &uci_session;
    if (uci->best_move == NoMove || uci->ponder_move == NoMove) return NoMove;
    if (!move_legal_on(uci->best_move, &uci->position)) return NoMove;
    Board after = uci->position;
    move_play(&after, uci->best_move);
    if (after.key != board->key) return NoMove;
    return uci->ponder_move;
}

// The book's best move, or else the reply the engine expects.
static void command_hint() {
    Board board = adapter_current_board();
    Move move = option_flag("Book") ? book_pick_move(&board, false) : NoMove;
    if (move == NoMove || !move_legal_on(move, &board)) move = engine_expected_reply(&board);
    char san[256];
    if (move != NoMove && move_legal_on(move, &board) && move_to_san(move, &board, san, sizeof san))
        xboard_reply("Hint: %s", san);
}

// "variant": standard chess, and Chess960 when the engine plays it; any other
// variant is refused and changes nothing.
static void command_variant(const char* variant) {
    bool chess960 = my_str_equal(variant, "fischerandom");
    if (!my_str_equal(variant, "normal") &&
        (!chess960 || !uci_has_option(&uci_session, "UCI_Chess960"))) {
        xboard_reply("Error (unsupported variant): %s", variant);
        return;
    }
    option_store("Chess960", chess960 ? "true" : "false");
}

// "sd": a depth below one is no depth a search can have, and is refused.
static void command_depth(const char* line, const char* depth) {
    int value = my_parse_int(depth);
    if (value < 1) {
        xboard_reply("Error (bad depth): %s", line);
        return;
    }
    xboard_settings.fixed_depth = true;
    xboard_settings.search_depth = value;
}

// "level MPS BASE INC", BASE in minutes or minutes:seconds. Negative times
// are no time: they would reach the engine as negative clocks.
static void command_level(const char* moves, double base_seconds, const char* increment) {
    xboard_settings.moves_per_control = my_parse_int(moves);
    xboard_settings.base_time = base_seconds < 0.0 ? 0.0 : base_seconds;
    double seconds = level_increment(increment);
    xboard_settings.increment = seconds < 0.0 ? 0.0 : seconds;
}

static void command_quit() {
    my_log_printf("QUENDRIX *** \"quit\" from XBoard ***\n");
    my_quit(0);
}

// "?": the engine moves now, when it is thinking on its own move.
static void command_move_now() {
    if (adapter_state.search_state != SearchThink || !uci_session.searching) return;
    my_log_printf("QUENDRIX STOP SEARCH\n");
    uci_move_now(&uci_session);
}

// The texts the stars of a command's pattern stood for, in order.
using Stars = const char* const*;

// One GUI command: its pattern, and what obeys it given the texts of the
// pattern's stars and the whole line (for replies that quote it).
struct XboardCommand {
    const char* pattern;
    void (*obey)(Stars star, const char* whole);
};

static void ignore_command(Stars, const char*) {}
static void refuse_command(Stars, const char* whole) {
    reply_unknown(whole);
}

// The GUI's commands in the order of the protocol's command table: the first
// pattern that matches the whole line decides. Every pattern begins with a
// literal character.
static const XboardCommand XBOARD_COMMANDS[] = {
    {"accepted *", ignore_command},
    {"analyze", [](Stars, const char*) { command_analyze(); }},
    {"bk", [](Stars, const char*) { command_bk(); }},
    {"black", [](Stars, const char*) { command_colour(SIDE_BLACK); }},
    {"computer", [](Stars, const char*) { xboard_settings.opponent_is_computer = true; }},
    {"cores *",
     [](Stars star, const char* whole) {
         if (!engine_options_cores(star[0])) reply_unknown(whole);
     }},
    {"draw", ignore_command},
    {"easy", [](Stars, const char*) { command_ponder(false); }},
    {"edit", refuse_command},
    {"egtpath * *",
     [](Stars star, const char* whole) {
         if (!engine_options_egtpath(star[0], star[1])) reply_unknown(whole);
     }},
    {"exclude *", [](Stars star, const char* whole) { command_root_moves(star[0], true, whole); }},
    {"exit", [](Stars, const char*) { command_exit(); }},
    {"force", [](Stars, const char*) { command_force(); }},
    {"go", [](Stars, const char*) { command_play(true); }},
    {"hard", [](Stars, const char*) { command_ponder(true); }},
    {"hint", [](Stars, const char*) { command_hint(); }},
    {"ics *", ignore_command},
    {"include *", [](Stars star, const char* whole) { command_root_moves(star[0], false, whole); }},
    {"level * *:* *",
     [](Stars star, const char*) {
         command_level(star[0], my_parse_int(star[1]) * 60.0 + my_parse_int(star[2]), star[3]);
     }},
    {"level * * *",
     [](Stars star, const char*) {
         command_level(star[0], my_parse_int(star[1]) * 60.0, star[2]);
     }},
    {"memory *",
     [](Stars star, const char* whole) {
         if (!engine_options_memory(star[0])) reply_unknown(whole);
     }},
    {"name *",
     [](Stars star, const char*) { my_str_assign(&xboard_settings.opponent_name, star[0]); }},
    {"new", [](Stars, const char*) { command_new(); }},
    {"nopost", [](Stars, const char*) { xboard_settings.show_thinking = false; }},
    {"option *",
     [](Stars star, const char* whole) {
         if (!engine_options_command(star[0], whole)) reply_unknown(whole);
     }},
    {"otim *",
     [](Stars star, const char*) {
         xboard_settings.opponent_clock = clock_from_centiseconds(star[0]);
     }},
    {"pause",
     [](Stars, const char* whole) {
         if (!adapter_pause()) reply_unknown(whole);
     }},
    {"ping *", [](Stars star, const char*) { xboard_reply("pong %s", star[0]); }},
    {"playother", [](Stars, const char*) { command_play(false); }},
    {"post", [](Stars, const char*) { xboard_settings.show_thinking = true; }},
    {"protover *",
     [](Stars star, const char*) {
         xboard_settings.protocol_version = my_parse_int(star[0]);
         send_features(true);
     }},
    {"quit", [](Stars, const char*) { command_quit(); }},
    {"random", ignore_command},
    {"rating * *", ignore_command},
    {"remove", [](Stars, const char*) { command_take_back(2); }},
    {"rejected *", ignore_command},
    {"reset", refuse_command},
    {"result * {*}", [](Stars star, const char*) { command_result(star[0]); }},
    {"result * {* }", [](Stars star, const char*) { command_result(star[0]); }},
    {"result * { *}", [](Stars star, const char*) { command_result(star[0]); }},
    {"result * { * }", [](Stars star, const char*) { command_result(star[0]); }},
    {"resume",
     [](Stars, const char* whole) {
         if (!adapter_resume()) reply_unknown(whole);
     }},
    {"sd *", [](Stars star, const char* whole) { command_depth(whole, star[0]); }},
    {"setboard *", [](Stars star, const char*) { command_setboard(star[0]); }},
    {"st *",
     [](Stars star, const char*) {
         xboard_settings.fixed_time = true;
         xboard_settings.move_time = my_parse_int(star[0]);
     }},
    {"time *",
     [](Stars star, const char*) {
         xboard_settings.engine_clock = clock_from_centiseconds(star[0]);
     }},
    {"undo", [](Stars, const char*) { command_take_back(1); }},
    {"usermove *", [](Stars star, const char*) { play_gui_move(star[0], false); }},
    {"variant *", [](Stars star, const char*) { command_variant(star[0]); }},
    {"white", [](Stars, const char*) { command_colour(SIDE_WHITE); }},
    {"xboard", ignore_command},
    {".",
     [](Stars, const char*) {
         if (adapter_state.search_state == SearchAnalyse) send_stat01();
     }},
    {"?", [](Stars, const char*) { command_move_now(); }},
};

// Obeys one GUI line by the first command whose pattern matches it; a line
// that none matches is a bare move. Matching writes into the line, so
// replies that quote the whole line use a copy.
static void xboard_obey(char* line) {
    char whole[XBOARD_LINE_SIZE];
    size_t length = strnlen(line, sizeof whole - 1);
    memcpy(whole, line, length);
    whole[length] = '\0';
    const char* star[PARSE_STAR_MAX];
    for (const XboardCommand& command : XBOARD_COMMANDS) {
        // A line that begins with another character is not tried against the pattern at all.
        if (command.pattern[0] != line[0] || !parse_match(line, command.pattern, star)) continue;
        command.obey(star, whole);
        return;
    }
    play_gui_move(whole, true);
}

// The next GUI line: the one kept while the engine started, then the channel's.
static bool xboard_next_line(char* line, bool* overlong) {
    if (line_held) {
        memcpy(line, held_line, sizeof held_line);
        *overlong = held_overlong;
        line_held = false;
        return true;
    }
    if (!xboard_poll(line)) return false;
    *overlong = xboard_pipe.overlong;
    return true;
}

// An over-long line is no command: its head could be anything, and its tail
// is never read as a line of its own.
static void reply_overlong(const char* line) {
    xboard_reply("Error (line too long): %.*s...", XBOARD_OVERLONG_QUOTED, line);
}

int xboard_step() {
    char line[XBOARD_LINE_SIZE];
    bool overlong = false;
    int count = 0;
    while (count < XBOARD_BATCH_LINES && xboard_next_line(line, &overlong)) {
        count++;
        if (overlong) {
            reply_overlong(line);
        } else {
            xboard_obey(line);
        }
    }
    return count;
}

// The engine's first answer to "isready" ends the feature list. A wait for a
// stopped search's bestmove (SyncStop) dispatches lines itself and drops their
// events, so the count of unanswered "isready" is what tells, not the event.
static void adapter_note_ready() {
    if (uci_session.ready || uci_session.isready_nb > 0) return;
    uci_session.ready = true;
    if (xboard_settings.protocol_version >= 2) xboard_reply("feature done=1");
}

int adapter_poll_engine() {
    char line[XBOARD_LINE_SIZE];
    // A "readyok" taken by a stop's wait since the last turn, and the option
    // changes that waited for a search that such a wait saw end.
    adapter_note_ready();
    if (uci_session.go_nb == 0) uci_flush_options(&uci_session);
    UciInfo info;
    int count = 0;
    while (count < XBOARD_BATCH_LINES && engine_poll(line)) {
        count++;
        adapter_check_engine_line(line);
        int events = uci_dispatch(&uci_session, line, &info);
        // Once no search is outstanding the engine may be sent the GUI's
        // option changes that waited for it.
        if (uci_session.go_nb == 0) uci_flush_options(&uci_session);
        if ((events & EVENT_READYOK) != 0) adapter_note_ready();
        if ((events & EVENT_BESTMOVE) != 0 && adapter_state.search_state == SearchThink) {
            adapter_charge_clock();
            comp_move(uci_session.best_move);
        }
        if ((events & EVENT_INFO) != 0) thinking_take_info(&info, events);
    }
    return count;
}

// A fatal error's message goes to the GUI as well, on one line, which XBoard
// shows in a dialog: the user learns why the engine has gone, and what to check.
static void tell_user_error(const char* message) {
    char text[XBOARD_LINE_SIZE];
    ini_user_error(message, text, sizeof text);
    xboard_reply("tellusererror %s", text);
}

// While the engine starts: "protover" gets "feature done=0" at once, so that
// the GUI waits for the features instead of starting the game; "xboard",
// "accepted" and "rejected" need nothing, and "quit" is obeyed. Any other line is kept for the main
// loop, and the GUI is read no further until then.
static bool watch_gui_while_starting() {
    char line[XBOARD_LINE_SIZE];
    while (!line_held && xboard_poll(line)) {
        char copy[XBOARD_LINE_SIZE];
        memcpy(copy, line, sizeof copy);
        held_overlong = xboard_pipe.overlong;
        if (!held_overlong) {
            const char* star[PARSE_STAR_MAX];
            // "accepted" and "rejected" answer the features: nothing to do.
            if (parse_match(copy, "xboard", star) || parse_match(copy, "accepted *", star) ||
                parse_match(copy, "rejected *", star))
                continue;
            if (parse_match(copy, "protover *", star)) {
                early_protover = true;
                early_protocol_version = my_parse_int(star[0]);
                xboard_reply("feature done=0");
                continue;
            }
            if (parse_match(copy, "quit", star)) command_quit();
        }
        memcpy(held_line, line, sizeof held_line);
        line_held = true;
    }
    return !line_held && !xboard_closed();
}

void adapter_open_gui() {
    pipe_open(&xboard_pipe, nullptr);
    // A person at a terminal reads standard error, and what they type before
    // the main loop begins is discarded then, as at any start.
    if (xboard_pipe.console) return;
    my_set_fatal_notice(tell_user_error);
    uci_set_wait_watcher(watch_gui_while_starting);
}

void adapter_run() {
    // From here on the GUI's lines wait while the engine is waited for.
    uci_set_wait_watcher(nullptr);
    if (xboard_pipe.input < 0) {
        adapter_open_gui();
    } else if (xboard_pipe.console) {
        pipe_open(&xboard_pipe, nullptr);
    }
    adapter_state_init();
    if (early_protover) {
        xboard_settings.protocol_version = early_protocol_version;
        send_features(false);
    }
    for (;;) {
        int gui_lines = xboard_step();
        if (xboard_closed()) {
            // The GUI has gone: nobody can send "quit" any more, so quit now,
            // and a closed GUI leaves no engine searching.
            my_log_printf("QUENDRIX XBoard closed the input\n");
            my_quit(0);
        }
        int engine_lines = adapter_poll_engine();
        // One poll of both sides ends every turn and tells the next turn what
        // each side has. It does not sleep when a side's batch was full: that
        // side may have more complete lines in its buffer, which a poll would
        // not see; otherwise every complete line has been taken.
        bool more = gui_lines == XBOARD_BATCH_LINES || engine_lines == XBOARD_BATCH_LINES;
        // The idle wait has no limit; a watched search gives it its deadline.
        int watch_ms = adapter_watch_search();
        pipe_wait(&xboard_pipe, &engine_pipe, more ? 0 : watch_ms);
    }
}

#include "adapter/search.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapter/root_moves.h"
#include "adapter/state.h"
#include "adapter/thinking.h"
#include "book/book.h"
#include "chess/board.h"
#include "chess/fen.h"
#include "chess/line.h"
#include "chess/movegen.h"
#include "engine/pipe.h"
#include "engine/uci.h"
#include "foundation/engine_start.h"
#include "foundation/option.h"
#include "foundation/platform.h"
#include "notation/san.h"

bool adapter_may_think() {
    if (xboard_settings.position_refused) return false;
    if (!game_has_legal_move(&adapter_game)) return false;
    const XboardSettings* settings = &xboard_settings;
    if (settings->analysing) return true;
    bool plays = adapter_state.engine_plays[STATE_WHITE] || adapter_state.engine_plays[STATE_BLACK];
    return plays && !settings->hold_search && !settings->game_over;
}

bool adapter_may_ponder(Move move) {
    if (move == NoMove) return false;
    Board board = adapter_current_board();
    if (!move_legal_on(move, &board)) return false;
    move_play(&board, move);
    if (!board_has_legal_move(&board)) return false;
    return !option_flag("Book") || !book_has_position(&board);
}

void adapter_begin_move() {
    uci_reset_search(&uci_session);
    thinking_reset();
    my_timer_begin(&adapter_state.move_timer);
}

// The fixed words of the engine's lines go in as they are, without formatting.
template <int N> static void append_literal(const char (&text)[N]) {
    engine_append_text(text, N - 1);
}

// Appends the word and the number rounded to a whole, as "%s%.0f" writes them.
// A whole from 0 to 2^53 is written digit by digit: rounding to the nearest,
// ties to even, is exact there, as the formatter's is; anything else (a
// negative zero, say) is left to the formatter.
static void append_rounded(const char* word, double number) {
    engine_append_text(word, int(strlen(word)));
    double whole = std::nearbyint(number);
    if (!(whole >= 0.0 && whole < 9007199254740992.0) || std::signbit(whole)) {
        engine_append("%.0f", number);
        return;
    }
    char digits[24];
    int start = int(sizeof digits);
    uint64_t value = uint64_t(whole);
    do {
        digits[--start] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    engine_append_text(digits + start, int(sizeof digits) - start);
}

void adapter_send_position(Move extra_move) {
    Uci* uci = &uci_session;
    char fen[256];

    uci->position = adapter_current_board();
    if (extra_move != NoMove) move_play(&uci->position, extra_move);
    if (my_log_active()) {
        board_write_fen(&uci->position, fen, sizeof fen);
        my_log_printf("QUENDRIX FEN %s\n", fen);
    }

    // The whole game goes on one line, however long: the engine line grows as
    // needed, and the engine sees every earlier position for its repetition
    // rules. The game keeps the moves' text, so the line costs the same at
    // every move, however long the game.
    int ply = game_ply(&adapter_game);
    const char* start = game_start_fen(&adapter_game);
    if (strcmp(start, FEN_START) == 0) {
        append_literal("position startpos");
    } else {
        append_literal("position fen ");
        engine_append_text(start, int(strlen(start)));
    }
    if (ply > 0 || extra_move != NoMove) append_literal(" moves");

    int size = 0;
    const char* moves = game_moves_text(&adapter_game, &size);
    engine_append_text(moves, size);
    if (extra_move != NoMove) {
        char text[16];
        Board board = adapter_current_board();
        move_to_can(extra_move, &board, text, sizeof text);
        engine_append(" %s", text);
    }
    engine_send_line();
}

// The GUI's time per move is the most a move may take, its own delays and the
// way through the pipes included; an engine told to search exactly that long
// answers after it and loses on time. The engine's search is kept this much shorter.
constexpr double MOVE_TIME_MARGIN_MS = 100.0;

// The movetime of a search by time per move, in milliseconds.
static double go_move_time_ms() {
    double move_ms = xboard_settings.move_time * 1000.0 - MOVE_TIME_MARGIN_MS;
    return move_ms < 1.0 ? 1.0 : move_ms;
}

// How long past its time the engine's own search may run before it is
// stopped. The GUI's clock runs out at that time, but a loaded machine, the
// pipes and an engine's first look into its tables can make an honest answer
// late by a second or so; five seconds past it the engine has hung (or
// speaks another protocol now), and without the watch the game would wait
// for ever.
constexpr uint64_t SEARCH_OVERRUN_MS = 5000;

// Starts the watch on the engine's own search, begun now (or taken over from
// pondering): it has its movetime, or else the whole of its clock.
static void watch_search_begin() {
    const XboardSettings* settings = &xboard_settings;
    double allowed_ms = settings->fixed_time ? go_move_time_ms() : settings->engine_clock * 1000.0;
    // Whatever the GUI's numbers, the deadline stays a number of milliseconds.
    if (!(allowed_ms >= 0.0)) allowed_ms = 0.0;
    if (allowed_ms > 1e15) allowed_ms = 1e15;
    adapter_state.watch_deadline_ms =
        platform_clock_ms() + uint64_t(allowed_ms) + SEARCH_OVERRUN_MS;
    adapter_state.watch_stopped = false;
}

// The "go" line of a game search: by time per move, or by both clocks (the
// engine's clock belongs to the side to move in the searched position).
static void send_go_line(bool pondering) {
    const XboardSettings* settings = &xboard_settings;
    const Board* position = &uci_session.position;
    append_literal("go");
    if (settings->fixed_time) {
        append_rounded(" movetime ", go_move_time_ms());
    } else {
        double engine_ms = settings->engine_clock * 1000.0;
        double opponent_ms = settings->opponent_clock * 1000.0;
        bool white = position->side_to_move == SIDE_WHITE;
        append_rounded(" wtime ", white ? engine_ms : opponent_ms);
        append_rounded(" btime ", white ? opponent_ms : engine_ms);
        if (settings->increment != 0.0) {
            double increment_ms = settings->increment * 1000.0;
            append_rounded(" winc ", increment_ms);
            append_rounded(" binc ", increment_ms);
        }
        // A move count below one is no count, like 0, and never reaches the engine.
        if (settings->moves_per_control > 0) {
            int control = settings->moves_per_control;
            int done = position->full_moves % control;
            if (done < 0) done += control;
            engine_append(" movestogo %d", control - done);
        }
    }
    if (settings->fixed_depth) engine_append(" depth %d", settings->search_depth);
    // The pondering search's root is the position after the expected move,
    // not the one whose moves the GUI excluded.
    if (!pondering) root_moves_append_searchmoves();
    if (pondering) append_literal(" ponder");
    engine_send_line();
}

// Plays the book's move for the game's position; false when the book has
// none that is legal there.
static bool play_book_move() {
    Uci* uci = &uci_session;
    uci->position = adapter_current_board();
    Move move = book_pick_move(&uci->position, option_flag("BookRandom"));
    if (move == NoMove || !move_legal_on(move, &uci->position)) return false;

    my_log_printf("QUENDRIX *BOOK MOVE*\n");
    adapter_begin_move();
    uci->best_move = move;
    Board after = uci->position;
    move_play(&after, move);
    Move reply = book_pick_move(&after, false);
    uci->ponder_move = reply;
    adapter_thinking.pv[0] = move;
    adapter_thinking.pv[1] = reply;
    adapter_thinking.pv[2] = NoMove;
    comp_move(move);
    return true;
}

void adapter_start_search() {
    SearchState state = adapter_state.search_state;
    if (state == SearchWait || adapter_state.paused) return;
    if (state == SearchThink && option_flag("Book") && play_book_move()) return;

    const XboardSettings* settings = &xboard_settings;
    Uci* uci = &uci_session;
    my_log_printf("QUENDRIX START SEARCH\n");
    // The options, the position and the go line reach the engine in one write.
    engine_group_begin();
    uci_set_option_text(uci, "UCI_Chess960", option_flag("Chess960") ? "true" : "false");
    if (uci->uci_version >= 2) {
        // "none none computer NAME" or "none none human NAME", cut to the
        // size of an option value.
        char opponent[PIPE_BUFFER_SIZE];
        const char* kind =
            settings->opponent_is_computer ? "none none computer " : "none none human ";
        size_t used = strlen(kind);
        size_t name = strnlen(settings->opponent_name, sizeof opponent - 1 - used);
        memcpy(opponent, kind, used);
        memcpy(opponent + used, settings->opponent_name, name);
        opponent[used + name] = '\0';
        uci_set_option_text(uci, "UCI_Opponent", opponent);
        uci_set_option_text(uci, "UCI_AnalyseMode", settings->analysing ? "true" : "false");
    }
    bool ponder =
        settings->ponder_allowed && (option_flag("CanPonder") || uci_has_option(uci, "Ponder"));
    uci_set_option_text(uci, "Ponder", ponder ? "true" : "false");
    // The GUI's option changes that waited for the last search to stop.
    uci_flush_options(uci);

    adapter_send_position(state == SearchPonder ? adapter_state.expected_move : NoMove);
    if (state == SearchAnalyse) {
        append_literal("go infinite");
        root_moves_append_searchmoves();
        engine_send_line();
    } else {
        send_go_line(state == SearchPonder);
    }
    // Written before the bookkeeping: the engine starts on the search
    // meanwhile. No engine line is read before the bookkeeping is done.
    engine_group_end();
    uci_begin_search(uci);
    thinking_reset();
    my_timer_begin(&adapter_state.move_timer);
    if (state == SearchThink) watch_search_begin();
}

void adapter_reconsider() {
    State* state = &adapter_state;
    state->resign_nb = 0;
    state->expected_move = NoMove;
    my_timer_clear(&state->move_timer);

    main_halt_search();

    bool may_think = adapter_may_think();
    Board board = adapter_current_board();
    if (may_think && xboard_settings.analysing) {
        state->search_state = SearchAnalyse;
        my_log_printf("QUENDRIX ANALYSE\n");
    } else if (may_think && state_engine_plays(board.side_to_move)) {
        state->search_state = SearchThink;
        my_log_printf("QUENDRIX THINK\n");
    } else {
        state->search_state = SearchWait;
        my_log_printf("QUENDRIX WAIT\n");
    }
    adapter_start_search();
}

void adapter_after_move(Move move) {
    State* state = &adapter_state;
    Uci* uci = &uci_session;
    root_moves_reset(); // a new position: every root move is searched again

    if (!adapter_may_think()) {
        main_halt_search();
        state->search_state = SearchWait;
        state->expected_move = NoMove;
        my_log_printf("QUENDRIX WAIT\n");
        adapter_start_search();
        return;
    }

    switch (state->search_state) {
    case SearchWait:
        my_log_printf("QUENDRIX WAIT -> THINK\n");
        state->expected_move = NoMove;
        state->search_state = SearchThink;
        break;
    case SearchThink:
        // Normally the engine's own move, its search done; a GUI move that
        // comes while the engine still thinks ends that search first, and its
        // bestmove is dropped: nothing else may reach a searching engine.
        main_halt_search();
        if (xboard_settings.ponder_allowed && adapter_may_ponder(uci->ponder_move)) {
            my_log_printf("QUENDRIX THINK -> PONDER\n");
            state->search_state = SearchPonder;
            state->expected_move = uci->ponder_move;
        } else {
            my_log_printf("QUENDRIX THINK -> WAIT\n");
            state->search_state = SearchWait;
            state->expected_move = NoMove;
        }
        break;
    case SearchPonder:
        if (move == state->expected_move && uci->searching) {
            // The running search goes on as the engine's own; pondering time
            // is not charged to its clock.
            my_timer_begin(&state->move_timer);
            my_log_printf("QUENDRIX PONDER -> THINK (*** HIT ***)\n");
            engine_put("ponderhit");
            state->search_state = SearchThink;
            watch_search_begin();
            state->expected_move = NoMove;
            adapter_show_thinking();
            return;
        }
        my_log_printf("QUENDRIX PONDER -> THINK (miss)\n");
        main_halt_search();
        state->search_state = SearchThink;
        state->expected_move = NoMove;
        break;
    case SearchAnalyse:
        my_log_printf("QUENDRIX ANALYSE -> ANALYSE\n");
        main_halt_search();
        break;
    }
    adapter_start_search();
}

void adapter_charge_clock() {
    XboardSettings* settings = &xboard_settings;
    my_timer_end(&adapter_state.move_timer);
    double elapsed = my_timer_read(&adapter_state.move_timer);
    settings->engine_clock = settings->engine_clock - elapsed + settings->increment;
    int control = settings->moves_per_control;
    if (control > 0 && (game_full_moves(&adapter_game) + 1) % control == 0) {
        settings->engine_clock += settings->base_time;
    }
    if (settings->engine_clock < 0.0) settings->engine_clock = 0.0;
}

// The time the engine has spent on its own move so far comes off its clock,
// so that a search taken up again is given only the time that is left.
static void charge_time_spent() {
    State* state = &adapter_state;
    if (state->search_state != SearchThink || !state->move_timer.running) return;
    XboardSettings* settings = &xboard_settings;
    settings->engine_clock -= my_timer_read(&state->move_timer);
    if (settings->engine_clock < 0.0) settings->engine_clock = 0.0;
    my_timer_clear(&state->move_timer);
}

void adapter_restart_search() {
    my_log_printf("QUENDRIX RESTART SEARCH\n");
    charge_time_spent();
    main_halt_search();
    adapter_start_search();
}

bool adapter_pause() {
    if (!adapter_extensions()) return false;
    State* state = &adapter_state;
    if (state->paused) return true;
    my_log_printf("QUENDRIX PAUSE\n");
    charge_time_spent();
    main_halt_search();
    state->paused = true;
    return true;
}

bool adapter_resume() {
    if (!adapter_extensions()) return false;
    State* state = &adapter_state;
    if (!state->paused) return true;
    my_log_printf("QUENDRIX RESUME\n");
    state->paused = false;
    adapter_start_search();
    return true;
}

int adapter_watch_search() {
    State* state = &adapter_state;
    Uci* uci = &uci_session;
    if (state->search_state != SearchThink || !uci->searching || state->paused) return -1;
    uint64_t now = platform_clock_ms();
    if (now < state->watch_deadline_ms) {
        uint64_t left = state->watch_deadline_ms - now;
        return left > uint64_t(INT32_MAX) ? INT32_MAX : int(left);
    }
    if (!state->watch_stopped) {
        // The bestmove that "stop" brings is the search's answer, and played.
        my_log_printf("QUENDRIX search past its time by %d seconds: STOP\n",
                      int(SEARCH_OVERRUN_MS / 1000));
        uci_move_now(uci);
        state->watch_stopped = true;
        state->watch_deadline_ms = now + UCI_STOP_WAIT_MS;
        return UCI_STOP_WAIT_MS;
    }
    my_fatal_error("adapter_watch_search(): no \"bestmove\" within %d seconds of \"stop\", sent "
                   "when the search was %d seconds past its time: EngineCommand \"%s\" has "
                   "stopped answering\n",
                   UCI_STOP_WAIT_MS / 1000, int(SEARCH_OVERRUN_MS / 1000),
                   option_text("EngineCommand"));
}

void adapter_check_engine_line(const char* line) {
    if (!uci_line_speaks_xboard(line, true)) return;
    my_fatal_error("adapter_poll_engine(): EngineCommand \"%s\" speaks the XBoard protocol, not "
                   "UCI (it answered \"%s\"): check its options in the INI file\n",
                   option_text("EngineCommand"), line);
}

// Counts a resign score and resigns after enough of them in a row; a better
// score starts the count again. With a single legal move nothing is counted.
static void apply_resign_rule() {
    Uci* uci = &uci_session;
    State* state = &adapter_state;
    if (!option_flag("Resign") || uci_root_move_total(uci) <= 1) return;

    // Wide enough for the sign of the smallest integer to be dropped.
    long long limit = -std::llabs(static_cast<long long>(option_integer("ResignScore")));
    if (adapter_thinking.score > limit) {
        if (state->resign_nb > 0)
            my_log_printf("QUENDRIX resign reset (State->resign_nb=%d)\n", state->resign_nb);
        state->resign_nb = 0;
        return;
    }
    state->resign_nb++;
    my_log_printf("QUENDRIX %d move%s with resign score\n", state->resign_nb,
                  state->resign_nb > 1 ? "s" : "");
    if (state->resign_nb >= option_integer("ResignMoves")) {
        my_log_printf("QUENDRIX *** RESIGN ***\n");
        xboard_reply("resign");
    }
}

void comp_move(Move move) {
    Board board = adapter_current_board();
    // An engine that plays an illegal move has failed: the GUI gets no move
    // (it would take it, or lose the game on it), only the reason.
    if (!move_legal_knowing_check(move, &board, game_in_check(&adapter_game))) {
        char cause[PIPE_BUFFER_SIZE];
        snprintf(cause, sizeof cause, " from the engine: EngineCommand \"%s\"",
                 option_text("EngineCommand"));
        adapter_illegal_move("comp_move", move, cause);
    }
    adapter_show_thinking();

    char text[256];
    if (move_castles(move, &board) && option_flag("Chess960")) {
        if (!move_to_san(move, &board, text, sizeof text))
            my_fatal_error("comp_move(): move_to_san() failed\n");
    } else {
        if (!move_to_can(move, &board, text, sizeof text))
            my_fatal_error("comp_move(): move_to_can() failed\n");
    }
    xboard_reply_words("move ", text);

    apply_resign_rule();
    move_step(move);
    adapter_after_move(move);
}

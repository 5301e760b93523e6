#include "adapter/thinking.h"

#include <cstdio>

#include "adapter/state.h"
#include "chess/line.h"
#include "chess/movegen.h"
#include "engine/uci.h"
#include "foundation/option.h"
#include "notation/san.h"

// The SAN of the expected opponent move on the game's position, or false when
// there is none or it is not legal there (the ponder lines are then skipped).
static bool expected_move_san(char* text, int size) {
    Move move = adapter_state.expected_move;
    if (move == NoMove) return false;
    Board board = adapter_current_board();
    if (!move_legal_on(move, &board)) return false;
    return move_to_san(move, &board, text, size);
}

static bool kibitz_due(const Uci* uci) {
    if (uci->searching) return option_flag("KibitzPV") && option_real("KibitzDelay") <= uci->time;
    return option_flag("KibitzMove");
}

// A pv as SAN on the searched position; one that runs into an illegal move
// or out of room is shown up to there.
static void pv_text(const Move line[], char* text, int size) {
    text[0] = '\0';
    line_write_san(line, &uci_session.position, text, size);
}

// The thinking line of one line of the search, when the GUI shows thinking.
static void send_thinking_line(int depth, int score, const char* pv) {
    const Uci* uci = &uci_session;
    if (!xboard_settings.show_thinking) return;
    double centiseconds = uci->time * 100.0;
    long long nodes = static_cast<long long>(uci->nodes);
    char expected[256];
    if (adapter_state.search_state != SearchPonder) {
        xboard_reply("%d %+d %.0f %lld %s", depth, score, centiseconds, nodes, pv);
    } else if (option_flag("ShowPonder") && expected_move_san(expected, sizeof expected)) {
        xboard_reply("%d %+d %.0f %lld (%s) %s", depth, score, centiseconds, nodes, expected, pv);
    }
}

void adapter_show_line() {
    const Uci* uci = &uci_session;
    if (uci->line_depth == 0 || adapter_state.search_state == SearchWait) return;
    char pv[4096];
    pv_text(uci->line_pv, pv, sizeof pv);
    send_thinking_line(uci->line_depth, uci->line_score, pv);
}

void adapter_show_thinking() {
    const Uci* uci = &uci_session;
    if (uci->last_depth == 0) return;

    SearchState state = adapter_state.search_state;
    if (state == SearchWait) return;

    char pv[4096];
    pv_text(uci->last_pv, pv, sizeof pv);
    send_thinking_line(uci->last_depth, uci->last_score, pv);

    char expected[256];
    bool pondering = state == SearchPonder;
    bool has_expected = pondering && expected_move_san(expected, sizeof expected);
    long long nodes = static_cast<long long>(uci->nodes);

    if (!kibitz_due(uci)) return;
    const char* command = option_text("KibitzCommand");
    double pawns = uci->last_score / 100.0;
    if (!pondering) {
        xboard_reply("%s depth=%d time=%.2f node=%lld speed=%.0f score=%+.2f pv=\"%s\"", command,
                     uci->last_depth, uci->time, nodes, uci->nps, pawns, pv);
    } else if (has_expected) {
        xboard_reply("%s depth=%d time=%.2f node=%lld speed=%.0f score=%+.2f pv=\"(%s) %s\"",
                     command, uci->last_depth, uci->time, nodes, uci->nps, pawns, expected, pv);
    }
}

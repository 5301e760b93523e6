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

void adapter_show_thinking() {
    const Uci* uci = &uci_session;
    if (uci->last_depth == 0) return;

    SearchState state = adapter_state.search_state;
    if (state == SearchWait) return;

    // A pv that runs into an illegal move or out of room is shown up to there.
    char pv[4096];
    pv[0] = '\0';
    line_write_san(uci->last_pv, &uci->position, pv, sizeof pv);

    char expected[256];
    bool pondering = state == SearchPonder;
    bool has_expected = pondering && expected_move_san(expected, sizeof expected);
    double centiseconds = uci->time * 100.0;
    long long nodes = static_cast<long long>(uci->nodes);

    if (xboard_settings.show_thinking) {
        if (!pondering) {
            xboard_reply("%d %+d %.0f %lld %s", uci->last_depth, uci->last_score, centiseconds,
                         nodes, pv);
        } else if (has_expected && option_flag("ShowPonder")) {
            xboard_reply("%d %+d %.0f %lld (%s) %s", uci->last_depth, uci->last_score, centiseconds,
                         nodes, expected, pv);
        }
    }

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

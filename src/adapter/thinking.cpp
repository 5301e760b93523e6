#include "adapter/thinking.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "adapter/state.h"
#include "chess/movegen.h"
#include "foundation/option.h"
#include "notation/san.h"

Thinking adapter_thinking;

// Room for the longest thinking line: a 4096-byte pv text and its numbers.
constexpr int THINKING_LINE_SIZE = 8192;

// The thinking line sent last in this search, to send none twice in a row,
// and its length without the trailing blanks, which the GUI does not show.
static char thinking_sent[THINKING_LINE_SIZE];
static int thinking_sent_length = 0;

void thinking_reset() {
    adapter_thinking.latest_score = 0;
    adapter_thinking.score = 0;
    adapter_thinking.depth = 0;
    line_reset(adapter_thinking.pv);
    thinking_sent_length = 0;
}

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
    if (uci->searching)
        return option_flag("KibitzPV") && option_real("KibitzDelay") <= uci->progress.time;
    return option_flag("KibitzMove");
}

// A pv as SAN on the searched position; one that runs into an illegal move
// or out of room is shown up to there.
static void pv_text(const Move line[], char* text, int size) {
    text[0] = '\0';
    line_write_san(line, &uci_session.position, text, size);
}

// Sends a thinking line unless it reads as the one sent just before: the
// engine's last line comes again with its move, and two reports that differ
// only in what the line leaves out (seldepth, bounds, a pv's illegal tail,
// trailing blanks) read the same.
static void send_thinking_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void send_thinking_text(const char* format, ...) {
    char line[THINKING_LINE_SIZE];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) return;
    if (length > int(sizeof line) - 1) length = int(sizeof line) - 1;
    int shown = length;
    while (shown > 0 && line[shown - 1] == ' ') shown--;
    if (shown == thinking_sent_length && memcmp(line, thinking_sent, size_t(shown)) == 0) return;
    memcpy(thinking_sent, line, size_t(shown));
    thinking_sent_length = shown;
    xboard_reply_words(line, "");
}

// The thinking line of one line of the search, when the GUI shows thinking.
static void send_thinking_line(int depth, int score, const char* pv) {
    const Uci* uci = &uci_session;
    if (!xboard_settings.show_thinking) return;
    double centiseconds = uci->progress.time * 100.0;
    long long nodes = static_cast<long long>(uci->progress.nodes);
    char expected[256];
    if (adapter_state.search_state != SearchPonder) {
        send_thinking_text("%d %+d %.0f %lld %s", depth, score, centiseconds, nodes, pv);
    } else if (option_flag("ShowPonder") && expected_move_san(expected, sizeof expected)) {
        send_thinking_text("%d %+d %.0f %lld (%s) %s", depth, score, centiseconds, nodes, expected,
                           pv);
    }
}

// A further line of a multi-line search is shown, never kibitzed, and leaves
// the engine's own line as it is.
static void show_further_line(const UciInfo* info) {
    if (info->progress.depth == 0 || adapter_state.search_state == SearchWait) return;
    char pv[4096];
    pv_text(info->pv, pv, sizeof pv);
    int score = info->has_score ? info->score : adapter_thinking.latest_score;
    send_thinking_line(info->progress.depth, score, pv);
}

void thinking_take_info(const UciInfo* info, int events) {
    bool has_pv = (events & EVENT_PV) != 0;
    // With the GUI extensions the lines after the first are further lines;
    // without them every line counts as the engine's own, as it always did.
    if (info->multipv > 1 && adapter_extensions()) {
        if (has_pv) show_further_line(info);
        return;
    }
    Thinking* thinking = &adapter_thinking;
    if (info->has_score) thinking->latest_score = info->score;
    if (!has_pv) return;
    thinking->score = thinking->latest_score;
    thinking->depth = info->progress.depth;
    line_assign(thinking->pv, info->pv);
    adapter_show_thinking();
}

void adapter_show_thinking() {
    const Uci* uci = &uci_session;
    const Thinking* thinking = &adapter_thinking;
    if (thinking->depth == 0) return;

    SearchState state = adapter_state.search_state;
    if (state == SearchWait) return;

    char pv[4096];
    pv_text(thinking->pv, pv, sizeof pv);
    send_thinking_line(thinking->depth, thinking->score, pv);

    char expected[256];
    bool pondering = state == SearchPonder;
    bool has_expected = pondering && expected_move_san(expected, sizeof expected);
    long long nodes = static_cast<long long>(uci->progress.nodes);

    if (!kibitz_due(uci)) return;
    const char* command = option_text("KibitzCommand");
    double pawns = thinking->score / 100.0;
    if (!pondering) {
        xboard_reply("%s depth=%d time=%.2f node=%lld speed=%.0f score=%+.2f pv=\"%s\"", command,
                     thinking->depth, uci->progress.time, nodes, uci->progress.nps, pawns, pv);
    } else if (has_expected) {
        xboard_reply("%s depth=%d time=%.2f node=%lld speed=%.0f score=%+.2f pv=\"(%s) %s\"",
                     command, thinking->depth, uci->progress.time, nodes, uci->progress.nps, pawns,
                     expected, pv);
    }
}

// The engine's UCI lines ("id", "option", "info", "bestmove", "readyok",
// "uciok" and anything else) fed to the UCI session during a search. Whatever
// the engine says, the record stays within its capacities and its lines of
// moves stay legal; a "bestmove" that names no move is the fatal
// error. The first byte picks the searched position and how many "isready"
// are outstanding; a "position" line (what the adapter sends) starts a new
// search on its position, so recorded sessions make seeds as they are.
#include <cstring>

#include "chess/fen.h"
#include "chess/line.h"
#include "chess/movegen.h"
#include "chess_checks.h"
#include "engine/uci.h"
#include "foundation/util.h"
#include "fuzz_support.h"

// Lines of one input; more add time, not coverage.
constexpr int UCI_FUZZ_LINES_MAX = 64;

static void uci_fuzz_new_search(Uci* uci) {
    uci_reset_search(uci);
    uci->go_nb = 1;
    uci->searching = true;
}

// The session as the handshake leaves it, and a search on the position.
static void uci_fuzz_reset(Uci* uci, int first) {
    my_str_assign(&uci->name, "<empty>");
    for (int i = 0; i < uci->option_nb; i++) {
        my_str_clear(&uci->option[i].name);
        my_str_clear(&uci->option[i].value);
    }
    uci->option_nb = 0;
    uci->ready = false;
    uci->isready_nb = (first >> 3) & 3;
    board_from_fen(&uci->position, FUZZ_POSITIONS[first % FUZZ_POSITION_NB]);
    uci_fuzz_new_search(uci);
}

// A line of moves read from the engine is legal move by move from the position.
static void uci_fuzz_check_line(const Move line[], const Board* position) {
    Board board;
    board_duplicate(&board, position);
    int n = 0;
    for (; n < LINE_CAPACITY && line[n] != NoMove; n++) {
        FUZZ_CHECK(move_legal_on(line[n], &board));
        move_play(&board, line[n]);
    }
    FUZZ_CHECK(n < LINE_CAPACITY);
}

static void uci_fuzz_check(const Uci* uci, int events, const UciInfo* info) {
    FUZZ_CHECK(uci->option_nb >= 0 && uci->option_nb <= UCI_OPTION_MAX);
    for (int i = 0; i < uci->option_nb; i++) {
        FUZZ_CHECK(uci->option[i].name != nullptr && uci->option[i].value != nullptr);
    }
    FUZZ_CHECK(uci->name != nullptr);
    FUZZ_CHECK(uci->isready_nb >= 0 && uci->go_nb >= 0);
    FUZZ_CHECK(uci->progress.depth >= 0 && uci->progress.seldepth >= 0 && uci->progress.nodes >= 0);
    FUZZ_CHECK(uci->progress.currmovenumber >= 0 &&
               (uci->root_move_total == 0 || uci->progress.currmovenumber < uci->root_move_total));
    if ((events & EVENT_INFO) != 0) {
        FUZZ_CHECK(info->multipv >= 1);
        FUZZ_CHECK(!info->has_score || info->score >= -INT32_MAX);
        FUZZ_CHECK(info->progress.depth == uci->progress.depth &&
                   info->progress.nodes == uci->progress.nodes);
        FUZZ_CHECK(info->has_pv == ((events & EVENT_PV) != 0));
        uci_fuzz_check_line(info->pv, &uci->position);
    }
    if ((events & EVENT_BESTMOVE) != 0) {
        // NoMove only for the engine's word that the position has no move.
        FUZZ_CHECK(!uci->searching);
        FUZZ_CHECK(uci->best_move != NoMove || uci->ponder_move == NoMove);
        if (uci->ponder_move != NoMove) {
            // A reply is read only after a best move a piece of the side can make.
            FUZZ_CHECK(move_in_pseudo_list(uci->best_move, &uci->position));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    if (size < 1) return 0;
    Uci* uci = &uci_session;
    uci_fuzz_reset(uci, data[0]);
    size_t pos = 1;
    char line[4096];
    for (int n = 0; n < UCI_FUZZ_LINES_MAX && fuzz_next_line(data, size, &pos, line, sizeof line);
         n++) {
        if (strncmp(line, "position ", 9) == 0) {
            // An unreadable one leaves a half-built Board: search the start then.
            if (!fuzz_board_from_position_line(&uci->position, line)) {
                board_set_start(&uci->position);
            }
            uci_fuzz_new_search(uci);
            continue;
        }
        int events = 0;
        UciInfo info;
        // "bestmove" without a readable move ends the program: then the next
        // line finds the session as the fatal error left it.
        if (!fuzz_guarded([&] { events = uci_dispatch(uci, line, &info); })) continue;
        uci_fuzz_check(uci, events, &info);
        if ((events & (EVENT_BESTMOVE | EVENT_STOPPED)) != 0) uci_fuzz_new_search(uci);
    }
    return 0;
}

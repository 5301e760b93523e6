/*
 * Keeps a list of moves barred at the root and filters the legal moves through it. A command edits
 * the list in adapter_state, then compares the moves left before and after to tell the caller
 * whether the search would differ. The go line is built from the same filter. The list holds bare
 * moves without their position, so it must be reset when the position changes.
 */
#include "adapter/root_moves.h"

#include "adapter/state.h"
#include "chess/movegen.h"
#include "engine/pipe.h"
#include "engine/uci.h"
#include "notation/san.h"

void root_moves_reset() {
    adapter_state.exclude_nb = 0;
}

static bool root_moves_excluded(Move move) {
    const State* state = &adapter_state;
    for (int i = 0; i < state->exclude_nb; i++) {
        if (state->exclude[i] == move) return true;
    }
    return false;
}

// The legal moves of the position that are not excluded; false when none is
// left (a search is then given them all, since it must have a move to search).
static bool root_moves_left(MoveList* left, const Board* board) {
    MoveList legal;
    gen_legal(&legal, board);
    list_reset(left);
    for (int i = 0; i < legal.count; i++) {
        if (!root_moves_excluded(legal.moves[i])) left->moves[left->count++] = legal.moves[i];
    }
    if (left->count > 0) return true;
    *left = legal;
    return false;
}

static void root_moves_exclude(Move move) {
    State* state = &adapter_state;
    if (!root_moves_excluded(move) && state->exclude_nb < LIST_CAPACITY)
        state->exclude[state->exclude_nb++] = move;
}

static void root_moves_include(Move move) {
    State* state = &adapter_state;
    for (int i = 0; i < state->exclude_nb; i++) {
        if (state->exclude[i] != move) continue;
        // The last entry fills the gap, since order does not matter here; exclusion adds no
        // duplicates, so one removal is enough.
        state->exclude[i] = state->exclude[--state->exclude_nb];
        return;
    }
}

// Comparing index by index is enough because both lists are filtered from the same board's legal
// moves in the same order.
static bool root_moves_same(const MoveList* a, const MoveList* b) {
    if (a->count != b->count) return false;
    for (int i = 0; i < a->count; i++) {
        if (a->moves[i] != b->moves[i]) return false;
    }
    return true;
}

RootMovesAnswer root_moves_command(const char* text, bool exclude, const char* whole) {
    if (!adapter_extensions()) return RootMovesUnknown;
    Board board = adapter_current_board();
    MoveList before;
    MoveList after;
    // With nothing left this holds every legal move, as the search does: after "exclude all",
    // including one of 30 moves compares 30 with 1 and counts as a change.
    root_moves_left(&before, &board);
    if (my_str_equal(text, "all")) {
        if (exclude) {
            MoveList legal;
            gen_legal(&legal, &board);
            for (int i = 0; i < legal.count; i++) root_moves_exclude(legal.moves[i]);
        } else {
            root_moves_reset();
        }
    } else {
        Move move = move_from_text(text, &board);
        if (move == NoMove || !move_legal_on(move, &board)) {
            xboard_reply("Error (illegal move): %s", whole);
            return RootMovesKept;
        }
        if (exclude) {
            root_moves_exclude(move);
        } else {
            root_moves_include(move);
        }
    }
    bool some_left = root_moves_left(&after, &board);
    return some_left && !root_moves_same(&before, &after) ? RootMovesChanged : RootMovesKept;
}

void root_moves_append_searchmoves() {
    if (adapter_state.exclude_nb == 0) return;
    // This is the position last sent to the engine, so it must be set before the go line is built.
    const Board* board = &uci_session.position;
    MoveList left;
    if (!root_moves_left(&left, board)) return;
    MoveList legal;
    gen_legal(&legal, board);
    // Nothing legal here is excluded, so the go line needs no restriction.
    if (left.count == legal.count) return;
    engine_append(" searchmoves");
    char text[16];
    for (int i = 0; i < left.count; i++) {
        move_to_can(left.moves[i], board, text, sizeof text);
        engine_append(" %s", text);
    }
}

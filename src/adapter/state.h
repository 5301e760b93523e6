// The adapter's records: its own copy of the game as the GUI sees it, the
// search state and the settings the GUI sends. It owns the one way a line
// reaches the GUI (xboard_reply), the one way a move enters the game
// (move_step) and the claim of a result when a move ends the game.
#pragma once

#include "chess/game.h"
#include "chess/movegen.h"
#include "foundation/util.h"

enum SearchState {
    SearchWait,    // nothing to do
    SearchThink,   // the engine searches for its own move
    SearchPonder,  // the engine searches on the position after expected_move
    SearchAnalyse, // infinite analysis for the GUI
};

// Slots of State::engine_plays.
constexpr int STATE_WHITE = 0;
constexpr int STATE_BLACK = 1;

struct State {
    SearchState search_state;
    bool engine_plays[2]; // indexed by STATE_WHITE, STATE_BLACK
    Move expected_move;
    int32_t resign_nb;
    Timer move_timer;
    bool paused;    // "pause": no search runs until "resume"
    int exclude_nb; // root moves of the game's current position the GUI excluded
    Move exclude[LIST_CAPACITY];
    // The watch on the engine's own search (search.h): the clock time by
    // which it must have answered, and whether it was stopped for it.
    uint64_t watch_deadline_ms;
    bool watch_stopped;
};

struct XboardSettings {
    bool analysing;
    bool opponent_is_computer;
    char* opponent_name; // owned, never null after adapter_state_init
    bool hold_search;
    bool ponder_allowed;
    bool show_thinking;
    int32_t protocol_version;
    bool game_over;
    int32_t moves_per_control;
    double base_time;
    double increment;
    bool fixed_time;
    double move_time;
    bool fixed_depth;
    int32_t search_depth;
    double engine_clock;
    double opponent_clock;
    // A "setboard" position was refused: the GUI shows a position the game
    // does not hold, so nothing is played until the next "new" or "setboard".
    bool position_refused;
};

extern Game adapter_game;
extern State adapter_state;
extern XboardSettings xboard_settings;

void adapter_state_init();

// The State::engine_plays slot of a colour code.
int state_colour_slot(int colour);
bool state_engine_plays(int colour);
void state_set_engine_plays(bool white, bool black);

// The current position of the adapter's game, as a copy.
Board adapter_current_board();

// One line to the GUI, flushed at once, and logged after "Adapter->XBoard: ".
void xboard_reply(const char* format, ...) __attribute__((format(printf, 1, 2)));
// xboard_reply("%s%s", first, second) without the formatter, for the lines of every move.
void xboard_reply_words(const char* first, const char* second);

// True when the GUI extensions are on (the option GuiExtensions): the
// engine's options, several lines, excluded moves, pause, fractional increments.
bool adapter_extensions();

// Logs the move and the game's position, then ends with the fatal error
// "%s(): illegal move \"%s\"%s\n" (where, the move's text, cause).
[[noreturn]] void adapter_illegal_move(const char* where, Move move, const char* cause);
// Plays a move into the adapter's game and announces a finished game; the
// caller has found the move legal on the game's position (NoMove is a fatal
// error).
void move_step(Move move);
void adapter_announce_result();

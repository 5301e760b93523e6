// The UCI session: the one Uci record, uci_session, that holds what the engine
// announced (name, options with their types, bounds and choices), pairs "isready" with "readyok"
// and "go" with "bestmove" by counting, and keeps the current search's progress and answer. Every
// engine line goes through uci_dispatch, which returns event flags and hands each "info" line over
// as a plain UciInfo: what a line means to the GUI is the caller's to decide. The three waits
// block until an event, or end on a dead engine.
#pragma once

#include <cstdint>

#include "chess/board.h"
#include "chess/line.h"
#include "chess/move.h"

// Options kept of the engine's announcements: far more than any engine
// announces, while an engine that floods "option" lines cannot fill the
// memory. The first one dropped is named in a warning.
constexpr int UCI_OPTION_MAX = 4096;
// An engine answers "stop" at once; one that keeps searching this long after
// it would hold the program, deaf to the GUI's "quit", for ever.
constexpr int UCI_STOP_WAIT_MS = 10000;

constexpr int EVENT_UCIOK = 0x01;    // "uciok" arrived
constexpr int EVENT_READYOK = 0x02;  // a "readyok" arrived and no other "isready" is outstanding
constexpr int EVENT_STOPPED = 0x04;  // an abandoned search's "bestmove" and no search outstanding
constexpr int EVENT_BESTMOVE = 0x08; // the current search's "bestmove", read into best_move
constexpr int EVENT_INFO = 0x10;     // an "info" line of the current search, read into the UciInfo
constexpr int EVENT_PV = 0x20;       // that "info" line holds a "pv"

enum UciOptionType {
    UciOptionUnknown, // no type, or one this program does not know
    UciOptionCheck,
    UciOptionSpin,
    UciOptionCombo,
    UciOptionButton,
    UciOptionString,
};

struct UciOption {
    char* name;  // owned text
    char* value; // owned text: the announced default until the program sets another
    UciOptionType type;
    int min; // spin bounds; the whole int range when not announced
    int max;
    char* choices; // owned text: the combo choices, each ended by a newline; null for none
    char* pending; // owned text: a value held back while the engine searches; null for none
};

// The session's own settings, given when it starts.
struct UciSettings {
    int mate_score;             // the score of mate in 0, from which mate in n is coded
    int uci_version;            // 2 and above: "ucinewgame" before a new game
    const char* engine_command; // names the engine in the fatal errors
};

// A search's progress as its "info" lines report it.
struct UciProgress {
    int depth;
    int seldepth;
    int64_t nodes;
    double time; // seconds
    double nps;
    Move currmove;
    int currmovenumber; // counted from 0
};

// One "info" line of the current search as the engine sent it. Its progress
// is the search's latest report, from this line or an earlier one;
// the score and the pv are this line's own. A line whose "multipv" is no
// whole number of at least 1 is no line of the engine's: it is dropped, with
// a log record, and changes nothing.
struct UciInfo {
    int multipv; // the line of a multi-line search, from 1; 1 when the line names none
    bool has_score;
    int score; // centipawns, or mate-coded from the mate score
    UciProgress progress;
    bool has_pv;
    Move pv[LINE_CAPACITY];
};

struct Uci {
    char* name; // owned text, "<empty>" until an "id name" line
    int option_nb;
    UciOption option[UCI_OPTION_MAX];
    // Announcements past the list's end, not kept.
    int option_dropped_nb;
    bool ready;     // set by the adapter at the first "readyok"; never changed here
    int isready_nb; // "isready" sent and not yet answered
    bool searching; // the current search's "info" and "bestmove" are wanted
    int go_nb;      // "go" sent whose "bestmove" has not arrived yet
    Board position; // the position the engine searches; its moves are read on it
    int mate_score; // the UciSettings given to uci_handshake
    int uci_version;
    char* engine_command; // owned text

    // The search fields, all set by uci_reset_search: its answer, and its
    // progress as the latest "info" lines reported it.
    Move best_move;
    Move ponder_move;
    UciProgress progress;
    // The root's legal moves. uci_reset_search counts them at once; a search
    // started by uci_begin_search leaves them to uci_root_move_total, which
    // counts them when first asked (0 and pending until then): most searches
    // never need the number, and the engine is not kept waiting for it.
    int root_move_total;
    bool root_move_pending;
};

extern Uci uci_session;

// Starts the session with its settings: fields reset, "uci" sent, then waits
// for "uciok". An engine that answers in the XBoard protocol is a fatal error
// saying so.
void uci_handshake(Uci* uci, const UciSettings* settings);
// True when the engine's line is one of the XBoard protocol ("feature ...",
// "move ...", "tellusererror ...", "Error (...", "Illegal move..."): the engine
// speaks that protocol, not UCI. During the handshake an error or an illegal
// move counts only when it answers "uci"; in play (in_play) every one counts.
bool uci_line_speaks_xboard(const char* line, bool in_play);
// Called by the waits whenever the engine is silent, to serve the GUI channel
// meanwhile; it returns whether it still wants the GUI's input, and the wait
// then wakes for that input as well. None is installed by default.
using UciWaitWatcher = bool (*)();
void uci_set_wait_watcher(UciWaitWatcher watcher);
void uci_reset_search(Uci* uci);
// The bookkeeping of a "go" just sent for the position in uci->position: the
// search fields start afresh (the root's moves are counted when first asked
// for), the "go" is counted, and the search's "info" and "bestmove" are
// wanted from now on.
void uci_begin_search(Uci* uci);
// The number of legal moves of uci->position, the search's root.
int uci_root_move_total(Uci* uci);
void uci_ask_ready(Uci* uci);
void uci_wait_ready(Uci* uci);
// Abandons the search: "stop", and its "info" and "bestmove" are no longer wanted.
void uci_stop(Uci* uci);
void uci_stop_wait(Uci* uci);
// "Move now": "stop" while the search stays wanted, so the "bestmove" it
// brings is the search's answer.
void uci_move_now(Uci* uci);
// "ucinewgame", only for UCI version 2 or more.
void uci_new_game(Uci* uci);
bool uci_has_option(const Uci* uci, const char* name);
// Sends "setoption name %s value %s" for an announced option (name ignoring
// case) whose value changes; nothing for unknown names or unchanged values.
void uci_set_option(Uci* uci, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// uci_set_option for a value that is already text (no formatting).
void uci_set_option_text(Uci* uci, const char* name, const char* value);
// The announced option of that name (ignoring case), or null.
UciOption* uci_find_option(Uci* uci, const char* name);
// True when the engine may be sent this value for the option: a spin takes an
// integer within its bounds, a check "true" or "false", a combo one of its
// choices as the engine spells it, a button no value (empty), a string or an
// option of unknown type anything.
bool uci_option_accepts(const UciOption* option, const char* value);
// The combo choice at index (from 0) into text; false past the last one.
bool uci_option_choice(const UciOption* option, int index, char* text, int size);
// What the option takes, in words for a warning ("an integer from 1 to 1024").
void uci_option_describe(const UciOption* option, char* text, int size);
// Sets the option as uci_set_option does (a button is pressed, without a
// value), at once while no search is outstanding, else when uci_flush_options
// runs; a later request for the same option replaces one still waiting.
void uci_request_option(Uci* uci, UciOption* option, const char* value);
// Sends the option values held back during a search.
void uci_flush_options(Uci* uci);
// Reads one engine line into the record; returns EVENT_ flags (0 for none).
// An "info" line of the current search is handed over in *info, when given.
int uci_dispatch(Uci* uci, const char* line, UciInfo* info = nullptr);
// Closes the engine link and releases the record's texts.
void engine_shutdown(Uci* uci);
// Releases the option list's texts and empties it.
void uci_clear_options(Uci* uci);

// The mate-score coding: mate in n (n > 0) is mate_score + 1 - 2n, being
// mated in n (n < 0) is -mate_score - 2n, and 0 stays 0; held inside
// -INT_MAX .. INT_MAX whatever the numbers.
int uci_mate_score(int n, int mate_score);

// The game filters of make-book: which games of a database are counted, read
// from their tags while the PGN reader reads them (each tag once, through the
// reader's tag hook), and, under -player, which side's moves of a kept game.
// A game is judged before any of its moves is replayed; a dropped game is
// charged to the first filter it fails, in the order of MakeFilterKind.
#pragma once

#include <cstdint>

enum MakeFilterKind {
    FILTER_MIN_RATING,
    FILTER_MIN_TC,
    FILTER_AFTER,
    FILTER_BEFORE,
    FILTER_PLAYER,
    FILTER_NB
};

// The most -player names of one run.
constexpr int FILTER_PLAYER_MAX = 64;

// The filters of one run, set from the command line and read-only while the
// games are read.
struct MakeFilters {
    bool on[FILTER_NB];
    int min_rating;
    int64_t min_seconds; // of a game's expected length
    int after;           // dates as YYYYMMDD
    int before;
    // The names, as given: compared ignoring ASCII letter case and the
    // blanks around them.
    const char* players[FILTER_PLAYER_MAX];
    int player_nb;
    // The sides (FILTER_SIDE_ bits) whose moves the book keeps: -only-white
    // and -only-black, which a -player game must also meet.
    int sides;
};

constexpr int FILTER_SIDE_WHITE = 1;
constexpr int FILTER_SIDE_BLACK = 2;
constexpr int FILTER_SIDES_BOTH = FILTER_SIDE_WHITE | FILTER_SIDE_BLACK;

// A date tag: year, month, day, -1 for a part that is not known.
struct TagDate {
    bool given;
    int parts[3];
};

// What the tags of one game tell the filters that are on, gathered by
// filter_tag as the reader reads them.
struct GameTags {
    const MakeFilters* filters;
    int white_elo; // -1 when missing or no whole number
    int black_elo;
    int64_t seconds; // expected length; -1 missing or unreadable; INT64_MAX no clock
    TagDate utc_date;
    TagDate date;
    int player_sides; // FILTER_SIDE_ bits of the sides a -player name played
};

// The verdict on one game.
struct FilterVerdict {
    int dropped_by; // the MakeFilterKind that drops it, -1 when it is kept
    int sides;      // FILTER_SIDE_ bits of the sides whose moves are counted
};

// No filter on, both sides kept.
void filter_init(MakeFilters* filters);
// Whether any filter is on, so that tags are looked at.
bool filter_any(const MakeFilters* filters);
// Reads a date option "YYYY.MM.DD" into YYYYMMDD; false for any other text.
bool filter_parse_date(const char* text, int* date);
// The expected length in seconds of a TimeControl value: the sum over its
// stages (separated by ':') of seconds + 40 x increment, where a stage is
// "S", "S+I", "M/S", "M/S+I" or "*S" (sand clock); INT64_MAX for "-" (no
// clock), -1 for anything else ("?", empty, bad).
int64_t filter_time_control_seconds(const char* value, int len);
// Whether a tag value is the name, ignoring ASCII letter case and blanks
// around either.
bool filter_name_matches(const char* value, int len, const char* name);

// Clears the game's tags before the reader reads the next game's.
void filter_game_begin(GameTags* tags, const MakeFilters* filters);
// The reader's tag hook: its context is a GameTags.
void filter_tag(void* context, const char* name, int name_len, const char* value, int value_len);
// Judges the game from its tags once they are read.
FilterVerdict filter_judge(const GameTags* tags);

// The option that names the filter, for the summary ("-min-rating").
const char* filter_option_name(int kind);

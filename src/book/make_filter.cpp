#include "book/make_filter.h"

#include <cstring>

// Numbers of tags and options are read up to this value and held there: far
// above any rating or clock, far below an overflow when added up.
constexpr int64_t FILTER_NUMBER_CAP = int64_t(1) << 40;
// A game's expected length counts each increment this many times: the moves
// of a usual game, as the large servers reckon it to class their games.
constexpr int FILTER_INCREMENT_MOVES = 40;

static const char* const FILTER_OPTION_NAMES[FILTER_NB] = {"-min-rating", "-min-tc", "-after",
                                                           "-before", "-player"};

const char* filter_option_name(int kind) {
    return FILTER_OPTION_NAMES[kind];
}

void filter_init(MakeFilters* filters) {
    *filters = {};
    filters->sides = FILTER_SIDES_BOTH;
}

bool filter_any(const MakeFilters* filters) {
    for (bool on : filters->on) {
        if (on) return true;
    }
    return false;
}

static bool filter_is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the digits at text[*at..len) into *number (held at the cap); false
// when there is none.
static bool filter_read_number(const char* text, int len, int* at, int64_t* number) {
    int start = *at;
    int64_t value = 0;
    while (*at < len && filter_is_digit(text[*at])) {
        value = value * 10 + (text[*at] - '0');
        if (value > FILTER_NUMBER_CAP) value = FILTER_NUMBER_CAP;
        ++*at;
    }
    *number = value;
    return *at > start;
}

// A rating: a whole number and nothing else; -1 for "?", "-" or any other text.
static int filter_rating(const char* value, int len) {
    int at = 0;
    int64_t number;
    if (!filter_read_number(value, len, &at, &number) || at != len) return -1;
    return number > INT32_MAX ? INT32_MAX : int(number);
}

// One stage of a TimeControl value, text[0..len): its seconds plus the
// increment's share, or -1.
static int64_t filter_stage_seconds(const char* text, int len) {
    int at = 0;
    int64_t number;
    if (len > 0 && text[0] == '*') {
        at = 1;
        if (!filter_read_number(text, len, &at, &number) || at != len) return -1;
        return number;
    }
    if (!filter_read_number(text, len, &at, &number)) return -1;
    if (at < len && text[at] == '/') { // moves/seconds: the moves do not count
        at++;
        if (!filter_read_number(text, len, &at, &number)) return -1;
    }
    int64_t seconds = number;
    if (at < len && text[at] == '+') {
        at++;
        if (!filter_read_number(text, len, &at, &number)) return -1;
        seconds += FILTER_INCREMENT_MOVES * number;
    }
    return at == len ? seconds : -1;
}

int64_t filter_time_control_seconds(const char* value, int len) {
    if (len == 1 && value[0] == '-') return INT64_MAX;
    int64_t total = 0;
    int start = 0;
    for (int at = 0; at <= len; at++) {
        if (at < len && value[at] != ':') continue;
        int64_t stage = filter_stage_seconds(value + start, at - start);
        if (stage < 0) return -1;
        total += stage;
        start = at + 1;
    }
    return total;
}

// Reads a PGN date "YYYY.MM.DD" into its parts, a part of question marks as
// -1; a text of another shape has no known part.
static void filter_read_date_parts(const char* value, int len, int parts[3]) {
    static const int widths[3] = {4, 2, 2};
    parts[0] = parts[1] = parts[2] = -1;
    if (len != 10 || value[4] != '.' || value[7] != '.') return;
    int read[3];
    const char* at = value;
    for (int part = 0; part < 3; part++) {
        int digits = 0, unknown = 0, number = 0;
        for (int i = 0; i < widths[part]; i++) {
            if (filter_is_digit(at[i])) {
                digits++;
                number = number * 10 + (at[i] - '0');
            } else if (at[i] == '?') {
                unknown++;
            }
        }
        if (digits == widths[part]) {
            read[part] = number;
        } else if (unknown == widths[part]) {
            read[part] = -1;
        } else {
            return;
        }
        at += widths[part] + 1;
    }
    memcpy(parts, read, sizeof read);
}

bool filter_parse_date(const char* text, int* date) {
    int parts[3];
    int len = int(strlen(text));
    filter_read_date_parts(text, len, parts);
    if (parts[0] < 0 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31)
        return false;
    *date = parts[0] * 10000 + parts[1] * 100 + parts[2];
    return true;
}

// Notes a date tag of the game.
static void filter_read_date(const char* value, int len, TagDate* date) {
    date->given = true;
    filter_read_date_parts(value, len, date->parts);
}

static bool filter_is_blank(char c) {
    return c == ' ' || c == '\t';
}

static char filter_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Narrows text[*start..*end) to what lies between its blanks.
static void filter_trim(const char* text, int* start, int* end) {
    while (*start < *end && filter_is_blank(text[*start])) ++*start;
    while (*end > *start && filter_is_blank(text[*end - 1])) --*end;
}

bool filter_name_matches(const char* value, int len, const char* name) {
    int value_start = 0, value_end = len;
    int name_start = 0, name_end = int(strlen(name));
    filter_trim(value, &value_start, &value_end);
    filter_trim(name, &name_start, &name_end);
    if (value_end - value_start != name_end - name_start) return false;
    for (int i = 0; i < value_end - value_start; i++) {
        if (filter_lower(value[value_start + i]) != filter_lower(name[name_start + i]))
            return false;
    }
    return true;
}

void filter_game_begin(GameTags* tags, const MakeFilters* filters) {
    tags->filters = filters;
    tags->white_elo = -1;
    tags->black_elo = -1;
    tags->seconds = -1;
    tags->utc_date.given = false;
    tags->date.given = false;
    tags->player_sides = 0;
}

// Whether the value is one of the -player names.
static bool filter_is_player(const MakeFilters* filters, const char* value, int len) {
    for (int i = 0; i < filters->player_nb; i++) {
        if (filter_name_matches(value, len, filters->players[i])) return true;
    }
    return false;
}

// Most tags concern no filter: the name's length alone passes them by.
void filter_tag(void* context, const char* name, int name_len, const char* value, int value_len) {
    GameTags* tags = static_cast<GameTags*>(context);
    const MakeFilters* filters = tags->filters;
    bool dates = filters->on[FILTER_AFTER] || filters->on[FILTER_BEFORE];
    switch (name_len) {
    case 4:
        if (dates && memcmp(name, "Date", 4) == 0) filter_read_date(value, value_len, &tags->date);
        break;
    case 5:
        if (!filters->on[FILTER_PLAYER]) break;
        if (memcmp(name, "White", 5) == 0 && filter_is_player(filters, value, value_len))
            tags->player_sides |= FILTER_SIDE_WHITE;
        if (memcmp(name, "Black", 5) == 0 && filter_is_player(filters, value, value_len))
            tags->player_sides |= FILTER_SIDE_BLACK;
        break;
    case 7:
        if (dates && memcmp(name, "UTCDate", 7) == 0)
            filter_read_date(value, value_len, &tags->utc_date);
        break;
    case 8:
        if (!filters->on[FILTER_MIN_RATING]) break;
        if (memcmp(name, "WhiteElo", 8) == 0) tags->white_elo = filter_rating(value, value_len);
        if (memcmp(name, "BlackElo", 8) == 0) tags->black_elo = filter_rating(value, value_len);
        break;
    case 11:
        if (filters->on[FILTER_MIN_TC] && memcmp(name, "TimeControl", 11) == 0)
            tags->seconds = filter_time_control_seconds(value, value_len);
        break;
    default: break;
    }
}

// Compares the game's date with the bound (YYYYMMDD) part by part: the sign
// of game - bound, or 2 when a part that decides is not known.
static int filter_date_compare(const int parts[3], int bound) {
    const int bound_parts[3] = {bound / 10000, bound / 100 % 100, bound % 100};
    for (int part = 0; part < 3; part++) {
        if (parts[part] < 0) return 2;
        if (parts[part] != bound_parts[part]) return parts[part] < bound_parts[part] ? -1 : 1;
    }
    return 0;
}

// Whether the game passes one filter.
static bool filter_passes(const GameTags* tags, int kind) {
    const MakeFilters* filters = tags->filters;
    const TagDate* date = tags->utc_date.given ? &tags->utc_date : &tags->date;
    switch (kind) {
    case FILTER_MIN_RATING:
        return tags->white_elo >= 0 && tags->black_elo >= 0 &&
               tags->white_elo >= filters->min_rating && tags->black_elo >= filters->min_rating;
    case FILTER_MIN_TC: return tags->seconds >= 0 && tags->seconds >= filters->min_seconds;
    case FILTER_AFTER: {
        int sign = date->given ? filter_date_compare(date->parts, filters->after) : 2;
        return sign == 0 || sign == 1;
    }
    case FILTER_BEFORE: {
        int sign = date->given ? filter_date_compare(date->parts, filters->before) : 2;
        return sign == 0 || sign == -1;
    }
    case FILTER_PLAYER: return (tags->player_sides & filters->sides) != 0;
    default: return true;
    }
}

FilterVerdict filter_judge(const GameTags* tags) {
    const MakeFilters* filters = tags->filters;
    for (int kind = 0; kind < FILTER_NB; kind++) {
        if (filters->on[kind] && !filter_passes(tags, kind)) return {kind, 0};
    }
    int sides =
        filters->on[FILTER_PLAYER] ? tags->player_sides & filters->sides : FILTER_SIDES_BOTH;
    return {-1, sides};
}

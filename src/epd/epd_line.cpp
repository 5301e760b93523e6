#include "epd/epd_line.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chess/fen.h"
#include "chess/movegen.h"
#include "foundation/util.h"
#include "notation/san.h"

constexpr int EPD_SAN_SIZE = 256;
constexpr int EPD_POINTS_DIGITS_MAX = 9; // points fit an int, and their sums a 64-bit total
constexpr int EPD_PROBLEM_SIZE = EPD_SAN_SIZE + 64;

static bool epd_is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Removes the blanks at both ends of text, in place.
static void epd_trim(char* text) {
    size_t start = 0;
    while (epd_is_blank(text[start])) start++;
    size_t end = strlen(text);
    while (end > start && epd_is_blank(text[end - 1])) end--;
    memmove(text, text + start, end - start);
    text[end - start] = '\0';
}

// Removes the blanks around text and then one pair of double quotes around it.
static void epd_unquote(char* text) {
    epd_trim(text);
    size_t length = strlen(text);
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        memmove(text, text + 1, length - 2);
        text[length - 2] = '\0';
    }
}

static bool epd_is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The text after the FEN's first four fields (board, side, castling, en
// passant), where the operations begin.
static const char* epd_operations(const char* line) {
    const char* c = line;
    for (int field = 0; field < 4; field++) {
        while (epd_is_blank(*c)) c++;
        while (*c != '\0' && *c != ';' && !epd_is_blank(*c)) c++;
    }
    return c;
}

// The end of the value starting at c: the first ";" outside a quoted text, or
// the end of the line.
static const char* epd_value_end(const char* c) {
    bool quoted = false;
    for (; *c != '\0'; c++) {
        if (*c == '"') quoted = !quoted;
        if (*c == ';' && !quoted) break;
    }
    return c;
}

bool epd_get_op(const char* line, const char* name, char* value, int size) {
    size_t name_length = strlen(name);
    const char* c = epd_operations(line);
    for (;;) {
        while (epd_is_blank(*c) || *c == ';') c++;
        if (*c == '\0') return false;
        const char* opcode = c;
        while (*c != '\0' && *c != ';' && !epd_is_blank(*c)) c++;
        size_t opcode_length = size_t(c - opcode);
        // Not an opcode: a move counter, say, after the FEN's four fields.
        if (!epd_is_letter(opcode[0])) continue;
        if (epd_is_blank(*c)) c++; // the one blank between opcode and value
        const char* start = c;
        c = epd_value_end(c);
        if (opcode_length != name_length || strncmp(opcode, name, name_length) != 0) continue;

        size_t length = size_t(c - start);
        if (size < 0 || size_t(size) < length + 1) my_fatal_error("epd_get_op(): size < len+1\n");
        memcpy(value, start, length);
        value[length] = '\0';
        return true;
    }
}

// Copies length bytes of text into entry (capacity size) without its check
// and mate marks and glyphs ("Qd1+" and "Qd1!" are Qd1); false when nothing
// is left of it, or when it is a numeric glyph ("$1").
static bool epd_entry_text(const char* text, size_t length, char* entry, int size) {
    while (length > 0 && strchr("+#!?", text[length - 1]) != nullptr) length--;
    if (length == 0 || text[0] == '$') return false;
    if (length > size_t(size - 1)) length = size_t(size - 1);
    memcpy(entry, text, length);
    entry[length] = '\0';
    return true;
}

// Copies the next entry of the list from *cursor into entry (capacity size)
// without its marks ("Qd1+" and "Qd1 +" are both Qd1; words of marks alone
// are skipped); false after the last entry.
static bool epd_next_entry(const char** cursor, char* entry, int size) {
    for (;;) {
        const char* c = *cursor;
        while (epd_is_blank(*c)) c++;
        if (*c == '\0') {
            *cursor = c;
            return false;
        }
        const char* start = c;
        while (*c != '\0' && !epd_is_blank(*c)) c++;
        *cursor = c;
        if (epd_entry_text(start, size_t(c - start), entry, size)) return true;
    }
}

// The move the entry names on the board; NoMove when it names no legal move.
static Move epd_entry_move(const char* entry, const Board* board) {
    Move move = move_from_text(entry, board);
    if (move == NoMove || !move_legal_on(move, board)) return NoMove;
    return move;
}

bool epd_move_listed(const Board* board, Move move, const char* list) {
    if (move == NoMove) return false;
    char entry[EPD_SAN_SIZE];
    const char* cursor = list;
    while (epd_next_entry(&cursor, entry, EPD_SAN_SIZE)) {
        if (epd_entry_move(entry, board) == move) return true;
    }
    return false;
}

bool epd_list_bad_entry(const Board* board, const char* list, char* entry, int size) {
    const char* cursor = list;
    while (epd_next_entry(&cursor, entry, size)) {
        if (epd_entry_move(entry, board) == NoMove) return true;
    }
    return false;
}

// True when move is a legal move of the board. A search that reported no pv
// at all gives NoMove: it found nothing, so it solves nothing; the log shows
// the position and the move.
static bool epd_move_found(const Board* board, Move move) {
    if (move_legal_on(move, board)) return true;
    board_log_diagram(board);
    move_log(move, board);
    return false;
}

bool epd_move_solves(const Board* board, const char* am, Move move, const char* bm) {
    if (!epd_move_found(board, move)) return false;
    if (!my_str_empty(bm)) return epd_move_listed(board, move, bm);
    if (my_str_empty(am)) return false;
    return !epd_move_listed(board, move, am);
}

// Reads a whole number of points (digits alone); false for any other text.
static bool epd_read_number(const char* text, size_t length, int* number) {
    if (length == 0 || length > size_t(EPD_POINTS_DIGITS_MAX)) return false;
    int value = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    *number = value;
    return true;
}

// Adds the entry's points for the move it names; an entry that names no
// legal move is described in problem (the first one only) and gets none.
static void epd_add_points(EpdPoints* points, const Board* board, const char* op, const char* entry,
                           int number, char* problem, int size) {
    Move move = epd_entry_move(entry, board);
    if (move == NoMove) {
        if (problem[0] == '\0')
            snprintf(problem, size, "%s entry \"%s\" is not a legal move", op, entry);
        return;
    }
    if (points->count == EPD_POINTS_MAX) return;
    points->move[points->count] = move;
    points->points[points->count] = number;
    points->count++;
    if (number > points->max) points->max = number;
}

static void epd_points_clear(EpdPoints* points) {
    points->count = 0;
    points->max = 0;
}

// The comment form, "MOVE=POINTS, MOVE=POINTS, ..." (the last "=" of an entry
// splits it, as a promotion has one of its own); false, with no points, for
// a comment of any other form.
static bool epd_points_from_comment(char* text, const Board* board, EpdPoints* points,
                                    char* problem, int size) {
    epd_unquote(text);
    if (text[0] == '\0') return false;
    // Every entry must have the form before any is taken.
    for (const char* start = text;;) {
        const char* end = strchr(start, ',');
        if (end == nullptr) end = start + strlen(start);
        const char* equal = start;
        for (const char* c = start; c < end; c++) {
            if (*c == '=') equal = c;
        }
        // An entry without "=" (an empty one too) is not of the form.
        if (equal == start) return false;
        const char* number = equal + 1;
        while (number < end && epd_is_blank(*number)) number++;
        size_t number_length = size_t(end - number);
        while (number_length > 0 && epd_is_blank(number[number_length - 1])) number_length--;
        int value = 0;
        if (!epd_read_number(number, number_length, &value)) return false;
        char entry[EPD_SAN_SIZE];
        const char* move = start;
        while (move < equal && epd_is_blank(*move)) move++;
        size_t move_length = size_t(equal - move);
        while (move_length > 0 && epd_is_blank(move[move_length - 1])) move_length--;
        if (!epd_entry_text(move, move_length, entry, EPD_SAN_SIZE)) return false;
        epd_add_points(points, board, "c0", entry, value, problem, size);
        if (*end == '\0') return true;
        start = end + 1;
    }
}

// The pair form: c8 "10 3 2" gives the points of the moves of c9 "f4f5 e4e5
// d4f2" in turn; false, with no points, when c8 holds anything but numbers.
static bool epd_points_from_pairs(char* numbers, char* moves, const Board* board, EpdPoints* points,
                                  char* problem, int size) {
    epd_unquote(numbers);
    epd_unquote(moves);
    int number_nb = 0;
    for (const char* c = numbers;;) {
        while (epd_is_blank(*c)) c++;
        if (*c == '\0') break;
        const char* start = c;
        while (*c != '\0' && !epd_is_blank(*c)) c++;
        int value = 0;
        if (!epd_read_number(start, size_t(c - start), &value)) return false;
        number_nb++;
    }
    int move_nb = 0;
    char entry[EPD_SAN_SIZE];
    for (const char* cursor = moves; epd_next_entry(&cursor, entry, EPD_SAN_SIZE);) move_nb++;
    if (number_nb == 0) return false;
    if (number_nb != move_nb) {
        snprintf(problem, size, "c8 gives %d points for %d moves of c9 (no points used)", number_nb,
                 move_nb);
        return false;
    }
    const char* number = numbers;
    for (const char* cursor = moves; epd_next_entry(&cursor, entry, EPD_SAN_SIZE);) {
        while (epd_is_blank(*number)) number++;
        const char* start = number;
        while (*number != '\0' && !epd_is_blank(*number)) number++;
        int value = 0;
        epd_read_number(start, size_t(number - start), &value);
        epd_add_points(points, board, "c9", entry, value, problem, size);
    }
    return true;
}

void epd_read_points(const char* line, const Board* board, EpdPoints* points, char* problem,
                     int size) {
    char* value = static_cast<char*>(my_malloc(EPD_LINE_SIZE));
    char* other = static_cast<char*>(my_malloc(EPD_LINE_SIZE));
    epd_points_clear(points);
    problem[0] = '\0';
    bool found = epd_get_op(line, "c0", value, EPD_LINE_SIZE) &&
                 epd_points_from_comment(value, board, points, problem, size);
    if (!found) {
        epd_points_clear(points);
        problem[0] = '\0';
        if (epd_get_op(line, "c8", value, EPD_LINE_SIZE) &&
            epd_get_op(line, "c9", other, EPD_LINE_SIZE) &&
            !epd_points_from_pairs(value, other, board, points, problem, size)) {
            epd_points_clear(points);
        }
    }
    free(other);
    free(value);
}

int epd_points_of(const EpdPoints* points, Move move) {
    for (int i = 0; i < points->count; i++) {
        if (points->move[i] == move) return points->points[i];
    }
    return 0;
}

bool epd_line_solved(const EpdLine* line, Move move) {
    if (!line->judged) return false;
    if (!my_str_empty(line->bm) || !my_str_empty(line->am)) {
        return epd_move_solves(&line->board, line->am, move, line->bm);
    }
    return epd_move_found(&line->board, move) && line->points.max > 0 &&
           epd_points_of(&line->points, move) == line->points.max;
}

// Reads an operation of the line, or the empty text when it is missing.
static void epd_read_op(const char* line, const char* name, char* value) {
    if (!epd_get_op(line, name, value, EPD_LINE_SIZE)) value[0] = '\0';
}

// A warning on a line of the suite, after what standard output holds so far.
static void epd_warn(const EpdFile* file, const EpdLine* line, const char* problem) {
    fflush(stdout);
    fprintf(stderr, "epd_test(): %s:%d: %s\n", file->path, line->number, problem);
}

// Reads the next line of the file that is not blank; false at the end.
static bool epd_next_text(EpdFile* file, EpdLine* line) {
    for (;;) {
        if (!my_file_read_line(file->file, line->text, EPD_LINE_SIZE)) return false;
        file->line_nb++;
        line->number = file->line_nb;
        // A line that fills the buffer went on past it: its rest would be read
        // as a line of its own.
        if (strlen(line->text) >= size_t(EPD_LINE_SIZE - 1)) {
            my_fatal_error("epd_test(): %s:%d: line longer than %d characters\n", file->path,
                           line->number, EPD_LINE_SIZE - 2);
        }
        const char* c = line->text;
        while (epd_is_blank(*c)) c++;
        if (*c != '\0') return true;
    }
}

bool epd_read_line(EpdFile* file, EpdLine* line, bool warn) {
    if (!epd_next_text(file, line)) return false;
    int fail_pos = 0;
    if (!board_read_fen(&line->board, line->text, &fail_pos)) {
        my_fatal_error("epd_test(): %s:%d: bad FEN at column %d\n", file->path, line->number,
                       fail_pos + 1);
    }
    epd_read_op(line->text, "am", line->am);
    epd_read_op(line->text, "bm", line->bm);
    epd_read_op(line->text, "id", line->id);
    epd_trim(line->id);

    char problem[EPD_PROBLEM_SIZE];
    epd_read_points(line->text, &line->board, &line->points, problem, EPD_PROBLEM_SIZE);
    if (warn && problem[0] != '\0') epd_warn(file, line, problem);

    // The list the position is judged by: "bm" when the line has one (then
    // "am" is not read at all), otherwise "am", otherwise the points alone.
    bool best = !my_str_empty(line->bm);
    const char* list = best ? line->bm : line->am;
    if (my_str_empty(list) && line->points.count == 0) {
        my_fatal_error("epd_test(): %s:%d: no am or bm field in EPD\n", file->path, line->number);
    }
    // A list that names something other than a move cannot be judged: the
    // position is not solved, and not searched.
    char entry[EPD_SAN_SIZE];
    line->judged = !epd_list_bad_entry(&line->board, list, entry, EPD_SAN_SIZE);
    if (!line->judged && warn) {
        snprintf(problem, sizeof problem, "%s entry \"%s\" is not a legal move", best ? "bm" : "am",
                 entry);
        epd_warn(file, line, problem);
    }
    return true;
}

// Utilities: the fatal-error routine and the installed quit routine, the log file, memory that ends
// the program when it runs out, owned heap texts, line reading, the stopwatch and random numbers.
// Every other module builds on these; nothing here knows chess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Timer {
    double start;   // clock reading when last started; 0 when stopped
    double elapsed; // seconds accumulated by my_timer_end
    bool running;
};

void my_startup();
void my_seed_random();
int my_random_below(int n);
int64_t my_parse_int64(const char* text);
// The leading integer as atoi reads it, held to the int range instead of
// overflowing: 0 when there is no number.
int my_parse_int(const char* text);

// The numbers a setting takes: whole numbers or any finite decimal number,
// from min to max (whole numbers fit in an int).
struct NumberRange {
    bool whole;
    double min;
    double max;
};
// Reads the whole text as a number of the range: no blank, sign or digit
// missing, nothing after it. False when it is none or lies outside.
bool my_number_in_range(const char* text, const NumberRange* range, double* value);
// What the range takes, for a message: "a whole number from 1 to 256", "a
// number of at least 0".
void my_range_describe(const NumberRange* range, char* text, int size);

// The routine through which the program ends, orderly (status 0) or after a
// fatal error (status 1): the program entry installs its own at start-up
// (stopping the engine), tests install theirs. It does not return.
using QuitRoutine = void (*)(int status);
void my_set_quit(QuitRoutine routine);
// The routine installed now (null for none), for a mode that adds its own
// steps to the end and then hands over to it.
QuitRoutine my_quit_routine();
// Ends the program through the installed quit routine with the exit status.
[[noreturn]] void my_quit(int status);
// A routine that shows a fatal error's message to the user as well (the GUI,
// once its channel is open); it gets the formatted message. None by default.
// The message may have a second line, on what the user can do.
using FatalNotice = void (*)(const char* message);
void my_set_fatal_notice(FatalNotice notice);

void my_log_start(const char* file_name);
// True when the log is being written: work done only for a log record can be skipped.
bool my_log_active();
void my_log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void my_fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The fatal message as a person reads it: the failing operations' names
// ("engine_poll(): ") dropped from its start, its lines joined by a blank,
// on one line that fits the buffer.
void my_message_for_user(const char* message, char* text, int size);

// Reads the next line without its CR and LF characters; false only at end of file.
bool my_file_read_line(FILE* file, char* buffer, int size);

bool my_str_empty(const char* text);
bool my_str_equal(const char* a, const char* b);
bool my_str_equal_nocase(const char* a, const char* b);
// The number of single-character edits (insert, delete, replace) that turn one
// text into the other, ignoring case; names longer than 255 characters count
// as far from every other name.
int my_str_distance_nocase(const char* a, const char* b);
char* my_str_copy(const char* text);
void my_str_assign(char** slot, const char* text);
void my_str_clear(char** slot);

void* my_malloc(size_t size);
// count zeroed elements of size bytes each: large blocks come zeroed from
// the system, without a pass to clear them.
void* my_calloc(size_t count, size_t size);
void* my_realloc(void* block, size_t size);

double my_clock_seconds();
void my_timer_clear(Timer* timer);
void my_timer_begin(Timer* timer);
void my_timer_end(Timer* timer);
double my_timer_read(const Timer* timer);

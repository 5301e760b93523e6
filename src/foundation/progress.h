// The progress bar of the long-running tools (make-book, epd-test): one line on
// standard error, redrawn in place, showing how far the input has been read,
// the rate and the time left. It is drawn only when standard error is a
// terminal; otherwise every call does nothing and nothing is written.
#pragma once

#include <cstdint>

constexpr int PROGRESS_LINE_SIZE = 160; // one drawn line, well above what is written

struct Progress {
    bool active;       // standard error is a terminal: the bar is drawn at all
    bool visible;      // the bar is on the screen now
    const char* unit;  // what is counted, singular ("game", "position")
    int64_t total;     // size of the input in the units of done; 0 or less: not known
    int64_t done;      // how much of the input has been read
    int64_t count;     // units counted so far
    uint64_t start_ms; // when the run began
    uint64_t drawn_ms; // when the bar was last drawn, 0 before the first draw
};

void progress_begin(Progress* progress, const char* unit, int64_t total);
// True when progress_update would draw now: a cheap test for callers whose
// figures cost something to read.
bool progress_due(const Progress* progress);
// Takes the figures and redraws the bar: at once the first time, then at most a
// few times a second.
void progress_update(Progress* progress, int64_t done, int64_t count);
// Erases the bar, so that other output to the terminal starts on a clean line;
// a later update draws it again.
void progress_hide(Progress* progress);
// Erases the bar for good; a bar begun must be ended before its record goes.
void progress_end(Progress* progress);
// Erases whichever bar is on the screen (the fatal-error routine's first step).
void progress_hide_any();
// The bar's text for the figures at now_ms (no control characters).
void progress_format(const Progress* progress, uint64_t now_ms, char* text, int size);

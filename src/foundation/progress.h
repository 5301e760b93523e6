// The progress bar of the long-running tools (make-book, epd-test): one line on
// standard error, redrawn in place, showing how far the input has been read,
// the rate and the time left (for an input of unknown size, such as standard
// input, the bytes read instead). It is drawn only when standard error is a
// terminal; otherwise every call does nothing and nothing is written. It stays
// on the screen for the whole run: a tool printing a line hides it, prints,
// and the next update draws it again at once below the line.
#pragma once

#include <cstdint>

constexpr int PROGRESS_LINE_SIZE = 160; // one drawn line, well above what is written

struct Progress {
    bool active;       // standard error is a terminal: the bar is drawn at all
    bool visible;      // the bar is on the screen now
    const char* unit;  // what is counted, singular ("game", "position")
    bool bytes;        // done counts bytes, shown ("12.5 MB read") when total is not known
    int64_t total;     // size of the input in the units of done; 0 or less: not known
    int64_t done;      // how much of the input has been read
    int64_t count;     // units counted so far
    uint64_t start_ms; // when the run began
    uint64_t drawn_ms; // when the bar was last drawn, 0 before the first draw
};

void progress_begin(Progress* progress, const char* unit, int64_t total);
// The same for an input measured in bytes: total is its size, or 0 or less
// when it is not known.
void progress_begin_bytes(Progress* progress, const char* unit, int64_t total);
// True when progress_update would draw now: a cheap test for callers whose
// figures cost something to read.
bool progress_due(const Progress* progress);
// Takes the figures and redraws the bar: at once the first time and after the
// bar was hidden, otherwise at most a few times a second.
void progress_update(Progress* progress, int64_t done, int64_t count);
// Erases the bar, so that other output to the terminal starts on a clean line;
// the next update draws it again at once.
void progress_hide(Progress* progress);
// Erases the bar for good; a bar begun must be ended before its record goes.
void progress_end(Progress* progress);
// Erases whichever bar is on the screen (the fatal-error routine's first step).
void progress_hide_any();
// The bar's text for the figures at now_ms (no control characters).
void progress_format(const Progress* progress, uint64_t now_ms, char* text, int size);

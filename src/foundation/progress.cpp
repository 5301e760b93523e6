#include "foundation/progress.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/platform.h"

// A terminal redrawn more often than this only flickers; the figures on it
// cannot be read faster anyway, and every draw is a write to the terminal.
constexpr uint64_t PROGRESS_REDRAW_MS = 250;
constexpr int PROGRESS_BAR_CELLS = 20;
// Back to the start of the line and clear it to its end (ANSI, every terminal).
constexpr const char* PROGRESS_ERASE = "\r\033[K";

// The bar now on the screen, if any, so that a fatal error can clear the line
// before its message.
static Progress* progress_on_screen = nullptr;

void progress_begin(Progress* progress, const char* unit, int64_t total) {
    progress->active = platform_is_terminal(PLATFORM_STDERR);
    progress->visible = false;
    progress->unit = unit;
    progress->bytes = false;
    progress->total = total;
    progress->done = 0;
    progress->count = 0;
    progress->start_ms = platform_clock_ms();
    progress->drawn_ms = 0;
}

void progress_begin_bytes(Progress* progress, const char* unit, int64_t total) {
    progress_begin(progress, unit, total);
    progress->bytes = true;
}

bool progress_due(const Progress* progress) {
    if (!progress->active) return false;
    // A bar that is not on the screen (not drawn yet, or hidden for a line)
    // is drawn at once, so that it is in sight for the whole run however
    // often lines come; one that is shown is redrawn once per interval.
    return !progress->visible || platform_clock_ms() - progress->drawn_ms >= PROGRESS_REDRAW_MS;
}

void progress_update(Progress* progress, int64_t done, int64_t count) {
    progress->done = done;
    progress->count = count;
    if (!progress_due(progress)) return;
    uint64_t now = platform_clock_ms();
    char text[PROGRESS_LINE_SIZE];
    progress_format(progress, now, text, sizeof text);
    // A line longer than the terminal would wrap, and the next erase would
    // clear only its last part: the bar is cut to the width, less one column
    // (a line that fills the last column moves some terminals' cursor on).
    int width = platform_terminal_width(PLATFORM_STDERR);
    if (width > 1 && size_t(width - 1) < strlen(text)) text[width - 1] = '\0';
    fprintf(stderr, "%s%s", PROGRESS_ERASE, text);
    fflush(stderr);
    progress->visible = true;
    progress->drawn_ms = now;
    progress_on_screen = progress;
}

void progress_hide(Progress* progress) {
    if (!progress->visible) return;
    fputs(PROGRESS_ERASE, stderr);
    fflush(stderr);
    progress->visible = false;
    if (progress_on_screen == progress) progress_on_screen = nullptr;
}

void progress_hide_any() {
    if (progress_on_screen != nullptr) progress_hide(progress_on_screen);
}

void progress_end(Progress* progress) {
    progress_hide(progress);
    progress->active = false;
}

// Seconds as "m:ss", or "h:mm:ss" from an hour on.
static void progress_format_time(double seconds, char* text, int size) {
    long total = long(seconds + 0.5);
    if (total >= 3600) {
        snprintf(text, size_t(size), "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        snprintf(text, size_t(size), "%ld:%02ld", total / 60, total % 60);
    }
}

// A count of bytes as "512 kB", "12.5 MB" or "3.25 GB" (powers of 1000).
static void progress_format_bytes(int64_t bytes, char* text, int size) {
    double value = double(bytes);
    if (value < 1e6) {
        snprintf(text, size_t(size), "%.0f kB", value / 1e3);
    } else if (value < 1e9) {
        snprintf(text, size_t(size), "%.1f MB", value / 1e6);
    } else {
        snprintf(text, size_t(size), "%.2f GB", value / 1e9);
    }
}

// Appends to text, keeping within size.
__attribute__((format(printf, 3, 4))) static void progress_append(char* text, int size,
                                                                  const char* format, ...) {
    size_t used = strlen(text);
    if (used + 1 >= size_t(size)) return;
    va_list args;
    va_start(args, format);
    vsnprintf(text + used, size_t(size) - used, format, args);
    va_end(args);
}

void progress_format(const Progress* progress, uint64_t now_ms, char* text, int size) {
    if (size <= 0) return;
    text[0] = '\0';
    double elapsed = double(now_ms - progress->start_ms) / 1000.0;
    bool known = progress->total > 0;
    double fraction = known ? double(progress->done) / double(progress->total) : 0.0;
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;

    if (known) {
        char bar[PROGRESS_BAR_CELLS + 1];
        int full = int(fraction * PROGRESS_BAR_CELLS);
        for (int i = 0; i < PROGRESS_BAR_CELLS; i++) bar[i] = i < full ? '#' : '.';
        bar[PROGRESS_BAR_CELLS] = '\0';
        progress_append(text, size, "[%s] %5.1f%%  ", bar, fraction * 100.0);
    } else if (progress->bytes) {
        char read[32];
        progress_format_bytes(progress->done, read, sizeof read);
        progress_append(text, size, "%s read  ", read);
    }
    progress_append(text, size, "%lld %s%s", (long long)progress->count, progress->unit,
                    progress->count == 1 ? "" : "s");
    // Rate and estimate need some time passed to mean anything.
    if (elapsed <= 0.0) return;
    double rate = double(progress->count) / elapsed;
    // Slow units (a position searched for seconds) need a decimal to say anything.
    progress_append(text, size, rate < 10.0 ? "  %.1f %ss/s" : "  %.0f %ss/s", rate,
                    progress->unit);
    if (known && fraction > 0.0) {
        char left[32];
        progress_format_time(elapsed * (1.0 - fraction) / fraction, left, sizeof left);
        progress_append(text, size, "  %s left", left);
    }
}

// The platform layer: everything the program asks of the operating system
// (clocks, sleeping, signals, the working directory, processes and pipes)
// lives behind these functions, so no other module calls POSIX directly.
#pragma once

#include <cstdint>

// Milliseconds of a monotonic clock; never goes backwards, never wraps.
uint64_t platform_clock_ms();
void platform_sleep_ms(int milliseconds);

// SIGINT and SIGTERM are ignored (the program ends only through "quit");
// SIGPIPE too, so writing to a peer that has gone is a failed write.
void platform_ignore_signals();

// The current working directory as a malloc'ed text, or null (errno set).
char* platform_current_dir();
// Changes the working directory; false (errno set) when it cannot.
bool platform_change_dir(const char* path);

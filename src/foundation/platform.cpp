#include "foundation/platform.h"

#include <csignal>
#include <ctime>
#include <unistd.h>

uint64_t platform_clock_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

void platform_sleep_ms(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec wait{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
        // interrupted by a signal: sleep the rest
    }
}

void platform_ignore_signals() {
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

char* platform_current_dir() { return getcwd(nullptr, 0); }

bool platform_change_dir(const char* path) { return chdir(path) == 0; }

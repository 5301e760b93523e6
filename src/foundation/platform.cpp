#include "foundation/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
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

// What the signal handler shares with the program. The handler reads these
// and writes only signal_pending and the wake-up pipe.
static PlatformSignalRoutine signal_routine = nullptr;
static volatile sig_atomic_t signal_pending = 0; // number of a signal not yet handled
static volatile sig_atomic_t signal_ending = 0;  // the routine runs: the next signal ends at once
static int signal_wake[2] = {-1, -1};            // written by the handler, polled by the waits
static char signal_temp_path[4096] = "";
// The process groups of the children still running (0: a free place): an end
// at once kills them, for they run in groups of their own that no signal to
// the program reaches.
constexpr int SIGNAL_GROUPS_MAX = 64;
static volatile sig_atomic_t signal_groups[SIGNAL_GROUPS_MAX] = {};

// Puts pid into the place that holds old_value: a child's group into a free
// place (old_value 0), or 0 into the place of a child that was reaped.
static void platform_group_note(int pid, int old_value) {
    for (volatile sig_atomic_t& group : signal_groups) {
        if (group == old_value) {
            group = pid;
            return;
        }
    }
}

static void platform_signal_caught(int number) {
    int saved = errno;
    if (signal_routine == nullptr || signal_ending != 0) {
        if (signal_temp_path[0] != '\0') unlink(signal_temp_path);
        for (volatile sig_atomic_t& group : signal_groups) {
            if (group > 0) kill(-pid_t(group), SIGKILL);
        }
        _exit(128 + number);
    }
    signal_pending = number;
    ssize_t written = write(signal_wake[1], "!", 1); // full pipe: a wake-up is already waiting
    (void)written;
    errno = saved;
}

// Empties the wake-up pipe (it never blocks).
static void platform_signal_drain() {
    char bytes[64];
    if (signal_wake[0] < 0) return;
    while (read(signal_wake[0], bytes, sizeof bytes) > 0) {
    }
}

void platform_catch_signals(bool interrupt, PlatformSignalRoutine routine) {
    signal_routine = routine;
    signal_pending = 0;
    signal_ending = 0;
    if (signal_wake[0] < 0 && pipe(signal_wake) == 0) {
        for (int fd : signal_wake) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    platform_signal_drain();
    struct sigaction action {};
    action.sa_handler = platform_signal_caught;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    if (!interrupt) action.sa_handler = SIG_IGN;
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void platform_signal_check() {
    if (signal_pending == 0 || signal_ending != 0 || signal_routine == nullptr) return;
    int number = signal_pending;
    signal_pending = 0;
    platform_signal_drain();
    signal_ending = 1;
    signal_routine(number);
}

void platform_signals_end_at_once() {
    signal_ending = 1;
}

void platform_temp_file(const char* path) {
    // The handler must never see half a name.
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &saved);
    if (path == nullptr || strlen(path) >= sizeof signal_temp_path) {
        signal_temp_path[0] = '\0';
    } else {
        strcpy(signal_temp_path, path);
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

char* platform_current_dir() {
    return getcwd(nullptr, 0);
}

bool platform_change_dir(const char* path) {
    return chdir(path) == 0;
}

bool platform_can_create(const char* path) {
    char* folder = strdup(path);
    if (folder == nullptr) return false;
    char* slash = strrchr(folder, '/');
    const char* name = slash == nullptr ? "." : folder;
    if (slash == folder)
        slash[1] = '\0'; // a file in "/"
    else if (slash != nullptr)
        *slash = '\0';
    struct stat info {};
    bool can = stat(name, &info) == 0;
    if (can && !S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        can = false;
    }
    if (can) can = access(name, W_OK | X_OK) == 0;
    int error = errno;
    free(folder);
    errno = error;
    return can;
}

bool platform_executable_file(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

bool platform_is_directory(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Closes both ends of each pipe given (a descriptor of -1 is none), keeping errno.
static void platform_close_pipes(int* first, int* second, int* third) {
    int saved = errno;
    int* all[3] = {first, second, third};
    for (int* ends : all) {
        if (ends == nullptr) continue;
        for (int i = 0; i < 2; i++) {
            if (ends[i] >= 0) close(ends[i]);
        }
    }
    errno = saved;
}

bool platform_process_start(const char* command_line, int* pid, int* to_child, int* from_child,
                            int* errors_from_child) {
    // Everything the child needs is made before fork: after it, the child
    // calls only async-signal-safe functions. A command line that is the
    // path of an executable file, blanks and all, is that file.
    bool direct = platform_executable_file(command_line);
    static const char shell_prefix[] = "exec ";
    size_t length = strlen(command_line);
    char* script = static_cast<char*>(malloc(sizeof shell_prefix + length));
    if (script == nullptr) return false;
    memcpy(script, shell_prefix, sizeof shell_prefix - 1);
    memcpy(script + sizeof shell_prefix - 1, command_line, length + 1);

    int request[2] = {-1, -1};
    int reply[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if (pipe(request) != 0 || pipe(reply) != 0 ||
        (errors_from_child != nullptr && pipe(errors) != 0)) {
        platform_close_pipes(request, reply, errors);
        free(script);
        return false;
    }
    // The program's own ends must not leak into the child (nor into a later one).
    fcntl(request[1], F_SETFD, FD_CLOEXEC);
    fcntl(reply[0], F_SETFD, FD_CLOEXEC);
    // Only the program's own end: the child reads its input as usual.
    fcntl(request[1], F_SETFL, fcntl(request[1], F_GETFL) | O_NONBLOCK);
    if (errors[0] >= 0) {
        fcntl(errors[0], F_SETFD, FD_CLOEXEC);
        fcntl(errors[0], F_SETFL, fcntl(errors[0], F_GETFL) | O_NONBLOCK);
    }

    pid_t child = fork();
    if (child < 0) {
        platform_close_pipes(request, reply, errors);
        free(script);
        return false;
    }
    if (child == 0) {
        // A group of its own: a Ctrl-C at the terminal reaches the program only.
        setpgid(0, 0);
        // The program ignores these; the engine gets the ordinary dispositions.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The reply pipe's write end goes to 1 and 2 before the request's read
        // end goes to 0, and neither source is closed until both are copied.
        // Each source is moved above 2 first, so that no dup2 overwrites one not yet copied.
        int in = request[0];
        int out = reply[1];
        int err = errors[1] >= 0 ? errors[1] : reply[1];
        if (in <= 2) in = fcntl(in, F_DUPFD, 3);
        if (out <= 2) out = fcntl(out, F_DUPFD, 3);
        if (err <= 2) err = fcntl(err, F_DUPFD, 3);
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        for (int fd = 3; fd < 1024; fd++) close(fd);
        if (direct) {
            execl(command_line, command_line, static_cast<char*>(nullptr));
            // A script without a "#!" line is the shell's to run, as a shell would.
            if (errno == ENOEXEC) execl("/bin/sh", "sh", command_line, static_cast<char*>(nullptr));
        } else {
            execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    // Also set here, so that a signal to the group cannot race the child's own call.
    setpgid(child, child);
    platform_group_note(int(child), 0);
    close(request[0]);
    close(reply[1]);
    if (errors[1] >= 0) close(errors[1]);
    free(script);
    *pid = int(child);
    *to_child = request[1];
    *from_child = reply[0];
    if (errors_from_child != nullptr) *errors_from_child = errors[0];
    return true;
}

const char* platform_signal_name(int number) {
    switch (number) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGXCPU: return "SIGXCPU";
    default: return "unknown signal";
    }
}

bool platform_process_ended(int pid, int wait_ms, char* how, int size) {
    uint64_t deadline = platform_clock_ms() + uint64_t(wait_ms > 0 ? wait_ms : 0);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid_t(pid), &status, WNOHANG);
        if (done == pid_t(pid)) break;
        if (done < 0 && errno != EINTR) {
            // Not our child any more (reaped elsewhere): it has ended, how is unknown.
            platform_group_note(0, pid);
            if (size > 0) snprintf(how, size_t(size), "has ended");
            return true;
        }
        if (platform_clock_ms() >= deadline) return false;
        platform_sleep_ms(2);
    }
    // Its group may still hold helpers it started, but the program no longer
    // knows the group: an end at once leaves it alone.
    platform_group_note(0, pid);
    if (size <= 0) return true;
    if (WIFEXITED(status)) {
        snprintf(how, size_t(size), "exited with status %d", WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        int number = WTERMSIG(status);
        snprintf(how, size_t(size), "was killed by signal %d (%s)", number,
                 platform_signal_name(number));
    } else {
        snprintf(how, size_t(size), "has ended");
    }
    return true;
}

void platform_process_terminate(int pid, bool forced) {
    if (pid <= 0) return;
    int number = forced ? SIGKILL : SIGTERM;
    // The whole group, so that helpers the engine started go too; the process
    // alone when it has already left the group.
    if (kill(-pid_t(pid), number) != 0) kill(pid_t(pid), number);
}

int platform_read(int fd, char* buffer, int size) {
    if (size <= 0) return -1;
    for (;;) {
        ssize_t count = read(fd, buffer, size_t(size));
        if (count >= 0) return int(count);
        if (errno != EINTR) return -1;
    }
}

int platform_read_waiting(int fd, char* buffer, int size) {
    if (size <= 0) return 0;
    for (;;) {
        ssize_t count = read(fd, buffer, size_t(size));
        if (count > 0) return int(count);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return -1;
    }
}

bool platform_write(int fd, const char* data, int size, int stall_ms) {
    while (size > 0) {
        ssize_t count = write(fd, data, size_t(size));
        if (count > 0) {
            data += count;
            size -= int(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // The pipe is full: sleep until the reader makes room, or give up.
        pollfd room = {fd, POLLOUT, 0};
        uint64_t deadline = platform_clock_ms() + uint64_t(stall_ms > 0 ? stall_ms : 0);
        for (;;) {
            int wait = -1;
            if (stall_ms >= 0) {
                uint64_t now = platform_clock_ms();
                if (now >= deadline) {
                    errno = ETIMEDOUT;
                    return false;
                }
                wait = int(deadline - now);
            }
            int result = poll(&room, 1, wait);
            if (result > 0) break;
            if (result < 0 && errno != EINTR) return false;
        }
    }
    return true;
}

void platform_close(int fd) {
    if (fd >= 0) close(fd);
}

int platform_wait_input(const int* fds, int count, int timeout_ms, bool* ready) {
    constexpr int WAIT_MAX = 8;
    pollfd set[WAIT_MAX + 1];
    if (count > WAIT_MAX) count = WAIT_MAX;
    for (int i = 0; i < count; i++) {
        set[i] = {fds[i], POLLIN, 0};
        if (ready != nullptr) ready[i] = false;
    }
    // The handler's wake-up pipe, last: a signal ends the wait.
    bool wake = signal_routine != nullptr && signal_ending == 0 && signal_wake[0] >= 0;
    if (wake) set[count] = {signal_wake[0], POLLIN, 0};
    uint64_t deadline = platform_clock_ms() + uint64_t(timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        platform_signal_check();
        if (wake && signal_ending != 0) return -1; // the routine returned
        int result = poll(set, nfds_t(count + (wake ? 1 : 0)), timeout_ms);
        if (result > 0 && !(wake && set[count].revents != 0)) break;
        if (result > 0) {
            platform_signal_check();
            platform_signal_drain();
            return -1;
        }
        if (result == 0 || errno != EINTR) return -1;
        if (timeout_ms > 0) {
            // Interrupted: wait the rest of the time.
            uint64_t now = platform_clock_ms();
            if (now >= deadline) return -1;
            timeout_ms = int(deadline - now);
        }
    }
    // POLLHUP and POLLERR count as input: the read that follows finds the end.
    int first = -1;
    for (int i = 0; i < count; i++) {
        bool input = (set[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (ready != nullptr) ready[i] = input;
        if (input && first < 0) first = i;
    }
    return first;
}

int64_t platform_file_size(FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return int64_t(info.st_size);
}

bool platform_read_at(FILE* file, void* buffer, size_t size, int64_t offset) {
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t count = pread(fileno(file), at, size, off_t(offset));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            if (count == 0) errno = 0;
            return false;
        }
        at += count;
        size -= size_t(count);
        offset += count;
    }
    return true;
}

bool platform_truncate(FILE* file, int64_t size) {
    for (;;) {
        if (ftruncate(fileno(file), off_t(size)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

int64_t platform_path_size(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return int64_t(info.st_size);
}

int platform_hold_file(const char* path) {
    // Without blocking: opening a FIFO for reading would wait for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool platform_is_terminal(int fd) {
    return isatty(fd) == 1;
}

int platform_terminal_width(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void platform_discard_typed_input(int fd) {
    tcflush(fd, TCIFLUSH);
}

// The mappings watched for a file cut short, each with what its end says;
// the fault handler reads them only. A slot is in use while its size is above
// 0; a mapping made when every slot is taken is not watched.
constexpr int PLATFORM_MAPS_WATCHED = 260;
struct PlatformWatchedMap {
    const unsigned char* data;
    int64_t size;
    char fault_message[512];
};
static PlatformWatchedMap watched_maps[PLATFORM_MAPS_WATCHED];

void platform_end_cut_short(const char* message) {
    ssize_t written = write(PLATFORM_STDERR, message, strlen(message));
    (void)written;
    if (signal_temp_path[0] != '\0') unlink(signal_temp_path);
    _exit(1);
}

static void platform_map_fault(int number, siginfo_t* info, void*) {
    const unsigned char* at = static_cast<const unsigned char*>(info->si_addr);
    for (const PlatformWatchedMap& map : watched_maps) {
        if (map.size <= 0 || at < map.data || at >= map.data + map.size) continue;
        platform_end_cut_short(map.fault_message);
    }
    // Any other bus error is the crash it is.
    signal(number, SIG_DFL);
    raise(number);
}

// Adds the mapping to those watched, when a slot is free.
static void platform_watch_map(const unsigned char* data, int64_t size, const char* fault_message) {
    struct sigaction action {};
    action.sa_sigaction = platform_map_fault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGBUS, &action, nullptr);
    for (PlatformWatchedMap& map : watched_maps) {
        if (map.size > 0) continue;
        snprintf(map.fault_message, sizeof map.fault_message, "%s", fault_message);
        map.data = data;
        map.size = size;
        break;
    }
}

static void platform_unwatch_map(const void* data) {
    for (PlatformWatchedMap& map : watched_maps) {
        if (map.size > 0 && map.data == data) map.size = 0;
    }
}

const unsigned char* platform_map_file(FILE* file, int64_t size, const char* fault_message,
                                       bool populate) {
    // Populated at once, the pages are read in large runs, far faster than
    // one fault per page when the caller goes through them all (a check).
    int flags = MAP_SHARED | (populate ? MAP_POPULATE : 0);
    void* data = mmap(nullptr, size_t(size), PROT_READ, flags, fileno(file), 0);
    if (data == MAP_FAILED) return nullptr;
    platform_watch_map(static_cast<const unsigned char*>(data), size, fault_message);
    return static_cast<const unsigned char*>(data);
}

// Gives back to the system the whole pages that lie within size bytes from
// data; the pages only partly within are kept, for what shares them.
static void platform_drop_pages_within(const void* data, size_t size) {
    uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t begin = (uintptr_t(data) + page - 1) & ~(page - 1);
    uintptr_t end = (uintptr_t(data) + size) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void platform_release_mapped(const unsigned char* data, int64_t size) {
    platform_drop_pages_within(data, size_t(size));
}

int platform_map_for_writing(FILE* file, int64_t offset, int64_t size, const char* fault_message,
                             PlatformWrittenMap* map) {
    int fd = fileno(file);
    if (fallocate(fd, 0, off_t(offset), off_t(size)) != 0) {
        return errno == EOPNOTSUPP || errno == ENOSYS || errno == ENODEV ? 0 : -1;
    }
    int64_t page = int64_t(sysconf(_SC_PAGESIZE));
    int64_t base = offset / page * page;
    size_t length = size_t(offset + size - base);
    void* data = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(base));
    if (data == MAP_FAILED) {
        int error = errno;
        // Back to the bytes written, for the stream to go on after them.
        if (!platform_truncate(file, offset)) return -1;
        errno = error;
        return 0;
    }
    // The stream goes on after the room.
    if (fseeko(file, off_t(offset + size), SEEK_SET) != 0) {
        munmap(data, length);
        return -1;
    }
    map->base = data;
    map->length = length;
    map->bytes = static_cast<unsigned char*>(data) + (offset - base);
    platform_watch_map(static_cast<const unsigned char*>(data), int64_t(length), fault_message);
    return 1;
}

void platform_unmap_written(PlatformWrittenMap* map) {
    platform_unwatch_map(map->base);
    munmap(map->base, map->length);
    *map = {};
}

void platform_unmap_file(const unsigned char* data, int64_t size) {
    platform_unwatch_map(data);
    munmap(const_cast<unsigned char*>(data), size_t(size));
}

void* platform_map_zeroed(size_t size) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // No request for huge pages: where the system gives them only on request
    // it clears and gathers each one when first touched, which costs more
    // than the faults of small pages save; where it gives them unasked, the
    // mapping gets them anyway.
    if (data == MAP_FAILED) return nullptr;
    return data;
}

bool platform_populate_zeroed(void* data, size_t size) {
#ifdef MADV_POPULATE_WRITE
    uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t begin = uintptr_t(data) & ~(page - 1);
    uintptr_t end = (uintptr_t(data) + size + page - 1) & ~(page - 1);
    return end == begin ||
           madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
#else
    (void)data;
    (void)size;
    return false;
#endif
}

void platform_release_zeroed(void* data, size_t size) {
    platform_drop_pages_within(data, size);
}

void platform_unmap_zeroed(void* data, size_t size) {
    munmap(data, size);
}

void platform_heap_blocks_up_to(size_t size) {
    // Setting the limit also stops the allocator from moving it by itself.
    mallopt(M_MMAP_THRESHOLD, int(size));
}

// The allocator's documented default pad.
constexpr size_t PLATFORM_HEAP_PAD_DEFAULT = 128 * 1024;

void platform_heap_pad(size_t pad) {
    mallopt(M_TOP_PAD, int(pad > 0 ? pad : PLATFORM_HEAP_PAD_DEFAULT));
}

#include "engine/pipe.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/option.h"
#include "foundation/platform.h"
#include "foundation/util.h"

Pipe engine_pipe;
Pipe xboard_pipe;

// Whole lines (each ended by LF) waiting to be written to the engine: one
// line, or every line of an open group, sent together with one write. The
// line under construction follows them in the same buffer, ended by a NUL,
// so that a line is built where it is written from, never copied there. The
// buffer starts at the size of a protocol line and doubles when a long
// "position" command needs more.
static char* engine_out = nullptr;
static int engine_out_size = 0;
static int engine_out_length = 0;  // the whole lines
static int engine_line_length = 0; // the line under construction, after them
static int engine_group_depth = 0;

// The link is closing down, and the engine's end is no error.
static bool engine_end_expected = false;

// How the engine process ended, once it has been reaped.
static char engine_end[128] = "";

constexpr int ENGINE_END_WAIT_MS = 500; // for the exit status after the output ended
// How long a write may find the engine's input full before the engine counts
// as no longer reading: in play, and while the link closes down.
constexpr int ENGINE_WRITE_STALL_MS = 5000;
constexpr int ENGINE_CLOSE_STALL_MS = 100;
// The longest the last lines are read at the end: an engine that has answered
// "quit" has said its last at once, and one that floods is cut off, so that
// "quit" ends the program within a second whatever the engine does.
constexpr int ENGINE_DRAIN_MS = 200;

void pipe_open(Pipe* pipe, const char* command_line) {
    if (command_line != nullptr) {
        int pid = 0;
        int to_child = -1;
        int from_child = -1;
        int errors = -1;
        if (!platform_process_start(command_line, &pid, &to_child, &from_child, &errors)) {
            my_fatal_error("pipe_open(): can't start the engine \"%s\": %s\n", command_line,
                           strerror(errno));
        }
        pipe->input = from_child;
        pipe->output = to_child;
        pipe->errors = errors;
        pipe->console = false;
        pipe->pid = pid;
    } else {
        pipe->input = PLATFORM_STDIN;
        pipe->output = PLATFORM_STDOUT;
        pipe->console = platform_is_terminal(PLATFORM_STDIN);
        pipe->pid = 0;
    }
    // Keystrokes typed at a terminal before the start are not commands.
    if (pipe->console) platform_discard_typed_input(pipe->input);
    pipe->avail = 0;
    pipe->settled = false;
    pipe->used = 0;
    pipe->overlong = false;
    pipe->skipping = false;
    pipe->eof = false;
    pipe->error_used = 0;
    pipe->error_skipping = false;
    pipe->spoke = false;
    pipe->last_error[0] = '\0';
}

void pipe_close(Pipe* pipe) {
    platform_close(pipe->input);
    platform_close(pipe->output);
    platform_close(pipe->errors);
    pipe->input = -1;
    pipe->output = -1;
    pipe->errors = -1;
    pipe->avail = 0;
    pipe->settled = false;
    pipe->used = 0;
}

bool pipe_ready(Pipe* pipe) {
    if (pipe->eof || pipe->avail > 0) return true;
    if (pipe->settled) return false;
    if (platform_wait_input(&pipe->input, 1, 0) < 0) return false;
    pipe->avail = 1;
    return true;
}

void pipe_fill(Pipe* pipe) {
    int count = platform_read(pipe->input, pipe->buffer + pipe->used, PIPE_INPUT_SIZE - pipe->used);
    pipe->avail = 0;
    // A failed read is taken as the end of the channel: waiting on it again
    // would only report it again at once.
    if (count <= 0) {
        pipe->eof = true;
        return;
    }
    pipe->used += count;
    pipe->spoke = true;
}

// Logs one line of the engine's standard error and keeps it as the last.
static void pipe_error_line(Pipe* pipe, const char* line, int length) {
    if (length > 0 && line[length - 1] == '\r') length--;
    if (length > PIPE_ERROR_LINE_SIZE - 1) length = PIPE_ERROR_LINE_SIZE - 1;
    memcpy(pipe->last_error, line, size_t(length));
    pipe->last_error[length] = '\0';
    my_log_printf("Engine->Adapter: %s\n", pipe->last_error);
}

// Reads what the standard error has waiting (it never blocks), logging each
// complete line; at its end the descriptor is closed and the unended rest
// counts as a line.
static void pipe_read_errors(Pipe* pipe) {
    while (pipe->errors >= 0) {
        char* free_end = pipe->error_buffer + pipe->error_used;
        int room = PIPE_ERROR_LINE_SIZE - pipe->error_used;
        int count = platform_read_waiting(pipe->errors, free_end, room);
        if (count == 0) return; // nothing more for now
        if (count < 0) {
            if (pipe->error_used > 0 && !pipe->error_skipping)
                pipe_error_line(pipe, pipe->error_buffer, pipe->error_used);
            platform_close(pipe->errors);
            pipe->errors = -1;
            pipe->error_used = 0;
            return;
        }
        pipe->error_used += count;
        char* start = pipe->error_buffer;
        char* end;
        while ((end = static_cast<char*>(memchr(start, '\n', size_t(pipe->error_used)))) !=
               nullptr) {
            int length = int(end - start);
            if (!pipe->error_skipping) pipe_error_line(pipe, start, length);
            pipe->error_skipping = false;
            pipe->error_used -= length + 1;
            start = end + 1;
        }
        memmove(pipe->error_buffer, start, size_t(pipe->error_used));
        if (pipe->error_used == PIPE_ERROR_LINE_SIZE) {
            // A line longer than the buffer: its head is the line, the rest is dropped.
            if (!pipe->error_skipping) pipe_error_line(pipe, pipe->error_buffer, pipe->error_used);
            pipe->error_skipping = true;
            pipe->error_used = 0;
        }
    }
}

// Moves the first count bytes of the buffer out as a text (line holds
// PIPE_BUFFER_SIZE bytes) and the rest, after skip more bytes, to the front.
static void pipe_deliver(Pipe* pipe, char* line, int count, int skip) {
    memcpy(line, pipe->buffer, size_t(count));
    line[count] = '\0';
    int rest = pipe->used - count - skip;
    memmove(pipe->buffer, pipe->buffer + count + skip, size_t(rest));
    pipe->used = rest;
}

// Drops the rest of an over-long line, up to and including its LF; false
// while its end has not arrived (then everything held is dropped).
static bool pipe_skip_rest(Pipe* pipe) {
    const char* end = static_cast<const char*>(memchr(pipe->buffer, '\n', size_t(pipe->used)));
    if (end == nullptr) {
        pipe->used = 0;
        return false;
    }
    int length = int(end - pipe->buffer) + 1;
    memmove(pipe->buffer, pipe->buffer + length, size_t(pipe->used - length));
    pipe->used -= length;
    pipe->skipping = false;
    return true;
}

// Delivers the head of an over-long line and drops the rest of it.
static void pipe_deliver_overlong(Pipe* pipe, char* line) {
    pipe_deliver(pipe, line, PIPE_LINE_MAX, 0);
    pipe->overlong = true;
    pipe->skipping = true;
    pipe_skip_rest(pipe);
}

bool pipe_take_line(Pipe* pipe, char* line) {
    if (pipe->skipping && !pipe_skip_rest(pipe)) return false;
    const char* end = static_cast<const char*>(memchr(pipe->buffer, '\n', size_t(pipe->used)));
    if (end == nullptr) return false;
    int length = int(end - pipe->buffer);
    int text = length > 0 && end[-1] == '\r' ? length - 1 : length;
    if (text > PIPE_LINE_MAX) {
        pipe_deliver_overlong(pipe, line);
        return true;
    }
    pipe_deliver(pipe, line, text, length - text + 1);
    return true;
}

bool pipe_get_line(Pipe* pipe, char* line) {
    pipe->overlong = false;
    if (pipe_take_line(pipe, line)) return true;
    if (!pipe->eof) {
        if (!pipe_ready(pipe)) return false;
        pipe_fill(pipe);
        if (pipe_take_line(pipe, line)) return true;
        if (pipe->used == PIPE_INPUT_SIZE) {
            // The buffer is full and the line has not ended: it is too long.
            pipe_deliver_overlong(pipe, line);
            return true;
        }
    }
    if (pipe->eof && pipe->used > 0) {
        // The peer ended without a last LF: its last line is still a line.
        int length = pipe->used;
        if (pipe->buffer[length - 1] == '\r') length--;
        if (length > PIPE_LINE_MAX) {
            pipe_deliver_overlong(pipe, line);
            return true;
        }
        pipe_deliver(pipe, line, length, pipe->used - length);
        return true;
    }
    return false;
}

bool pipe_put_line(Pipe* pipe, const char* text, int stall_ms) {
    size_t length = strlen(text);
    char small[PIPE_BUFFER_SIZE];
    char* bytes = length < sizeof small ? small : static_cast<char*>(my_malloc(length + 1));
    memcpy(bytes, text, length);
    bytes[length] = '\n';
    bool written = platform_write(pipe->output, bytes, int(length + 1), stall_ms);
    int saved = errno;
    if (bytes != small) free(bytes);
    errno = saved;
    return written;
}

bool pipe_wait(Pipe* first, Pipe* second, int timeout_ms) {
    Pipe* pipes[2] = {first, second};
    uint64_t deadline = platform_clock_ms() + uint64_t(timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        Pipe* asked[2];
        Pipe* error_pipes[2];
        int fds[4];
        int count = 0;
        int error_count = 0;
        bool known = false; // a pipe already known to have input (or its end)
        for (Pipe* pipe : pipes) {
            if (pipe == nullptr) continue;
            if (pipe->eof || pipe->avail > 0) {
                known = true;
                continue;
            }
            asked[count] = pipe;
            fds[count++] = pipe->input;
        }
        if (count == 0) return known;
        // Standard errors are asked after the inputs, so that an input comes first.
        for (int i = 0; i < count; i++) {
            if (asked[i]->errors < 0) continue;
            error_pipes[error_count] = asked[i];
            fds[count + error_count++] = asked[i]->errors;
        }
        int wait = timeout_ms;
        if (known) {
            wait = 0;
        } else if (timeout_ms > 0) {
            uint64_t now = platform_clock_ms();
            wait = now >= deadline ? 0 : int(deadline - now);
        }
        // The others are still asked, without sleeping, so that after every wait
        // each pipe's state is fresh: a side that talks on cannot hide the other.
        bool ready[4];
        platform_wait_input(fds, count + error_count, wait, ready);
        bool any = false;
        for (int i = 0; i < count; i++) {
            asked[i]->avail = ready[i] ? 1 : 0;
            asked[i]->settled = true;
            any = any || ready[i];
        }
        bool errors = false;
        for (int i = 0; i < error_count; i++) {
            if (!ready[count + i]) continue;
            pipe_read_errors(error_pipes[i]);
            errors = true;
        }
        if (any || known) return true;
        // Only standard error spoke: the wait goes on for the rest of its time.
        if (!errors || wait == 0) return false;
    }
}

void pipe_reap(Pipe* pipe, int grace_ms) {
    if (pipe->pid <= 0) return;
    char how[sizeof engine_end];
    if (!platform_process_ended(pipe->pid, grace_ms, how, sizeof how)) {
        my_log_printf("QUENDRIX engine still running after %d ms: terminating it\n", grace_ms);
        platform_process_terminate(pipe->pid, false);
        if (!platform_process_ended(pipe->pid, ENGINE_END_WAIT_MS, how, sizeof how)) {
            platform_process_terminate(pipe->pid, true);
            if (!platform_process_ended(pipe->pid, ENGINE_END_WAIT_MS, how, sizeof how)) {
                snprintf(how, sizeof how, "could not be ended");
            }
        }
    }
    my_log_printf("QUENDRIX engine %s\n", how);
    pipe->pid = 0;
}

void engine_open(const char* command_line) {
    // A new engine: its end is no longer expected, and the last one's end is forgotten.
    engine_end_expected = false;
    engine_end[0] = '\0';
    pipe_open(&engine_pipe, command_line);
}

// Grows a buffer of the engine link, doubling from a protocol line's size,
// until it holds needed bytes.
static void engine_buffer_grow(char** buffer, int* size, int needed) {
    if (needed <= *size) return;
    int grown = *size > 0 ? *size : PIPE_BUFFER_SIZE;
    while (grown < needed) grown *= 2;
    *buffer = static_cast<char*>(my_realloc(*buffer, size_t(grown)));
    *size = grown;
}

// Makes room in the engine line for length more bytes and its NUL (which
// becomes the line's LF when it is put).
static void engine_line_reserve(int length) {
    engine_buffer_grow(&engine_out, &engine_out_size,
                       engine_out_length + engine_line_length + length + 1);
}

// The free end of the line under construction.
static char* engine_line_end() {
    return engine_out + engine_out_length + engine_line_length;
}

// Formats straight into the free end of the line; only a text longer than
// the room left is formatted a second time, after the line has grown.
static void engine_line_vappend(const char* format, va_list args) {
    engine_line_reserve(0);
    va_list again;
    va_copy(again, args);
    size_t room = size_t(engine_out_size - engine_out_length - engine_line_length);
    int length = vsnprintf(engine_line_end(), room, format, args);
    if (length < 0) {
        length = 0;
        *engine_line_end() = '\0';
    } else if (size_t(length) >= room) {
        engine_line_reserve(length);
        vsnprintf(engine_line_end(), size_t(length + 1), format, again);
    }
    va_end(again);
    engine_line_length += length;
}

void engine_append_text(const char* text, int size) {
    engine_line_reserve(size);
    memcpy(engine_line_end(), text, size_t(size));
    engine_line_length += size;
    *engine_line_end() = '\0';
}

void engine_append(const char* format, ...) {
    va_list args;
    va_start(args, format);
    engine_line_vappend(format, args);
    va_end(args);
}

// Writes the waiting lines with one write. An engine that takes nothing of
// them for seconds (it has stopped reading) is a fatal error; lines for an
// engine that has gone are lost: the next read finds its end.
static void engine_out_flush() {
    if (engine_out_length == 0) return;
    int stall_ms = engine_end_expected ? ENGINE_CLOSE_STALL_MS : ENGINE_WRITE_STALL_MS;
    bool written = platform_write(engine_pipe.output, engine_out, engine_out_length, stall_ms);
    bool stalled = !written && errno == ETIMEDOUT;
    // A line still under construction moves to the front, with its NUL.
    if (engine_line_length > 0) {
        memmove(engine_out, engine_out + engine_out_length, size_t(engine_line_length) + 1);
    }
    engine_out_length = 0;
    if (stalled && !engine_end_expected) {
        my_fatal_error("engine_put(): the engine has stopped reading its input: EngineCommand "
                       "\"%s\"\n",
                       option_text("EngineCommand"));
    }
}

void engine_put(const char* format, ...) {
    va_list args;
    va_start(args, format);
    engine_line_vappend(format, args);
    va_end(args);
    engine_send_line();
}

void engine_send_line() {
    engine_line_reserve(0);
    char* line = engine_out + engine_out_length;
    line[engine_line_length] = '\0';
    my_log_printf("Adapter->Engine: %s\n", line);
    line[engine_line_length] = '\n';
    engine_out_length += engine_line_length + 1;
    engine_line_length = 0;
    // While the link closes down every line goes at once: the end must not wait.
    if (engine_group_depth == 0 || engine_end_expected) engine_out_flush();
}

void engine_group_begin() {
    engine_group_depth++;
}

void engine_group_end() {
    if (engine_group_depth > 0) engine_group_depth--;
    if (engine_group_depth == 0) engine_out_flush();
}

// Reaps the engine, waiting up to wait_ms, and records how it ended; false
// while it still runs.
static bool engine_ended(int wait_ms) {
    if (engine_pipe.pid <= 0) return engine_end[0] != '\0';
    if (!platform_process_ended(engine_pipe.pid, wait_ms, engine_end, sizeof engine_end)) {
        return false;
    }
    engine_pipe.pid = 0;
    return true;
}

[[noreturn]] static void engine_gone(const char* where) {
    if (!engine_ended(ENGINE_END_WAIT_MS))
        snprintf(engine_end, sizeof engine_end, "closed its output");
    // Its last words: whatever its standard error still holds is read first.
    pipe_read_errors(&engine_pipe);
    // The shell's statuses for a command it could not run; an engine that
    // has spoken ran, whatever status it ended with.
    const char* cause = "";
    if (!engine_pipe.spoke && my_str_equal(engine_end, "exited with status 127")) {
        cause = ": command not found";
    } else if (!engine_pipe.spoke && my_str_equal(engine_end, "exited with status 126")) {
        cause = ": command not executable";
    }
    if (engine_pipe.last_error[0] != '\0') {
        my_fatal_error("%s(): the engine has gone: EngineCommand \"%s\" %s%s; its last line on "
                       "standard error: %s\n",
                       where, option_text("EngineCommand"), engine_end, cause,
                       engine_pipe.last_error);
    }
    my_fatal_error("%s(): the engine has gone: EngineCommand \"%s\" %s%s\n", where,
                   option_text("EngineCommand"), engine_end, cause);
}

// How much of a dropped over-long line the log shows.
constexpr int PIPE_OVERLONG_SHOWN = 80;

bool engine_poll(char* line) {
    while (pipe_get_line(&engine_pipe, line)) {
        if (!engine_pipe.overlong) {
            my_log_printf("Engine->Adapter: %s\n", line);
            return true;
        }
        // No part of it is read as a line: its tail could look like a "bestmove".
        my_log_printf("QUENDRIX engine line of more than %d bytes dropped: %.*s...\n",
                      PIPE_LINE_MAX, PIPE_OVERLONG_SHOWN, line);
    }
    if (engine_pipe.eof && !engine_end_expected) engine_gone("engine_poll");
    return false;
}

void engine_expect_end() {
    engine_end_expected = true;
    // Lines of a group that a fatal error cut short still go before the end.
    engine_out_flush();
}

bool engine_closing() {
    return engine_end_expected;
}

void engine_wait(int timeout_ms, Pipe* also) {
    // An answer is awaited only to lines the engine has been given.
    engine_out_flush();
    if (pipe_wait(&engine_pipe, also, timeout_ms)) return;
    // Silence with the output still open: make sure the engine is still there.
    if (engine_ended(0) && !engine_end_expected) engine_gone("engine_wait");
}

void engine_drain() {
    char line[PIPE_BUFFER_SIZE];
    engine_expect_end();
    uint64_t deadline = platform_clock_ms() + ENGINE_DRAIN_MS;
    while (platform_clock_ms() < deadline) {
        if (engine_poll(line)) continue;
        // Nothing complete in hand: a wait of no time asks whether more came.
        if (engine_pipe.eof || !pipe_wait(&engine_pipe, nullptr, 0)) break;
    }
}

bool xboard_poll(char* line) {
    if (!pipe_get_line(&xboard_pipe, line)) return false;
    if (xboard_pipe.overlong) {
        my_log_printf("XBoard->Adapter: %.*s... (a line of more than %d bytes)\n",
                      PIPE_OVERLONG_SHOWN, line, PIPE_LINE_MAX);
    } else {
        my_log_printf("XBoard->Adapter: %s\n", line);
    }
    return true;
}

bool xboard_closed() {
    // The last, unended line is delivered before the end is reported.
    return xboard_pipe.eof && xboard_pipe.used == 0;
}

/*
 * Runs the chess program as a child process and takes the GUI's side of the conversation over two
 * pipes, while a transcript file in the run's folder shows what reached the engine. A test writes
 * its settings first, calls gui_start, then alternates sending and reading, and ends with
 * gui_finish, which reaps the child. The functions share the GuiRun: pending holds output read but
 * not yet handed out as lines, and transcript_mark counts the transcript lines already returned.
 * Waits run against steady-clock deadlines, so changes of the system time don't affect them.
 */
#include "adapter/gui_driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/program_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait forever".
int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

// Only text closed by a newline counts, so a file caught in the middle of a write doesn't yield
// half a line: "a\r\nb\nc" gives "a" and "b".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> transcript_lines(const GuiRun* run) {
    return split_lines(test_read_file(run->dir + "/engine.txt"));
}

} // namespace

// The options land above the [Engine] header and the text ends just below it, so lines a caller
// adds to the returned text fall in that section.
std::string gui_fake_ini(const std::string& dir, const std::string& script,
                         const std::string& options) {
    // The engine starts in the run's folder, so its files are named relative
    // to it (INI lines are short).
    test_write_file(dir + "/engine.script", "pidfile engine.pid\n" + script);
    std::string ini = "EngineCommand = " FAKE_ENGINE_BIN
                      " engine.script engine.txt\nLog = true\nLogFile = quendrix.log\n" +
                      options + "\n[Engine]\n";
    test_write_file(dir + "/quendrix.ini", ini);
    return ini;
}

bool gui_start(GuiRun* run, const std::string& dir, const std::vector<std::string>& arguments) {
    run->dir = dir;
    // Made before fork: the child only calls what is safe after it.
    std::vector<char*> argv = {const_cast<char*>(QUENDRIX_BIN)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0) return false;
    if (pipe(out_pipe) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        // The child must not keep in_pipe[1]: holding a write end of its own input, it would never
        // see that input end.
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        // _exit leaves without running the test process's exit handlers or flushing its copied
        // stdio buffers.
        if (chdir(dir.c_str()) != 0) _exit(126);
        execv(QUENDRIX_BIN, argv.data());
        _exit(127);
    }
    // While the parent held out_pipe[1], reading the program's output could never reach its end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    // Keeps programs started later from inheriting these ends; a stray copy of the write end would
    // hold this program's input open after gui_finish closes it.
    fcntl(in_pipe[1], F_SETFD, FD_CLOEXEC);
    fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
    // Stored before the banner check, so gui_finish can still end the child when that check fails.
    run->pid = pid;
    run->to_program = in_pipe[1];
    run->from_program = out_pipe[0];
    // The program's banner comes first.
    std::string banner;
    return gui_read_line(run, &banner) && banner.rfind("Quendrix", 0) == 0;
}

void gui_send(GuiRun* run, const std::string& line) {
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text, so the next write goes on from done.
        ssize_t count = write(run->to_program, text.data() + done, text.size() - done);
        if (count <= 0) {
            if (count < 0 && errno == EINTR) continue;
            ADD_FAILURE() << "quendrix no longer reads its input";
            return;
        }
        done += size_t(count);
    }
}

// Lines already in pending are served first, even with a timeout of 0 or after the output has
// ended. Last output without a newline stays in pending and gives false.
bool gui_read_line(GuiRun* run, std::string* line, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t end = run->pending.find('\n');
        if (end != std::string::npos) {
            *line = run->pending.substr(0, end);
            run->pending.erase(0, end + 1);
            return true;
        }
        if (run->at_end) return false;
        pollfd wait{run->from_program, POLLIN, 0};
        int ready = poll(&wait, 1, ms_left(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[4096];
        ssize_t count = read(run->from_program, buffer, sizeof buffer);
        if (count <= 0) {
            run->at_end = true;
            continue;
        }
        // One read may bring several lines or a piece of one; the loop looks for a newline again.
        run->pending.append(buffer, size_t(count));
    }
}

// One deadline covers the whole wait, so steady other output can't prolong it. The result includes
// the awaited line; on a timeout the test fails and the lines so far are returned, perhaps none.
std::vector<std::string> gui_read_until(GuiRun* run, const std::string& last, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<std::string> lines;
    std::string line;
    while (gui_read_line(run, &line, ms_left(deadline))) {
        lines.push_back(line);
        if (line == last) return lines;
    }
    ADD_FAILURE() << "no line \"" << last << "\" from quendrix";
    return lines;
}

// The quiet time starts anew after each line, so this returns only once the output pauses that
// long or ends.
std::vector<std::string> gui_read_quiet(GuiRun* run, int quiet_ms) {
    std::vector<std::string> lines;
    std::string line;
    while (gui_read_line(run, &line, quiet_ms)) lines.push_back(line);
    return lines;
}

std::vector<std::string> gui_sync(GuiRun* run) {
    // Static, so no number repeats within the test process and a late pong can't answer a newer
    // ping.
    static int ping_nb = 0;
    std::string pong = "pong " + std::to_string(++ping_nb);
    gui_send(run, "ping " + std::to_string(ping_nb));
    std::vector<std::string> lines = gui_read_until(run, pong);
    if (!lines.empty() && lines.back() == pong) lines.pop_back();
    return lines;
}

std::vector<std::string> gui_engine_lines(GuiRun* run) {
    std::vector<std::string> all = transcript_lines(run);
    std::vector<std::string> fresh;
    for (size_t i = run->transcript_mark; i < all.size(); i++) fresh.push_back(all[i]);
    run->transcript_mark = std::max(run->transcript_mark, all.size());
    return fresh;
}

static std::vector<std::string> engine_until(GuiRun* run, const std::string& last, bool prefix,
                                             int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::vector<std::string> all = transcript_lines(run);
        for (size_t i = run->transcript_mark; i < all.size(); i++) {
            if (prefix ? all[i].rfind(last, 0) != 0 : all[i] != last) continue;
            std::vector<std::string> fresh(all.begin() + long(run->transcript_mark),
                                           all.begin() + long(i) + 1);
            run->transcript_mark = i + 1;
            return fresh;
        }
        if (ms_left(deadline) == 0) {
            ADD_FAILURE() << "the engine never received \"" << last << "\"";
            return gui_engine_lines(run);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<std::string> gui_engine_until(GuiRun* run, const std::string& last, int timeout_ms) {
    return engine_until(run, last, false, timeout_ms);
}

std::vector<std::string> gui_engine_until_prefix(GuiRun* run, const std::string& prefix,
                                                 int timeout_ms) {
    return engine_until(run, prefix, true, timeout_ms);
}

// Waits until the transcript hasn't grown for quiet_ms, but at most about five seconds, then takes
// all the new lines.
std::vector<std::string> gui_engine_quiet(GuiRun* run, int quiet_ms) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    size_t size = transcript_lines(run).size();
    auto stable_since = Clock::now();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        size_t now = transcript_lines(run).size();
        if (now != size) {
            size = now;
            stable_since = Clock::now();
        } else if (Clock::now() - stable_since >= std::chrono::milliseconds(quiet_ms)) {
            break;
        }
    }
    return gui_engine_lines(run);
}

// Gives the exit code, 128 plus the signal number if a signal ended the program (11 gives 139), or
// -1 if it was already finished or had to be killed.
int gui_finish(GuiRun* run, bool quit, int timeout_ms) {
    if (run->pid < 0) return -1;
    if (quit) gui_send(run, "quit");
    close(run->to_program);
    run->to_program = -1;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        // WNOHANG returns at once, so the deadline can be checked between tries.
        pid_t done = waitpid(run->pid, &status, WNOHANG);
        if (done == run->pid) break;
        if (ms_left(deadline) == 0) {
            kill(run->pid, SIGKILL);
            waitpid(run->pid, &status, 0);
            close(run->from_program);
            run->pid = -1;
            ADD_FAILURE() << "quendrix did not end";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Whatever it wrote last stays readable in pending.
    char buffer[4096];
    ssize_t count;
    while ((count = read(run->from_program, buffer, sizeof buffer)) > 0)
        run->pending.append(buffer, size_t(count));
    close(run->from_program);
    run->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool gui_process_gone(const std::string& pid_file, int timeout_ms) {
    pid_t pid = atoi(test_read_file(pid_file).c_str());
    // An empty or non-numeric pid file makes atoi give 0, which counts as not gone.
    if (pid <= 0) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // An ended child that nobody has reaped yet counts as gone.
        std::string stat = test_read_file("/proc/" + std::to_string(pid) + "/stat");
        // The name in parentheses may itself contain spaces or ")", so the state letter is found
        // two characters after the last one.
        size_t paren = stat.rfind(')');
        if (stat.empty() ||
            (paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z'))
            return true;
        if (ms_left(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string gui_log(const GuiRun* run) {
    return test_read_file(run->dir + "/quendrix.log");
}

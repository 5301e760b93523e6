// Runs a shell command with its standard error on a pseudo-terminal, as when
// a tool is started from an interactive shell, and gives back every byte the
// command wrote to that terminal. The terminal is raw, so the bytes are
// exactly the ones written (no LF turned into CR LF).
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

struct TerminalRun {
    int status;           // exit status, -1 when the command did not exit normally
    std::string terminal; // what it wrote to standard error
};

// columns: the terminal's width, 0 for a terminal that tells none.
inline TerminalRun test_run_on_terminal(const std::string& command, int seconds = 60,
                                        int columns = 0) {
    TerminalRun result{-1, ""};
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
    const char* slave_name = ptsname(master);
    if (slave_name == nullptr) return result;
    std::string slave_path = slave_name;

    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int slave = open(slave_path.c_str(), O_RDWR);
        if (slave < 0) _exit(126);
        termios mode{};
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(slave, TIOCSWINSZ, &size);
        dup2(slave, 2);
        close(slave);
        close(master);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    // Read while the command runs, so that it never blocks on a full terminal.
    int status = 0;
    bool ended = false;
    for (int waited_ms = 0; !ended && waited_ms < seconds * 1000;) {
        pollfd wait_for{master, POLLIN, 0};
        if (poll(&wait_for, 1, 50) > 0) {
            char buffer[4096];
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) result.terminal.append(buffer, size_t(got));
        } else {
            waited_ms += 50;
        }
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // What is left once the last writer has gone (Linux then answers EIO).
    for (;;) {
        pollfd wait_for{master, POLLIN, 0};
        if (poll(&wait_for, 1, 0) <= 0) break;
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        result.terminal.append(buffer, size_t(got));
    }
    close(master);
    if (ended && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

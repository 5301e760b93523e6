// A GUI for the tests: runs the built quendrix in a folder of its own with an
// INI file naming the scriptable fake engine (or a real one), writes XBoard
// lines to its standard input and reads its standard output as lines. Every
// read has a deadline, so a test never hangs; the fake engine's transcript
// shows the exact lines Quendrix sent the engine.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct GuiRun {
    std::string dir;            // the run's working folder
    pid_t pid = -1;             // quendrix
    int to_program = -1;        // its standard input
    int from_program = -1;      // its standard output
    std::string pending;        // bytes read, not yet a whole line
    bool at_end = false;        // its standard output has closed
    size_t transcript_mark = 0; // transcript lines already looked at
};

// An INI file whose engine is the fake engine with the given script; the
// extra text is added to the program part (options such as "Book = true").
std::string gui_fake_ini(const std::string& dir, const std::string& script,
                         const std::string& options);

// Starts quendrix in dir with the arguments (by default dir/quendrix.ini);
// false when it cannot start.
bool gui_start(GuiRun* run, const std::string& dir,
               const std::vector<std::string>& arguments = {"quendrix.ini"});
void gui_send(GuiRun* run, const std::string& line);
// The next line from quendrix, or false at a deadline or at end of output.
bool gui_read_line(GuiRun* run, std::string* line, int timeout_ms = 5000);
// Lines up to and including the first one equal to last; the list ends early
// (without last) at the deadline.
std::vector<std::string> gui_read_until(GuiRun* run, const std::string& last,
                                        int timeout_ms = 5000);
// Every line that comes before quendrix has been silent for quiet_ms.
std::vector<std::string> gui_read_quiet(GuiRun* run, int quiet_ms = 150);
// Sends "ping N" and returns the lines before "pong N": everything that
// quendrix sent in answer to the lines before the ping.
std::vector<std::string> gui_sync(GuiRun* run);

// Lines of the engine transcript (CR LF endings shown without the CR) that
// were not returned before.
std::vector<std::string> gui_engine_lines(GuiRun* run);
// Waits until the transcript holds the given line after the mark, and returns
// the new lines up to and including it (all new lines at the deadline).
std::vector<std::string> gui_engine_until(GuiRun* run, const std::string& last,
                                          int timeout_ms = 5000);
// The same up to the first new line that begins with the prefix.
std::vector<std::string> gui_engine_until_prefix(GuiRun* run, const std::string& prefix,
                                                 int timeout_ms = 5000);
// Waits until the transcript has not grown for quiet_ms, then the new lines.
std::vector<std::string> gui_engine_quiet(GuiRun* run, int quiet_ms = 150);

// Closes quendrix's input (or sends "quit" first when quit is true), waits for
// it to end, and returns its exit status; -1 when it had to be killed.
int gui_finish(GuiRun* run, bool quit = true, int timeout_ms = 5000);
// True when the process of the pid file in dir no longer runs.
bool gui_process_gone(const std::string& pid_file, int timeout_ms = 3000);

std::string gui_log(const GuiRun* run);

// Line channels: the polled Pipe record, which takes complete lines of up to
// 4095 bytes out of its buffer without ever blocking on a read (a longer line
// is reported once and never split into lines), and the two channels of the
// program, to the engine process and from the GUI. Every line that passes is logged.
#pragma once

constexpr int PIPE_BUFFER_SIZE = 4096; // the size of every line buffer
constexpr int PIPE_LINE_MAX = 4095;    // the longest line, without its end
// The input buffer: the longest line with its CR LF.
constexpr int PIPE_INPUT_SIZE = PIPE_LINE_MAX + 2;
// A line of the engine's standard error is kept up to this size (a longer one
// is cut): it names the cause of a death, it is no protocol line.
constexpr int PIPE_ERROR_LINE_SIZE = 512;

// A Pipe is closed (no descriptors) until pipe_open.
struct Pipe {
    int input = -1;       // descriptor read from: the engine's output, or standard input
    int output = -1;      // descriptor written to: the engine's input, or standard output
    bool console = false; // input is an interactive terminal
    int avail = 0;        // 1 when the last test saw input that has not been read since
    bool settled = false; // a wait has looked at the input: avail holds what it found
    int used = 0;         // bytes held in buffer, 0 .. PIPE_INPUT_SIZE
    char buffer[PIPE_INPUT_SIZE];
    int pid = 0;      // the engine process, 0 for the GUI channel or once it was reaped
    bool eof = false; // the input has reached end of file: the peer has gone

    bool overlong = false; // the line just delivered was longer than PIPE_LINE_MAX
    bool skipping = false; // the rest of an over-long line is being dropped

    // The engine's standard error, a pipe of its own (-1: none, or it has
    // ended): its lines are logged as they come, and the last one is kept to
    // name the cause when the engine dies.
    int errors = -1;
    int error_used = 0;          // bytes of an unended line in error_buffer
    bool error_skipping = false; // the rest of a line too long for the buffer is dropped
    bool spoke = false;          // the engine has written to its standard output
    char error_buffer[PIPE_ERROR_LINE_SIZE];
    char last_error[PIPE_ERROR_LINE_SIZE] = ""; // its last complete line, cut to the buffer
};

extern Pipe engine_pipe;
extern Pipe xboard_pipe;

// With a command line, starts the engine process on three new pipes (its
// input, output and standard error; a failure is fatal); with none, takes
// the program's standard input and output.
void pipe_open(Pipe* pipe, const char* command_line);
void pipe_close(Pipe* pipe);
// True when input is waiting, or the input has ended; never blocks. Once a
// pipe_wait has looked at the pipe, its answer stands until the next wait
// (input that came since is found by that wait), so a loop that waits in
// one pipe_wait per turn asks the system nothing else.
bool pipe_ready(Pipe* pipe);
// One read into the free end of the buffer.
void pipe_fill(Pipe* pipe);
// Takes one complete line (LF, or CR LF, removed) out of the buffer.
bool pipe_take_line(Pipe* pipe, char* line);
// Delivers one line if one is complete, reading at most once; at end of input
// the last, unended line is delivered as it is. A line longer than
// PIPE_LINE_MAX is delivered once, as its first PIPE_LINE_MAX bytes with
// overlong set, and the rest of it is dropped: it is never read as a line.
bool pipe_get_line(Pipe* pipe, char* line);
// Writes the text and LF in one write. When the reader takes nothing for
// stall_ms (-1: no limit) the write is given up; false when the line was not
// written whole (errno ETIMEDOUT for a reader that stopped reading).
bool pipe_put_line(Pipe* pipe, const char* text, int stall_ms);
// Sleeps until either pipe (second may be null) has input waiting or the
// timeout (milliseconds; -1 none) passes, with one poll of both, and notes
// for each pipe what it found. True when input is waiting. Lines already
// complete in a buffer are not seen: take them first. What a pipe's standard
// error has waiting is read and logged on the way, and is no input.
bool pipe_wait(Pipe* first, Pipe* second, int timeout_ms);
// Reaps the child process of the pipe: one still running after grace_ms is
// terminated with its process group (SIGTERM, then SIGKILL).
void pipe_reap(Pipe* pipe, int grace_ms);

// Starts the engine process on engine_pipe (a failure is fatal), with the
// engine channel's own state reset: its end is not expected.
void engine_open(const char* command_line);
// The line to the engine being assembled; it grows as needed.
void engine_append(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends size bytes of text as they are (a long text, without formatting).
void engine_append_text(const char* text, int size);
// Completes the line with the format, sends it, logs it and empties it. An
// engine that takes nothing of it for seconds (it has stopped reading) is a
// fatal error; a line for an engine that has gone is lost.
void engine_put(const char* format, ...) __attribute__((format(printf, 1, 2)));
// engine_put with nothing more to add: sends the line as assembled.
void engine_send_line();
// Between these two, the lines put are held and then written with one write,
// so that the engine reads a whole command group (a search's options,
// position and go) at once. Waiting for the engine, and the link's closing
// down, write what is held first.
void engine_group_begin();
void engine_group_end();
// One engine line into a PIPE_BUFFER_SIZE buffer, logged; an over-long line is
// logged and dropped whole. When the engine has gone (its output ended), a
// fatal error names EngineCommand, how it ended and its last line on standard
// error; "command not found" only for a command that never ran (status 127,
// and not a byte on its output).
bool engine_poll(char* line);
// From now on the engine's end is expected (the link is closing down):
// engine_poll then returns false at its end instead of ending the program.
void engine_expect_end();
// True once the link is closing down: writes and waits are then short, for
// the engine is about to be told to quit and ended in any case.
bool engine_closing();
// Sleeps until the engine speaks (or the other channel, when given, has input)
// or timeout_ms passes. An engine process that has ended meanwhile is a fatal
// error, even when its output stays open.
void engine_wait(int timeout_ms, Pipe* also = nullptr);
// Reads and logs every complete engine line that is waiting (for a second at
// most: an engine that keeps talking cannot hold the program); the engine's
// end is expected from then on: the last step before the link is closed.
void engine_drain();
// One GUI line into a PIPE_BUFFER_SIZE buffer, logged; false when none is
// complete. An over-long line comes as its head with xboard_pipe.overlong set:
// the caller answers it and does not obey it.
bool xboard_poll(char* line);
// True once the GUI has closed the program's input and every line of it was
// taken: nobody can send "quit" any more, and the caller decides what follows.
bool xboard_closed();

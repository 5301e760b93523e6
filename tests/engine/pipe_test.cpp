// The line channels over real pipes: a child process writes known bytes and
// the Pipe hands them out as lines; lines to the engine arrive as sent.
#include "engine/pipe.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine_support.h"
#include "foundation/platform.h"

namespace {

class PipeTest : public EngineSandbox {
  protected:
    // Starts a child that writes the file's bytes and waits for its end, so
    // that every byte is in the pipe before the first read.
    void open_on_bytes(Pipe* pipe, const std::string& bytes) {
        write("bytes.txt", bytes);
        pipe_open(pipe, ("cat '" + path("bytes.txt") + "'").c_str());
        char how[64];
        ASSERT_TRUE(platform_process_ended(pipe->pid, 5000, how, sizeof how));
        pipe->pid = 0;
    }

    // Every line up to the end of input.
    static std::vector<std::string> all_lines(Pipe* pipe) {
        std::vector<std::string> lines;
        char line[PIPE_BUFFER_SIZE];
        for (int guard = 0; guard < 1000; guard++) {
            if (pipe_get_line(pipe, line)) {
                // An over-long line shows as the length of the head delivered.
                lines.push_back(pipe->overlong ? "overlong " + std::to_string(strlen(line)) : line);
            } else if (pipe->eof) {
                break;
            } else {
                pipe_wait(pipe, nullptr, 1000);
            }
        }
        return lines;
    }
};

TEST_F(PipeTest, BytesBecomeLines) {
    std::string x4095(4095, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF and LF alike, an inner CR kept", "a\r\nb\nc\rd\n", {"a", "b", "c\rd"}},
        {"empty lines", "\n\r\nx\n", {"", "", "x"}},
        // A line is a line: one over-long line is reported once, and nothing
        // of its tail is ever delivered as a line of its own.
        {"5000 characters, then a line",
         std::string(5000, 'y') + "\nnext\n",
         {"overlong 4095", "next"}},
        {"4095 characters and CR LF", x4095 + "\r\nb\n", {x4095, "b"}},
        {"4096 characters and CR LF", x4095 + "x\r\nb\n", {"overlong 4095", "b"}},
        {"9000 characters across reads, a line after",
         std::string(9000, 'z') + "\nbestmove e2e4\n",
         {"overlong 4095", "bestmove e2e4"}},
        {"an over-long last line without LF",
         "a\n" + std::string(4096, 'y'),
         {"a", "overlong 4095"}},
        {"a last line without LF", "a\nlast", {"a", "last"}},
        {"a bare CR at the end of input", "a\nb\r", {"a", "b"}},
    };
    for (const Case& c : cases) {
        Pipe pipe;
        open_on_bytes(&pipe, c.bytes);
        EXPECT_EQ(all_lines(&pipe), c.lines) << c.what;
        pipe_close(&pipe);
    }
}

// The engine's standard error is a channel of its own: a flood of it never
// fills its pipe and holds the engine (the waits read it on the way), it is
// never read as protocol lines, and its last line is kept, cut to the buffer.
TEST_F(PipeTest, StandardErrorIsReadOnTheWayAndItsLastLineKept) {
    struct Case {
        const char* what;
        std::string script; // written to standard error, then "done" to the output
        std::string last;
    } cases[] = {
        {"a megabyte of lines", "yes 'error line' | head -n 90000 >&2; echo last words >&2",
         "last words"},
        {"an unended last line", "printf 'a\\nthe end' >&2", "the end"},
        {"a line longer than the buffer", "printf '%0700d\\n' 7 >&2",
         std::string(PIPE_ERROR_LINE_SIZE - 2, '0')},
        {"nothing", ":", ""},
    };
    for (const Case& c : cases) {
        write("engine.sh", c.script + "\necho done\n");
        Pipe pipe;
        pipe_open(&pipe, ("sh '" + path("engine.sh") + "'").c_str());
        EXPECT_EQ(all_lines(&pipe), std::vector<std::string>{"done"}) << c.what;
        // The output's end may come before the rest of standard error is read.
        for (int guard = 0; guard < 50 && pipe.errors >= 0; guard++) pipe_wait(&pipe, nullptr, 100);
        std::string last = pipe.last_error;
        if (c.last.size() > 100) last = last.substr(0, c.last.size());
        EXPECT_EQ(last, c.last) << c.what;
        pipe_reap(&pipe, 1000);
        pipe_close(&pipe);
    }
}

TEST_F(PipeTest, LinesOfOneReadNeedNoFurtherRead) {
    Pipe pipe;
    open_on_bytes(&pipe, "one\ntwo\nthree\n");
    char line[PIPE_BUFFER_SIZE];
    ASSERT_TRUE(pipe_get_line(&pipe, line));
    EXPECT_STREQ(line, "one");
    EXPECT_EQ(pipe.used, 10);
    // Any further read would now fail and mark the end of input.
    int input = pipe.input;
    pipe.input = -1;
    ASSERT_TRUE(pipe_get_line(&pipe, line));
    EXPECT_STREQ(line, "two");
    ASSERT_TRUE(pipe_get_line(&pipe, line));
    EXPECT_STREQ(line, "three");
    EXPECT_FALSE(pipe.eof);
    pipe.input = input;
    pipe_close(&pipe);
}

TEST_F(PipeTest, PartialLineWaitsForItsEnd) {
    Pipe pipe;
    pipe_open(&pipe, "sh -c 'printf abc; read x; echo \"def $x\"'");
    ASSERT_TRUE(pipe_wait(&pipe, nullptr, 5000));
    char line[PIPE_BUFFER_SIZE];
    EXPECT_FALSE(pipe_get_line(&pipe, line));
    EXPECT_EQ(pipe.used, 3);
    pipe_put_line(&pipe, "go", -1);
    ASSERT_TRUE(pipe_wait(&pipe, nullptr, 5000));
    ASSERT_TRUE(pipe_get_line(&pipe, line));
    EXPECT_STREQ(line, "abcdef go");
    pipe_close(&pipe);
    pipe_reap(&pipe, 1000);
}

TEST_F(PipeTest, LinesToTheEngineEndInLfAlone) {
    Pipe pipe;
    // The shell's read keeps a CR, and the brackets would show it.
    pipe_open(&pipe, "sh -c 'read -r x; printf \"[%s]\\n\" \"$x\"'");
    pipe_put_line(&pipe, "isready", -1);
    char line[PIPE_BUFFER_SIZE];
    for (int guard = 0; guard < 100 && !pipe_get_line(&pipe, line); guard++) {
        pipe_wait(&pipe, nullptr, 100);
    }
    EXPECT_STREQ(line, "[isready]");
    pipe_close(&pipe);
    pipe_reap(&pipe, 1000);
}

TEST_F(PipeTest, EnginePutSendsTheAssembledLineOnce) {
    start_fake("");
    engine_append("position startpos");
    engine_append(" moves");
    engine_put(" %s", "e2e4");
    // A long game's position command goes whole, far past the line buffer.
    std::string moves;
    engine_append("position startpos moves");
    for (int i = 0; i < 1500; i++) {
        engine_append(" %s", i % 2 == 0 ? "g1f3" : "g8f6");
        moves += i % 2 == 0 ? " g1f3" : " g8f6";
    }
    engine_put("%s", "");
    engine_put("quit");
    pipe_reap(&engine_pipe, 5000);
    pipe_close(&engine_pipe);

    std::vector<std::string> sent = {"position startpos moves e2e4",
                                     "position startpos moves" + moves, "quit"};
    EXPECT_EQ(transcript(), sent);
    int records = 0;
    for (const std::string& line : log_lines()) {
        if (line.rfind("Adapter->Engine: ", 0) == 0) records++;
    }
    EXPECT_EQ(records, 3);
    EXPECT_TRUE(log_has("Adapter->Engine: position startpos moves e2e4"));
}

// The lines of a group reach the engine in one write, so that its first read
// holds them all: the child reports the size of that one read. Lines put
// outside a group, and a wait for the engine, send what is held at once.
TEST_F(PipeTest, GroupedLinesGoInOneWrite) {
    engine_open("sh -c 'dd bs=4096 count=1 2>/dev/null | wc -c; cat'");
    engine_group_begin();
    engine_put("position startpos moves e2e4");
    // Time for the child to read whatever it has been given by now.
    platform_sleep_ms(50);
    engine_put("go wtime 300000 btime 300000");
    engine_group_end();
    char line[PIPE_BUFFER_SIZE];
    for (int guard = 0; guard < 100 && !engine_poll(line); guard++) engine_wait(100);
    EXPECT_STREQ(line, "58");
    // A wait sends what a group holds; the child (cat now) echoes it.
    engine_group_begin();
    engine_put("isready");
    engine_wait(0);
    for (int guard = 0; guard < 100 && !engine_poll(line); guard++) engine_wait(100);
    EXPECT_STREQ(line, "isready");
    engine_group_end();
    // Each line is logged once, in the order put.
    std::vector<std::string> sent;
    for (const std::string& l : log_lines()) {
        if (l.rfind("Adapter->Engine: ", 0) == 0) sent.push_back(l.substr(17));
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"position startpos moves e2e4",
                                              "go wtime 300000 btime 300000", "isready"}));
    pipe_close(&engine_pipe);
    pipe_reap(&engine_pipe, 1000);
}

TEST_F(PipeTest, GuiLinesAreLoggedAndItsEndIsReported) {
    // The GUI channel on a child's output stands in for standard input.
    write("gui.txt", "xboard\nprotover 2");
    pipe_open(&xboard_pipe, ("cat '" + path("gui.txt") + "'").c_str());
    std::vector<std::string> lines;
    char line[PIPE_BUFFER_SIZE];
    for (int turn = 0; turn < 100 && !xboard_closed(); turn++) {
        if (xboard_poll(line)) {
            lines.push_back(line);
        } else {
            pipe_wait(&xboard_pipe, nullptr, 100);
        }
    }
    // The last line, without its LF, is delivered before the end is reported.
    EXPECT_TRUE(xboard_closed());
    EXPECT_EQ(lines, (std::vector<std::string>{"xboard", "protover 2"}));
    EXPECT_FALSE(xboard_poll(line));
    EXPECT_TRUE(log_has("XBoard->Adapter: xboard"));
    EXPECT_TRUE(log_has("XBoard->Adapter: protover 2"));
    pipe_reap(&xboard_pipe, 1000);
    pipe_close(&xboard_pipe);
}

} // namespace

// The engine's start and end as a user meets them: the built program, run
// with an INI file that names the fake engine, its standard input closed, a
// GUI's lines from a file, or a terminal.
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_folder.h"

namespace {

class EngineProgram : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        std::filesystem::create_directories(path("engine"));
    }
    // Runs the program on the INI file, with gui.txt (when given) as what the
    // GUI sends; its standard error is kept in err.
    int run_ini(const std::string& ini, const std::string& gui = "", int seconds = 30) {
        write("test.ini", ini);
        write("gui.txt", gui);
        // The program's standard input comes from gui.txt, not /dev/null.
        ProgramRun result =
            run("test.ini", gui.empty() ? "" : "sh -c 'exec \"$0\" \"$@\" <gui.txt'", seconds);
        err = result.err;
        stdout_text = result.out;
        return result.status;
    }
    std::string err;
    std::string stdout_text;
};

TEST_F(EngineProgram, IniOptionsReachTheEngineInItsFolder) {
    write("engine/script", "option name Hash type spin default 16 min 1 max 1024\n"
                           "option name Move Overhead type spin default 10 min 0 max 5000\n");
    EXPECT_EQ(run_ini("EngineDir = engine\n"
                      "EngineCommand = '" FAKE_ENGINE_BIN "' script received.txt\n"
                      "Log = true\n"
                      "LogFile = quendrix.log\n"
                      "[Engine]\n"
                      "Hash = 128\n"
                      "Move Overhead = 10\n"
                      "Contempt = 24\n"),
              0);
    std::vector<std::string> sent = test_lines(read("engine/received.txt"));
    ASSERT_GE(sent.size(), 4u) << err;
    std::vector<std::string> start(sent.begin(), sent.begin() + 3);
    EXPECT_EQ(start, (std::vector<std::string>{"uci", "setoption name Hash value 128", "isready"}));
    EXPECT_EQ(sent.back(), "quit");
    // The program's own relative file names stay in its own folder.
    EXPECT_TRUE(std::filesystem::exists(path("quendrix.log")));
    EXPECT_FALSE(std::filesystem::exists(path("engine/quendrix.log")));
    EXPECT_NE(read("quendrix.log").find("QUENDRIX engine exited with status 0"), std::string::npos);
}

TEST_F(EngineProgram, AnEngineThatCannotStartOrDiesIsNamed) {
    struct Case {
        std::string command;
        std::string message;
    } cases[] = {
        {"/no/such/engine", "engine_poll(): the engine has gone: EngineCommand \"/no/such/engine\" "
                            "exited with status 127: command not found"},
        {"'" FAKE_ENGINE_BIN "' engine/crash", "was killed by signal 11 (SIGSEGV)"},
    };
    write("engine/crash", "on uci => crash\n");
    for (const Case& c : cases) {
        EXPECT_EQ(run_ini("EngineCommand = " + c.command + "\n[Engine]\n"), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// An INI line is a line: one longer than 255 characters is a syntax error that
// names the file and the line, and its tail never becomes a setting of its own
// (here an EngineCommand hidden in a comment); a second [Engine] header is an
// error of its own, not an unknown section.
TEST_F(EngineProgram, OverlongIniLinesAndASecondEngineSectionAreNamed) {
    write("engine/script", "option name Hash type spin default 16 min 1 max 1024\n");
    std::string engine = "EngineCommand = '" FAKE_ENGINE_BIN "' engine/script\n";
    std::string hidden = "; " + std::string(253, '-') + "EngineCommand = /no/such/engine\n";
    struct Case {
        std::string ini;
        std::string message;
    } cases[] = {
        {engine + hidden + "[Engine]\n",
         "parse_option(): line 2 of \"test.ini\" is longer than 255 characters\n"},
        {engine + "[Engine]\nHash = " + std::string(300, '1') + "\n",
         "parse_option(): line 3 of \"test.ini\" is longer than 255 characters\n"},
        {engine + "[Engine]\nHash = 16\n[ENGINE]\n",
         "parse_option(): a second [Engine] section at line 4 of \"test.ini\"\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_ini(c.ini), 1) << c.message;
        EXPECT_EQ(err, c.message);
    }
    // A line of exactly 255 characters is still a line.
    std::string longest = engine + "; " + std::string(253, '-') + "\n[Engine]\n";
    EXPECT_EQ(run_ini(longest), 0) << err;
}

// An engine that stops reading while the GUI keeps the program writing to it
// (each "go" sends a position and a go line, each "force" a stop) cannot hold
// the program: once its input is full the program ends with a clear error, and
// the engine with it.
TEST_F(EngineProgram, AnEngineThatStopsReadingEndsTheProgram) {
    write("engine/script", "on go* => hang\n");
    std::string gui = "xboard\nprotover 2\nnew\ngo\n";
    for (int i = 0; i < 1500; i++) gui += "force\ngo\n";
    gui += "quit\n";
    EXPECT_EQ(run_ini("EngineCommand = '" FAKE_ENGINE_BIN "' engine/script\n"
                      "Log = true\n"
                      "[Engine]\n",
                      gui),
              1);
    EXPECT_NE(err.find("engine_put(): the engine has stopped reading its input: EngineCommand"),
              std::string::npos)
        << err;
    EXPECT_NE(read("quendrix.log").find("QUENDRIX engine was killed by signal 15 (SIGTERM)"),
              std::string::npos);
}

// Keystrokes typed at a terminal before the program is ready are not commands:
// the GUI channel discards them when it opens on a terminal. The terminal is
// the pseudo-terminal of script(1); the engine's slow "uciok" makes sure the
// first line is typed before the channel opens, the rest only after it.
TEST_F(EngineProgram, InputTypedAheadAtATerminalIsDiscarded) {
    write("engine/script", "on uci => sleep 300 ; uci\n");
    write("test.ini", "EngineCommand = '" FAKE_ENGINE_BIN "' engine/script engine/received.txt\n"
                      "Log = true\n"
                      "[Engine]\n");
    write("typist.sh", "printf 'typed ahead\\n'\n"
                       "for i in $(seq 200); do\n"
                       "    grep -q isready engine/received.txt 2>/dev/null && break\n"
                       "    sleep 0.05\n"
                       "done\n"
                       "sleep 0.2\n"
                       "printf 'protover 2\\nquit\\n'\n"
                       "sleep 0.5\n");
    std::string command = "cd '" + dir + "' && sh typist.sh | timeout 30 script -qec \"'" +
                          QUENDRIX_BIN + "' test.ini\" /dev/null >stdout.txt 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << read("stdout.txt");
    std::string log = read("quendrix.log");
    EXPECT_EQ(log.find("XBoard->Adapter: typed ahead"), std::string::npos) << log;
    EXPECT_NE(log.find("XBoard->Adapter: protover 2"), std::string::npos) << log;
}

} // namespace

namespace {

// An engine that never answers "uci" (an XBoard engine named by mistake) ends
// the program with a clear error after the handshake's limit, and is ended too.
// Meanwhile the GUI's "protover" is answered with "feature done=0", so that it
// waits instead of starting the game, and the GUI is told why the program ends.
TEST_F(EngineProgram, AnEngineThatNeverAnswersUciIsNamed) {
    write("engine/silent", "on uci\n");
    EXPECT_EQ(run_ini("EngineCommand = '" FAKE_ENGINE_BIN "' engine/silent\n[Engine]\n",
                      "xboard\nprotover 2\n", 60),
              1);
    EXPECT_NE(err.find("uci_handshake(): no \"uciok\" within 30 seconds: EngineCommand"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("is not a UCI engine"), std::string::npos) << err;
    std::vector<std::string> out = test_lines(stdout_text);
    ASSERT_EQ(out.size(), 3u) << stdout_text;
    EXPECT_EQ(out[1], "feature done=0");
    EXPECT_EQ(out[2].rfind("tellusererror no \"uciok\" within 30 seconds", 0), 0u) << out[2];
}

} // namespace

namespace {

// With SyncStop, an engine that never answers "stop" cannot hold the program
// deaf to the GUI: after the stop's limit it ends with a clear error.
TEST_F(EngineProgram, AnEngineThatIgnoresStopIsNamed) {
    write("engine/deaf", "on go*\non stop\n");
    EXPECT_EQ(run_ini("EngineCommand = '" FAKE_ENGINE_BIN "' engine/deaf\nSyncStop = true\n"
                      "[Engine]\n",
                      "xboard\nprotover 2\nnew\ngo\nforce\nquit\n", 60),
              1);
    EXPECT_NE(err.find("uci_stop_wait(): no \"bestmove\" within 10 seconds of \"stop\": "
                       "EngineCommand"),
              std::string::npos)
        << err;
}

} // namespace

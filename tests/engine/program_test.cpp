// The engine's start and end as a user meets them: the built program, run
// with an INI file that names the fake engine, its standard input closed, a
// GUI's lines from a file, or a terminal.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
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

// "command not found" only for a command that never ran. An engine that ran
// and then died with the same status 127 (as one does whose dynamic linker
// misses a symbol when an option is set) is named by its status and its own
// last line on standard error, not by what it said last on its output.
TEST_F(EngineProgram, AnEngineThatCannotStartOrDiesIsNamed) {
    struct Case {
        std::string command;
        std::string message;
        std::string absent;
    } cases[] = {
        {"/no/such/engine",
         "engine_poll(): the engine has gone: EngineCommand \"/no/such/engine\" "
         "exited with status 127: command not found",
         "never"},
        {"'" FAKE_ENGINE_BIN "' engine/crash", "was killed by signal 11 (SIGSEGV)\n", "not found"},
        {"sh engine/dying.sh",
         "the engine has gone: EngineCommand \"sh engine/dying.sh\" exited with status 127; its "
         "last line on standard error: ./dying: symbol lookup error: ./dying: undefined symbol: "
         "tb_init_impl\n",
         "not found"},
    };
    write("engine/crash", "on uci => crash\n");
    write("engine/dying.sh",
          "while read line; do\n"
          "  case \"$line\" in\n"
          "    uci) echo 'id name Dying'\n"
          "         echo './dying: symbol lookup error: ./dying: undefined symbol: "
          "tb_init_impl' >&2\n"
          "         echo 'info string after the error'; exit 127;;\n"
          "  esac\n"
          "done\n");
    for (const Case& c : cases) {
        EXPECT_EQ(run_ini("EngineCommand = " + c.command + "\n[Engine]\n"), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(err.find(c.absent), std::string::npos) << err;
    }
}

// An engine command that is the path of an executable file is that file, even
// with blanks in its folder's name and its own (as GUIs hand over a path), and
// a script without a "#!" line too; any other command line is still run by
// the shell.
TEST_F(EngineProgram, AnEnginePathWithBlanksStaysOnePath) {
    std::filesystem::create_directories(path("my engines"));
    write("engine/script", "");
    write("gui.txt", "xboard\nprotover 2\nquit\n");
    for (const char* first_line : {"#!/bin/sh\n", ""}) {
        SCOPED_TRACE(first_line);
        std::filesystem::remove(path("received.txt"));
        write("my engines/stock fish", first_line + std::string("exec '" FAKE_ENGINE_BIN "' '") +
                                           path("engine/script") + "' '" + path("received.txt") +
                                           "'\n");
        std::filesystem::permissions(path("my engines/stock fish"),
                                     std::filesystem::perms::owner_all);
        ProgramRun result = run("--engine '" + path("my engines/stock fish") + "'",
                                "sh -c 'exec \"$0\" \"$@\" <gui.txt'");
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<std::string> sent = test_lines(read("received.txt"));
        ASSERT_FALSE(sent.empty()) << result.err;
        EXPECT_EQ(sent.front(), "uci");
        EXPECT_EQ(sent.back(), "quit");
    }
}

// The GUI charges its own delays (XBoard's move animation) to the engine's
// clock: an engine with a move overhead option gets 200 ms, unless the user
// set the option (in the INI file or on the command line, even to less) or
// the engine's own default is higher already.
TEST_F(EngineProgram, AMoveOverheadTheUserLeftAloneIsGivenRoomForTheGui) {
    struct Case {
        const char* what;
        std::string option;  // the engine's announcement
        std::string setting; // the INI file's engine part
        std::string arguments;
        std::vector<std::string> sent; // the setoption lines the engine got
    } cases[] = {
        {"Stockfish's name",
         "option name Move Overhead type spin default 10 min 0 max 5000",
         "",
         "",
         {"setoption name Move Overhead value 200"}},
        {"one word, another case",
         "option name moveoverhead type spin default 100 min 0 max 900",
         "",
         "",
         {"setoption name moveoverhead value 200"}},
        {"held to the engine's range",
         "option name Move_Overhead type spin default 5 min 0 max 50",
         "",
         "",
         {"setoption name Move_Overhead value 50"}},
        {"a higher default of its own",
         "option name MoveOverhead type spin default 300 min 0 max 900",
         "",
         "",
         {}},
        {"set in the INI file",
         "option name Move Overhead type spin default 10 min 0 max 5000",
         "Move Overhead = 20\n",
         "",
         {"setoption name Move Overhead value 20"}},
        {"set on the command line",
         "option name Move Overhead type spin default 10 min 0 max 5000",
         "",
         " --engine-option 'Move Overhead=0'",
         {"setoption name Move Overhead value 0"}},
        {"no such option", "option name Hash type spin default 16 min 1 max 1024", "", "", {}},
    };
    for (const Case& c : cases) {
        write("engine/script", c.option + "\n");
        std::filesystem::remove(path("engine/received.txt"));
        write("test.ini", "EngineDir = engine\n"
                          "EngineCommand = '" FAKE_ENGINE_BIN "' script received.txt\n"
                          "[Engine]\n" +
                              c.setting);
        write("gui.txt", "");
        EXPECT_EQ(run("test.ini" + c.arguments).status, 0) << c.what;
        std::vector<std::string> sent;
        for (const std::string& line : test_lines(read("engine/received.txt")))
            if (line.rfind("setoption", 0) == 0) sent.push_back(line);
        EXPECT_EQ(sent, c.sent) << c.what;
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

namespace {

// Whether the process is there and has not ended (a zombie has).
bool process_running(int pid) {
    std::string stat = test_read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool wait_process_gone(int pid, int limit_ms) {
    for (int waited = 0; waited < limit_ms; waited += 20) {
        if (!process_running(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !process_running(pid);
}

// A second signal while the program quits ends it at once, and still ends
// the engine (in a process group of its own, so no signal to the program
// reaches it), here one that ignores "quit" and would otherwise be waited for
// and terminated a second later: the adapter with SIGTERM (SIGINT, which
// XBoard sends its engines, it ignores), and epd-test in a search with SIGINT.
TEST_F(EngineProgram, ASecondSignalDuringTheQuitEndsTheEngineToo) {
    struct Case {
        const char* what;
        std::string arguments;
        int number;
        const char* busy; // the engine's line once the program is under way
    } cases[] = {
        {"adapter", "test.ini", SIGTERM, "isready"},
        {"epd-test", "epd-test -ini test.ini -epd suite.epd -max-time 60", SIGINT, "go *"},
    };
    write("suite.epd", "4k3/8/8/8/8/8/8/4K2R w K - bm O-O; id \"castle\";\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path("engine.pid"));
        std::filesystem::remove(path("received.txt"));
        write("engine/stays", "pidfile " + path("engine.pid") +
                                  "\non go* => hold bestmove e1g1\non quit => hang\n");
        write("test.ini", "EngineCommand = '" FAKE_ENGINE_BIN "' engine/stays received.txt\n"
                          "Log = true\nLogFile = quendrix.log\n[Engine]\n");
        // The GUI's end stays open, so that only the signals end the program;
        // what holds it open is ended at the end, and no output of the test waits for it.
        std::string command = "cd '" + dir + "' && ((sleep 30 & echo $! >sleep.pid; wait) | '" +
                              QUENDRIX_BIN + "' " + c.arguments +
                              " >out.txt 2>err.txt & echo $! >quendrix.pid) "
                              "</dev/null >/dev/null 2>&1";
        ASSERT_EQ(system(command.c_str()), 0);
        auto engine_got = [&](const std::string& pattern) {
            for (const std::string& line : test_lines(read("received.txt"))) {
                if (pattern.back() == '*'
                        ? line.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0
                        : line == pattern)
                    return true;
            }
            return false;
        };
        int quendrix = 0;
        int engine = 0;
        for (int waited = 0; waited < 10000 && (quendrix == 0 || engine == 0); waited += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!engine_got(c.busy)) continue;
            quendrix = atoi(read("quendrix.pid").c_str());
            engine = atoi(read("engine.pid").c_str());
        }
        ASSERT_GT(quendrix, 0);
        ASSERT_GT(engine, 0);
        ASSERT_EQ(kill(quendrix, c.number), 0);
        // The quit is under way once "quit" went to the engine, which stays.
        for (int waited = 0; waited < 5000 && !engine_got("quit"); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(engine_got("quit"));
        kill(quendrix, c.number);
        EXPECT_TRUE(wait_process_gone(quendrix, 5000));
        // Well before the second in which the quit itself would have ended it.
        EXPECT_TRUE(wait_process_gone(engine, 500)) << "the engine still runs";
        if (process_running(engine)) kill(engine, SIGKILL);
        EXPECT_EQ(read("quendrix.log").find("terminating it"), std::string::npos);
        int holder = atoi(read("sleep.pid").c_str());
        if (holder > 0) kill(holder, SIGKILL);
    }
}

} // namespace

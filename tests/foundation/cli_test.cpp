// The command line and the INI file as a user meets them, on the built
// program: usage errors with status 2, the help of each mode, the engine
// named on the command line with no INI file, the command line over the INI
// file, warnings for settings that set nothing, and the ends by SIGINT and
// SIGTERM in each mode (on a terminal and under a GUI's pipes).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "adapter/gui_driver.h"
#include "support/program_folder.h"

namespace {

using Lines = std::vector<std::string>;

const std::string FAKE_ENGINE = "'" FAKE_ENGINE_BIN "' engine.script engine.txt";

// Waits for the process to end by itself; its exit status, or -1.
int wait_exit(pid_t pid, int timeout_ms = 5000) {
    int status = 0;
    for (int waited = 0; waited < timeout_ms; waited += 2) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

class Cli : public ProgramFolderTest {
  protected:
    void TearDown() override {
        if (gui.pid > 0) gui_finish(&gui, false);
        ProgramFolderTest::TearDown();
    }

    // Starts the adapter under the test's GUI with the arguments, the fake
    // engine's script in engine.script.
    void start(const std::string& script, const Lines& arguments) {
        write("engine.script", "pidfile engine.pid\n" + script);
        ASSERT_TRUE(gui_start(&gui, dir, arguments));
    }

    // Waits until the file holds the text; false at the deadline.
    bool wait_for(const std::string& file, const std::string& text, int timeout_ms = 5000) {
        for (int waited = 0; waited < timeout_ms; waited += 5) {
            if (read(file).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The GUI's lines from gui.txt instead of /dev/null.
    ProgramRun run_gui(const std::string& arguments, const std::string& lines) {
        write("gui.txt", lines);
        return run(arguments, "sh -c 'exec \"$0\" \"$@\" <gui.txt'");
    }

    // The GUI's lines through a pipe that stays open until the program has
    // ended, so that its end is its own and not the GUI's closing.
    ProgramRun run_gui_open(const std::string& arguments, const std::string& lines) {
        std::string fifo = path("gui.fifo");
        unlink(fifo.c_str());
        if (mkfifo(fifo.c_str(), 0600) != 0) return {-1, "", "no fifo"};
        pid_t pid = start_in_background(arguments, "<gui.fifo >stdout.txt 2>stderr.txt");
        // Opened once the program has its end open: a start that fails
        // before then ends the wait instead of hanging it.
        int gui_fd = -1;
        for (int tried = 0; gui_fd < 0 && tried < 5000; tried += 5) {
            gui_fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (gui_fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (gui_fd >= 0) fcntl(gui_fd, F_SETFL, 0);
        bool written = gui_fd >= 0 && ::write(gui_fd, lines.data(), lines.size()) >= 0;
        int status = wait_exit(pid, 10000);
        if (gui_fd >= 0) close(gui_fd);
        int code = written ? status : -1;
        return {code, read("stdout.txt"), read("stderr.txt")};
    }

    // Starts the program in the test's folder with the arguments (shell text),
    // its output in out.txt unless redirect says otherwise, without waiting
    // for it; its process id.
    pid_t start_in_background(const std::string& arguments,
                              const std::string& redirect = ">out.txt 2>&1") const {
        std::string command =
            "cd '" + dir + "' && exec '" QUENDRIX_BIN "' " + arguments + " " + redirect;
        pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
            _exit(127);
        }
        return pid;
    }

    GuiRun gui;
};

const char* const BANNER_PREFIX = "Quendrix ";
const char* const HASH_OPTION = "option name Hash type spin default 16 min 1 max 1024\n";

TEST_F(Cli, MistakesOnTheCommandLineAreOneLineAndStatusTwo) {
    write("a.bin", "");
    struct Case {
        const char* arguments;
        const char* err;
    } cases[] = {
        {"--bogus", "quendrix: unknown option \"--bogus\" (see quendrix --help)"},
        {"-engine", "quendrix: option \"--engine\" needs a value (CMD)"},
        {"--engine sf --log", "quendrix: option \"--log\" needs a value (FILE)"},
        {"--set Hash", "quendrix: option \"--set\" needs NAME=VALUE, not \"Hash\""},
        {"--set =1", "quendrix: option \"--set\" needs NAME=VALUE, not \"=1\""},
        {"--set Book=", "quendrix: option \"--set\" needs NAME=VALUE, not \"Book=\""},
        {"--set CanPonderr=true",
         "quendrix: option \"--set\": Quendrix has no option \"CanPonderr\""},
        {"--engine-option=Hash",
         "quendrix: option \"--engine-option\" needs NAME=VALUE, not \"Hash\""},
        {"a.ini b.ini", "quendrix: unexpected argument \"b.ini\""},
        {"epd-test -min-game 3", "quendrix epd-test: unknown option \"-min-game\" (see quendrix "
                                 "epd-test --help)"},
        {"epd-test -epd", "quendrix epd-test: option \"-epd\" needs a value (FILE)"},
        {"epd-test -max-time abc",
         "quendrix epd-test: option \"-max-time\" needs a number from 0.001 "
         "to 2147483, not \"abc\""},
        {"epd-test -min-time 1s",
         "quendrix epd-test: option \"-min-time\" needs a number from 0 to "
         "2147483, not \"1s\""},
        {"epd-test -max-time inf",
         "quendrix epd-test: option \"-max-time\" needs a number from 0.001 "
         "to 2147483, not \"inf\""},
        {"epd-test -max-time 0",
         "quendrix epd-test: option \"-max-time\" needs a number from 0.001 "
         "to 2147483, not \"0\""},
        {"epd-test -min-depth 2.5", "quendrix epd-test: option \"-min-depth\" needs a whole "
                                    "number of at least 0, not \"2.5\""},
        {"epd-test -max-depth=0", "quendrix epd-test: option \"-max-depth\" needs a whole "
                                  "number of at least 1, not \"0\""},
        {"epd-test -depth-delta ''", "quendrix epd-test: option \"-depth-delta\" needs a whole "
                                     "number of at least 0, not \"\""},
        {"epd-test suite.epd", "quendrix epd-test: unexpected argument \"suite.epd\""},
        {"make-book -min-game abc", "quendrix make-book: option \"-min-game\" needs a whole "
                                    "number of at least 0, not \"abc\""},
        {"make-book -min-game -5", "quendrix make-book: option \"-min-game\" needs a whole "
                                   "number of at least 0, not \"-5\""},
        {"make-book -max-ply 99999999999", "quendrix make-book: option \"-max-ply\" needs a whole "
                                           "number of at least 1, not \"99999999999\""},
        {"make-book -max-ply 0", "quendrix make-book: option \"-max-ply\" needs a whole number of "
                                 "at least 1, not \"0\""},
        {"make-book -min-score 50%", "quendrix make-book: option \"-min-score\" needs a number "
                                     "from 0 to 100, not \"50%\""},
        {"make-book -min-score 100.5", "quendrix make-book: option \"-min-score\" needs a number "
                                       "from 0 to 100, not \"100.5\""},
        {"make-book -threads 0", "quendrix make-book: option \"-threads\" needs a whole number "
                                 "from 1 to 256, not \"0\""},
        {"make-book --threads=257", "quendrix make-book: option \"-threads\" needs a whole number "
                                    "from 1 to 256, not \"257\""},
        {"make-book -memory -1", "quendrix make-book: option \"-memory\" needs a whole number of "
                                 "at least 1, not \"-1\""},
        {"make-book -pgn", "quendrix make-book: option \"-pgn\" needs a value (FILE)"},
        {"make-book -pgn book.pgn -white", "quendrix make-book: unknown option \"-white\" (see "
                                           "quendrix make-book --help)"},
        {"make-book -uniform=yes", "quendrix make-book: option \"-uniform\" takes no value"},
        {"make-book --engine sf", "quendrix make-book: unknown option \"--engine\" (see quendrix "
                                  "make-book --help)"},
        {"make-book games.pgn", "quendrix make-book: unexpected argument \"games.pgn\""},
        {"merge-book -in1 a.bin -in2", "quendrix merge-book: option \"-in2\" needs a value (FILE)"},
        {"merge-book -in1 a.bin -in2 a.bin -bogus", "quendrix merge-book: unknown option "
                                                    "\"-bogus\" (see quendrix merge-book --help)"},
        {"merge-book -in2 a.bin -out c.bin", "quendrix merge-book: option \"-in1\" is missing "
                                             "(see quendrix merge-book --help)"},
        {"merge-book -in1 a.bin", "quendrix merge-book: option \"-in2\" is missing (see "
                                  "quendrix merge-book --help)"},
        // Quendrix's own options take only values of their kind and range.
        {"--set ResignScore=abc", "quendrix: option \"--set\": ResignScore takes a whole number "
                                  "from -1000000 to 1000000, not \"abc\""},
        {"--set resignmoves=0", "quendrix: option \"--set\": ResignMoves takes a whole number "
                                "from 1 to 1000, not \"0\""},
        {"--engine sf --set MateScore=1e4", "quendrix: option \"--set\": MateScore takes a whole "
                                            "number from 100 to 1000000, not \"1e4\""},
        {"--set KibitzDelay=-0.5", "quendrix: option \"--set\": KibitzDelay takes a number from "
                                   "0 to 86400, not \"-0.5\""},
        {"epd-test --set Book=on", "quendrix epd-test: option \"--set\": Book takes true or false "
                                   "(yes or no, 1 or 0), not \"on\""},
    };
    for (const Case& c : cases) {
        ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_EQ(r.err, std::string(c.err) + "\n") << c.arguments;
        // Nothing was started or written: no INI file is here to read.
        EXPECT_EQ(test_lines(r.out).size(), 1u) << c.arguments << "\n" << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(path("book.bin")));
    EXPECT_FALSE(std::filesystem::exists(path("out.bin")));
}

TEST_F(Cli, HelpListsTheOptionsOfEachMode) {
    struct Case {
        const char* arguments;
        Lines listed;
        Lines absent;
    } cases[] = {
        {"--help",
         {"quendrix [OPTIONS] [INI-FILE]", "quendrix make-book", "quendrix merge-book",
          "quendrix epd-test", "--engine CMD", "--engine-dir DIR", "--ini FILE", "--set NAME=VALUE",
          "--engine-option NAME=VALUE", "--log FILE", "-pgn FILE", "-only-white", "-in1 FILE",
          "-max-time S", "man quendrix", "README.md"},
         {}},
        {"make-book --help",
         {"quendrix make-book [OPTIONS]", "-pgn FILE", "-bin FILE", "-max-ply N", "-min-game N",
          "-min-score P", "-only-white", "-only-black", "-uniform"},
         {"--engine", "-in1", "epd"}},
        {"merge-book -in1 x --help", {"-in1 FILE", "-in2 FILE", "-out FILE"}, {"--engine"}},
        {"--help", {"quendrix book-show [OPTIONS]"}, {}},
        {"book-show --help", {"-bin FILE", "-fen FEN", "-moves MOVES", "-depth N"}, {"--engine"}},
        {"epd-test --help",
         {"-epd FILE", "-min-depth N", "-depth-delta N", "--engine CMD", "--engine-option"},
         {"-pgn"}},
        {"--engine sf --help", {"make-book"}, {}},
    };
    for (const Case& c : cases) {
        ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments;
        EXPECT_EQ(r.err, "") << c.arguments;
        EXPECT_EQ(r.out.rfind(BANNER_PREFIX, 0), 0u) << c.arguments;
        for (const std::string& text : c.listed)
            EXPECT_NE(r.out.find(text), std::string::npos) << c.arguments << ": " << text;
        for (const std::string& text : c.absent)
            EXPECT_EQ(r.out.find(text), std::string::npos) << c.arguments << ": " << text;
    }
}

// A book that cannot be written is an error before the first game is read
// (no "inserting games" line), and nothing is left behind.
TEST_F(Cli, MakeBookTellsAnUnwritableBookFirst) {
    write("games.pgn", "[Result \"1-0\"]\n1. e4 e5 1-0\n");
    struct Case {
        const char* book;
        const char* err;
    } cases[] = {
        {"no-such-folder/book.bin", "book_save(): can't open file \"no-such-folder/book.bin\" for "
                                    "writing: No such file or directory\n"},
        {"games.pgn/book.bin",
         "book_save(): can't open file \"games.pgn/book.bin\" for writing: Not a directory\n"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run(std::string("make-book -pgn games.pgn -min-game 1 -bin ") + c.book);
        EXPECT_EQ(r.status, 1) << c.book;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(test_lines(r.out).size(), 1u) << r.out; // the banner alone
    }
    Lines files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Lines{"games.pgn", "stderr.txt", "stdout.txt"}));
}

// The tools' options in their long forms make the same book as in their own.
TEST_F(Cli, ToolOptionsAlsoReadInTheLongForms) {
    write("games.pgn", "[Result \"1-0\"]\n1. e4 e5 1-0\n[Result \"0-1\"]\n1. d4 d5 0-1\n");
    ASSERT_EQ(run("make-book -pgn games.pgn -bin a.bin -min-game 1 -max-ply 1").status, 0);
    ASSERT_EQ(run("make-book --pgn=games.pgn --bin b.bin --min-game=1 -max-ply=1").status, 0);
    EXPECT_EQ(read("a.bin").size(), 16u); // 1. e4, the one move that scored
    EXPECT_EQ(read("a.bin"), read("b.bin"));
}

// With --engine and no --ini no INI file is read (an unreadable one lies
// here): the defaults apply, and a game is played.
TEST_F(Cli, TheEngineOnTheCommandLinePlaysWithoutAnIniFile) {
    write("quendrix.ini", "no header: reading this file would fail\n");
    start(std::string(HASH_OPTION) + "on go* => send bestmove e7e5\n",
          {"--engine", FAKE_ENGINE, "--log", "run.log", "--engine-option", "Hash=64", ""});
    gui_send(&gui, "xboard");
    gui_send(&gui, "protover 2");
    Lines features = gui_read_until(&gui, "feature done=1");
    ASSERT_FALSE(features.empty());
    EXPECT_EQ(features.back(), "feature done=1");
    gui_send(&gui, "new");
    gui_send(&gui, "usermove e2e4");
    EXPECT_EQ(gui_read_until(&gui, "move e7e5"), Lines{"move e7e5"});
    EXPECT_EQ(gui_finish(&gui), 0);
    Lines sent = test_lines(read("engine.txt"));
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(Lines(sent.begin(), sent.begin() + 3),
              (Lines{"uci", "setoption name Hash value 64", "isready"}));
    EXPECT_EQ(sent.back(), "quit");
    const std::string log = read("run.log");
    EXPECT_NE(log.find("QUENDRIX no INI file\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("INI file \""), std::string::npos) << log;
}

// The command line wins over the INI file, for Quendrix's own options and,
// sent after the INI file's, for the engine's.
TEST_F(Cli, TheCommandLineWinsOverTheIniFile) {
    write("engine.script", HASH_OPTION);
    write("my.ini", "EngineCommand = /no/such/engine\nEngineName = FromIni\nLog = true\n"
                    "LogFile = ini.log\n[Engine]\nHash = 32\n");
    ProgramRun r = run_gui("--ini my.ini --engine \"" + FAKE_ENGINE +
                               "\" --set EngineName=FromLine --set logfile=line.log "
                               "--engine-option Hash=64",
                           // "ping" waits for the engine's start-up; "quit" would not.
                           "xboard\nprotover 2\nping 1\nquit\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("feature myname=\"FromLine\""), std::string::npos) << r.out;
    Lines sent = test_lines(read("engine.txt"));
    ASSERT_GE(sent.size(), 4u) << r.err;
    EXPECT_EQ(
        Lines(sent.begin(), sent.begin() + 4),
        (Lines{"uci", "setoption name Hash value 32", "setoption name Hash value 64", "isready"}));
    EXPECT_NE(read("line.log").find("QUENDRIX INI file \"my.ini\"\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("ini.log")));
}

TEST_F(Cli, SettingsThatSetNothingAreWarnedAbout) {
    write("engine.script", HASH_OPTION);
    write("my.ini", "[Quendrix]\n"                       // 1: a heading
                    "CanPonderr = true\n"                // 2
                    "Hash 64   ; meant for the engine\n" // 3
                    "\n"                                 // 4
                    "   ; a comment, and blanks\n"       // 5
                    "EngineCommand = " +
                        FAKE_ENGINE +
                        "\n"                              // 6
                        "Log = true\nLogFile = run.log\n" // 7, 8
                        "[Engine]\n"                      // 9
                        "Threads 2\n"                     // 10
                        "Hash = 64\n");                   // 11
    // "ping" waits for the engine's start-up; "quit" would not.
    ProgramRun r = run_gui("my.ini", "ping 1\nquit\n");
    EXPECT_EQ(r.status, 0);
    const Lines warnings = {"my.ini:2: unknown option \"CanPonderr\" (ignored)",
                            "my.ini:3: no \"=\" in \"Hash 64\" (ignored)",
                            "my.ini:10: no \"=\" in \"Threads 2\" (ignored)"};
    Lines err, logged;
    for (const std::string& w : warnings) {
        err.push_back("warning: " + w);
        logged.push_back("QUENDRIX warning: " + w);
    }
    EXPECT_EQ(test_lines(r.err), err);
    Lines log;
    for (const std::string& line : test_lines(read("run.log")))
        if (line.find("warning") != std::string::npos) log.push_back(line);
    EXPECT_EQ(log, logged);
    EXPECT_NE(read("engine.txt").find("setoption name Hash value 64\n"), std::string::npos);
}

// A value that an option of Quendrix's own part does not take is warned about
// with the file and line, and the option keeps the value it had: UCIVersion
// stays 2, so a new game still gets "ucinewgame".
TEST_F(Cli, ValuesOutsideAnOptionsKindAreWarnedAboutAndChangeNothing) {
    write("engine.script", "");
    write("my.ini", "ResignScore = abc\n"         // 1
                    "ResignMoves = -3\n"          // 2
                    "MateScore = x ; no number\n" // 3
                    "UCIVersion = 0\n"            // 4
                    "Book = on\n"                 // 5
                    "KibitzDelay = 0.5\n"         // 6: taken
                    "Resign = YES\n"              // 7: taken
                    "EngineCommand = " +
                        FAKE_ENGINE + "\n[Engine]\n");
    ProgramRun r = run_gui("my.ini", "xboard\nprotover 2\nnew\nping 1\nquit\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test_lines(r.err),
              (Lines{"warning: my.ini:1: ResignScore takes a whole number from -1000000 to "
                     "1000000, not \"abc\" (ignored)",
                     "warning: my.ini:2: ResignMoves takes a whole number from 1 to 1000, not "
                     "\"-3\" (ignored)",
                     "warning: my.ini:3: MateScore takes a whole number from 100 to 1000000, not "
                     "\"x\" (ignored)",
                     "warning: my.ini:4: UCIVersion takes a whole number from 1 to 2, not \"0\" "
                     "(ignored)",
                     "warning: my.ini:5: Book takes true or false (yes or no, 1 or 0), not \"on\" "
                     "(ignored)"}));
    EXPECT_NE(read("engine.txt").find("ucinewgame\n"), std::string::npos) << read("engine.txt");
}

// A fatal error reaches the GUI's dialog without the program's inner names,
// with the setting to check and where it was set; standard error keeps the
// exact message.
TEST_F(Cli, TheGuiIsToldWhatFailedAndWhatToCheck) {
    const std::string engine = "'" FAKE_ENGINE_BIN "' engine.script engine.txt";
    struct Case {
        const char* script;
        std::string ini; // empty: everything on the command line
        std::string err;
        std::string told;
    } cases[] = {
        {"on uci => exit 3\n", "Log = false\nEngineCommand = " + engine + "\n[Engine]\n",
         "engine_poll(): the engine has gone: EngineCommand \"" + engine +
             "\" exited with status 3\n",
         "tellusererror the engine has gone: EngineCommand \"" + engine +
             "\" exited with status 3. Check EngineCommand on line 2 of my.ini; run that "
             "command in a terminal to see what it says."},
        {"on uci => exit 3\n", "",
         "engine_poll(): the engine has gone: EngineCommand \"" + engine +
             "\" exited with status 3\n",
         "tellusererror the engine has gone: EngineCommand \"" + engine +
             "\" exited with status 3. Check EngineCommand on the command line; run that "
             "command in a terminal to see what it says."},
        {"", "EngineCommand = " + engine + "\nBook = true\nBookFile = none.bin\n[Engine]\n",
         "book_open(): can't open file \"none.bin\": No such file or directory\n",
         "tellusererror can't open file \"none.bin\": No such file or directory. Check BookFile "
         "on line 3 of my.ini, or set Book = false."},
        {"", "EngineCommand = " + engine + "\nBook = true\n[Engine]\n",
         "book_open(): can't open file \"book.bin\": No such file or directory\n",
         "tellusererror can't open file \"book.bin\": No such file or directory. Check BookFile "
         "(not set, so \"book.bin\"; set it in my.ini or on the command line), or set Book = "
         "false."},
        {"", "", "book_open(): can't open file \"book.bin\": No such file or directory\n",
         "tellusererror can't open file \"book.bin\": No such file or directory. Check BookFile "
         "(not set, so \"book.bin\"; set it with --set BookFile=...), or set Book = false."},
    };
    for (const Case& c : cases) {
        write("engine.script", c.script);
        if (!c.ini.empty()) write("my.ini", c.ini);
        // No INI file: the engine, and for a book the book, on the command line.
        std::string arguments = "--engine \"" + engine + "\"";
        if (c.script[0] == '\0') arguments += " --set Book=true";
        ProgramRun r = run_gui_open(c.ini.empty() ? arguments : "my.ini", "xboard\nprotover 2\n");
        EXPECT_EQ(r.status, 1) << c.told;
        EXPECT_EQ(r.err, c.err);
        Lines out = test_lines(r.out);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), c.told);
    }
    // Nothing set at all: the way on reaches the GUI too.
    ProgramRun r = run_gui_open("", "xboard\nprotover 2\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test_lines(r.out).back(),
              "tellusererror Can't open file \"quendrix.ini\": No such file or directory. Start "
              "the engine without an INI file with \"quendrix --engine COMMAND\"; \"quendrix "
              "--help\" lists every option.");
}

TEST_F(Cli, AMissingEngineDirIsAnErrorThatNamesIt) {
    write("engine.script", "");
    write("my.ini", "EngineCommand = " + FAKE_ENGINE + "\nEngineDir = no-such-folder\n[Engine]\n");
    ProgramRun r = run("my.ini");
    EXPECT_EQ(r.err, "engine_startup(): can't enter EngineDir \"no-such-folder\": No such file or "
                     "directory\n");
    EXPECT_FALSE(std::filesystem::exists(path("engine.txt")));
}

// Under a GUI's pipes SIGINT is ignored (a GUI may signal its whole group);
// SIGTERM ends a search and the engine as "quit" does, with status 143.
TEST_F(Cli, UnderAGuiSigintIsIgnoredAndSigtermQuits) {
    start("on go* => send info depth 1 pv e7e5 ; hold bestmove e7e5\n",
          {"--engine", FAKE_ENGINE, "--log", "run.log"});
    gui_send(&gui, "xboard");
    gui_send(&gui, "new");
    gui_send(&gui, "usermove e2e4");
    ASSERT_TRUE(wait_for("engine.txt", "go "));
    kill(gui.pid, SIGINT);
    EXPECT_EQ(gui_sync(&gui), Lines{}); // still there, and answering
    kill(gui.pid, SIGTERM);
    EXPECT_EQ(wait_exit(gui.pid), 143);
    gui.pid = -1;
    close(gui.to_program);
    close(gui.from_program);
    Lines sent = test_lines(read("engine.txt"));
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(Lines(sent.end() - 2, sent.end()), (Lines{"stop", "quit"}));
    const std::string log = read("run.log");
    EXPECT_NE(log.find("QUENDRIX *** SIGTERM ***\nQUENDRIX *** QUIT ***\n"), std::string::npos)
        << log;
    EXPECT_TRUE(gui_process_gone(path("engine.pid")));
}

// On a terminal Ctrl-C (the terminal's SIGINT to its foreground group) ends
// the adapter with status 130; the engine, in a group of its own, is told to quit.
TEST_F(Cli, OnATerminalCtrlCQuits) {
    write("engine.script", "pidfile engine.pid\n");
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string terminal = ptsname(master);
    std::string engine = FAKE_ENGINE;
    std::string out = path("out.txt");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A session of its own whose controlling terminal is the new one.
        setsid();
        int slave = open(terminal.c_str(), O_RDWR);
        int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (slave < 0 || file < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(slave, 0);
        dup2(file, 1);
        dup2(file, 2);
        execl(QUENDRIX_BIN, QUENDRIX_BIN, "--engine", engine.c_str(), (char*)nullptr);
        _exit(127);
    }
    ASSERT_TRUE(wait_for("engine.txt", "isready"));
    ASSERT_EQ(::write(master, "\x03", 1), 1);
    EXPECT_EQ(wait_exit(pid), 130);
    close(master);
    EXPECT_EQ(test_lines(read("engine.txt")), (Lines{"uci", "isready", "quit"}));
    EXPECT_TRUE(gui_process_gone(path("engine.pid")));
}

// The EPD test ends on SIGINT even without a terminal: the search is stopped
// and the engine told to quit.
TEST_F(Cli, TheEpdTestEndsOnSigint) {
    write("engine.script", "on go* => send info depth 1 pv g2g7 ; hold bestmove g2g7\n");
    write("suite.epd", "7k/8/8/8/8/8/6Q1/6K1 w - - bm Qg7+; id \"mate\";\n");
    pid_t pid = start_in_background("epd-test --engine \"" + FAKE_ENGINE +
                                    "\" -epd suite.epd -max-time 60 -min-time 50 </dev/null");
    ASSERT_GE(pid, 0);
    ASSERT_TRUE(wait_for("engine.txt", "go "));
    kill(pid, SIGINT);
    EXPECT_EQ(wait_exit(pid), 130);
    Lines sent = test_lines(read("engine.txt"));
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(Lines(sent.end() - 2, sent.end()), (Lines{"stop", "quit"}));
}

// make-book ends at once on SIGTERM in the middle of its input (here a pipe
// that stays open, so the signal is sure to come first): the earlier book
// stays, no temporary file is left, and the status is 143.
TEST_F(Cli, MakeBookStoppedInTheMiddleKeepsTheEarlierBook) {
    write("book.bin", "earlier book");
    ASSERT_EQ(mkfifo(path("games.pgn").c_str(), 0600), 0);
    pid_t pid = start_in_background("make-book -pgn games.pgn -min-game 1");
    ASSERT_GE(pid, 0);
    int games = open(path("games.pgn").c_str(), O_WRONLY);
    ASSERT_GE(games, 0);
    std::string text;
    for (int i = 0; i < 2000; i++) text += "[Result \"1-0\"]\n1. e4 e5 2. Nf3 Nc6 1-0\n\n";
    ASSERT_EQ(::write(games, text.data(), text.size()), ssize_t(text.size()));
    ASSERT_TRUE(wait_for("out.txt", "inserting games"));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 143);
    close(games);
    EXPECT_EQ(read("book.bin"), "earlier book");
    Lines files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Lines{"book.bin", "games.pgn", "out.txt"}));
}

} // namespace

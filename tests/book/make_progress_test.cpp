// make-book's progress bar: on a terminal it is drawn on standard error while
// the games are read, erased before each progress line of standard output,
// drawn again at once below it, and erased at the end; standard output is the
// same as without a terminal, and without one standard error stays empty.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/program_folder.h"
#include "support/terminal.h"

namespace {

class MakeBookProgress : public ProgramFolderTest {};

TEST_F(MakeBookProgress, BarOnATerminalOnly) {
    std::string games;
    for (int i = 0; i < 20000; i++) games += "[Result \"1-0\"]\n1. e4 e5 2. Nf3 Nc6 1-0\n\n";
    write("games.pgn", games);
    const std::string arguments = "make-book -pgn games.pgn -bin out.bin";
    ProgramRun plain = run(arguments, "", 60);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(plain.out.find("10000 games ...\n20000 games ...\n20000 games.\n"), std::string::npos)
        << plain.out;

    TerminalRun tty = test_run_on_terminal("cd '" + dir + "' && timeout 60 '" QUENDRIX_BIN "' " +
                                           arguments + " </dev/null >stdout.txt");
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(read("stdout.txt"), plain.out);
    // Each draw starts by erasing the line; the last write erases the bar.
    std::regex drawn(R"(((\r\x1b\[K)+\[[#.]{20}\] +\d+\.\d%  \d+ games?(  [0-9.]+ games/s)?)"
                     R"((  \d+:\d\d left)?)+\r\x1b\[K)");
    EXPECT_TRUE(std::regex_match(tty.terminal, drawn)) << testing::PrintToString(tty.terminal);
    EXPECT_NE(tty.terminal.find("  1 game"), std::string::npos);
}

// With the count lines on the same terminal, the bar is back below each line
// at once, on every thread count: it is in sight for the whole run.
TEST_F(MakeBookProgress, BarIsRedrawnBelowEveryCountLine) {
    std::string games;
    for (int i = 0; i < 30000; i++) games += "[Result \"1-0\"]\n1. e4 e5 2. Nf3 Nc6 1-0\n\n";
    write("games.pgn", games);
    const std::string bar = R"(\r\x1b\[K\[[#.]{20}\] +\d+\.\d%  \d+ games?[^\r\n]*)";
    for (const char* threads : {"1", "3"}) {
        TerminalRun tty = test_run_on_terminal(
            "cd '" + dir + "' && timeout 60 '" QUENDRIX_BIN "' make-book -pgn games.pgn -threads " +
            threads + " </dev/null >&2");
        EXPECT_EQ(tty.status, 0);
        for (const char* count : {"10000", "20000", "30000"}) {
            std::regex redrawn(std::string(R"(\r\x1b\[K)") + count + R"( games \.\.\.\n)" + bar);
            EXPECT_TRUE(std::regex_search(tty.terminal, redrawn))
                << threads << " threads, " << count << ": " << testing::PrintToString(tty.terminal);
        }
    }
}

// Games read from standard input, of no size known beforehand: the bar shows
// the bytes read with the games and the rate.
TEST_F(MakeBookProgress, StandardInputShowsTheBytesRead) {
    std::string games;
    for (int i = 0; i < 20000; i++) games += "[Result \"1-0\"]\n1. e4 e5 2. Nf3 Nc6 1-0\n\n";
    write("games.pgn", games);
    ProgramRun plain = run("make-book -pgn games.pgn -bin file.bin", "", 60);
    ASSERT_EQ(plain.status, 0);
    for (const char* threads : {"1", "3"}) {
        TerminalRun tty = test_run_on_terminal("cd '" + dir +
                                               "' && cat games.pgn | timeout 60 '" QUENDRIX_BIN
                                               "' make-book -pgn - -bin pipe.bin -threads " +
                                               std::string(threads) + " >stdout.txt");
        EXPECT_EQ(tty.status, 0);
        EXPECT_EQ(read("pipe.bin"), read("file.bin"));
        std::regex drawn(R"(((\r\x1b\[K)+\d+(\.\d+)? [kMG]B read  \d+ games?(  [0-9.]+ games/s)?)+)"
                         R"(\r\x1b\[K)");
        EXPECT_TRUE(std::regex_match(tty.terminal, drawn))
            << threads << " threads: " << testing::PrintToString(tty.terminal);
        // The draw after the 20000th game has read the whole input (800 kB).
        EXPECT_NE(tty.terminal.find("\r\x1b[K800 kB read  20000 games"), std::string::npos)
            << testing::PrintToString(tty.terminal);
    }
}

// On a narrow terminal the bar is cut to one column less than its width, so
// that it never wraps onto a second line that its erase would not clear.
TEST_F(MakeBookProgress, BarFitsANarrowTerminal) {
    write("games.pgn", "[Result \"1-0\"]\n1. e4 e5 1-0\n");
    TerminalRun tty =
        test_run_on_terminal("cd '" + dir +
                                 "' && timeout 60 '" QUENDRIX_BIN
                                 "' make-book -pgn games.pgn -min-game 1 </dev/null >stdout.txt",
                             60, 20);
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(tty.terminal, "\r\x1b[K[##################\r\x1b[K"); // 19 columns
}

// A fatal error in the middle of the run erases the bar before its message.
TEST_F(MakeBookProgress, FatalErrorOnACleanLine) {
    write("games.pgn", "[Result \"1-0\"]\n1. e4 e5 1-0\n\n[Result \"0-1\"]\n1. e4 Ke7 0-1\n");
    TerminalRun tty = test_run_on_terminal("cd '" + dir +
                                           "' && timeout 60 '" QUENDRIX_BIN
                                           "' make-book -pgn games.pgn </dev/null >stdout.txt");
    EXPECT_EQ(tty.status, 1);
    std::regex shown(
        R"(\r\x1b\[K\[[#.]{20}\] +\d+\.\d%  1 game(  [0-9.]+ games/s)?(  \d+:\d\d left)?\r\x1b\[K)"
        R"(book_insert\(\): illegal move "Ke7" at line 5, column 6 in game 2 of "games.pgn"\n)");
    EXPECT_TRUE(std::regex_match(tty.terminal, shown)) << testing::PrintToString(tty.terminal);
}

} // namespace

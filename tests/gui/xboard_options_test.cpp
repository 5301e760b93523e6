// The engine's settings from the real XBoard GUI (on a virtual X display):
// XBoard's engine options, hash size, cores and tablebase folder reach
// Stockfish through Quendrix as "setoption" lines, and an analysis with
// MultiPV 3 shows three lines per depth in XBoard's engine output. Skips when
// XBoard, xvfb-run or Stockfish is not installed.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "gui_programs.h"
#include "support/program_folder.h"

namespace {

// The most lines XBoard received from the engine for one depth, counted by
// their first moves (a search may send one line twice, after a fail-high).
int most_lines_per_depth(const std::string& debug) {
    std::map<std::string, std::set<std::string>> first_moves; // by depth
    size_t most = 0;
    for (const std::string& line : test_lines(debug)) {
        size_t at = line.find("<first : ");
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + 9));
        std::string depth, score, time, nodes, first;
        if (!(words >> depth >> score >> time >> nodes >> first)) continue;
        if (depth.find_first_not_of("0123456789") != std::string::npos) continue;
        first_moves[depth].insert(first);
        most = std::max(most, first_moves[depth].size());
    }
    return int(most);
}

using XboardOptions = GuiStockfishTest;

TEST_F(XboardOptions, SettingsReachTheEngineAndAnalysisShowsSeveralLines) {
    std::filesystem::create_directories(path("engine"));
    std::filesystem::create_directories(path("syzygy"));
    write("engine/stockfish.ini", "EngineCommand = " + stockfish +
                                      "\nLog = true\nLogFile = quendrix.log\n[Engine]\n"
                                      "Hash = 16\nThreads = 1\n");
    // XBoard's settings are its own scratch file's, and HOME is the test folder.
    const std::string user_settings = gui_user_settings_state();
    std::string command =
        "exec timeout -k 5 60 " +
        gui_xboard_on_display(xvfb_run, 2300 + getpid() % 2000, xboard, path("xboardrc")) +
        " -fcp \"'" QUENDRIX_BIN "' stockfish.ini\"" + " -fd '" + path("engine") +
        "' -firstOptions 'Hash=32,MultiPV=3' -defaultHashSize 40" +
        " -defaultCacheSizeEGTB 4 -smpCores 2 -egtFormats 'syzygy:" + path("syzygy") + "'" +
        " -initialMode Analysis -debug -nameOfDebugFile xboard.debug" +
        " </dev/null >xboard.out 2>&1";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("HOME", dir.c_str(), 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
        _exit(127);
    }
    // Until a depth of the analysis has shown three lines, then XBoard is
    // ended as a user closes it (the signal reaches it through timeout).
    int lines = 0;
    for (int waited = 0; waited < 40000 && lines < 3; waited += 200) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lines = most_lines_per_depth(read("xboard.debug"));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_GE(lines, 3) << "see " << dir;
    EXPECT_EQ(gui_user_settings_state(), user_settings) << "XBoard wrote its user's settings";

    // XBoard tells Quendrix to quit as it closes, and Quendrix ends its engine.
    std::string log;
    for (int waited = 0; waited < 5000 && !gui_contains(log, "QUENDRIX *** QUIT ***");
         waited += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = read("engine/quendrix.log");
    }
    EXPECT_TRUE(gui_contains(log, "QUENDRIX *** QUIT ***")) << "see " << dir;

    // XBoard's memory is its hash size and its tablebase cache together. Hash
    // is XBoard's own setting, not in its engine dialog: its "Hash=32" of the
    // engine's options finds no such option there and is not sent.
    EXPECT_FALSE(gui_contains(log, "feature option=\"Hash ")) << "see " << dir;
    EXPECT_FALSE(gui_contains(log, "XBoard->Adapter: option Hash=")) << "see " << dir;
    for (const char* line : {
             "XBoard->Adapter: option MultiPV=3\nAdapter->Engine: setoption name MultiPV value 3\n",
             "XBoard->Adapter: memory 44\nAdapter->Engine: setoption name Hash value 44\n",
             "XBoard->Adapter: cores 2\nAdapter->Engine: setoption name Threads value 2\n",
         })
        EXPECT_TRUE(gui_contains(log, line)) << line;
    EXPECT_TRUE(gui_contains(log, "XBoard->Adapter: egtpath syzygy " + path("syzygy") +
                                      "\nAdapter->Engine: setoption name SyzygyPath value " +
                                      path("syzygy") + "\n"));
    EXPECT_TRUE(gui_contains(log, "Adapter->Engine: go infinite\n"));
    EXPECT_FALSE(gui_contains(log, "Adapter->XBoard: Error")) << "see " << dir;
    // Each line of an analysis is a thinking line of its own.
    EXPECT_GE(most_lines_per_depth(read("xboard.debug")), 3);
}

} // namespace

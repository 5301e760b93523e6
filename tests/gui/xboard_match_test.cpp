// The program as a user meets it: started twice by the real XBoard GUI (on a
// virtual X display), each time with Stockfish behind it, for a short game in
// XBoard's match mode, and left behind when XBoard is killed in the middle of
// a game. Skips when XBoard, xvfb-run or Stockfish is not installed.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/program_folder.h"

namespace {

// Debian puts the games under /usr/games, which is not always on PATH.
std::string gui_find_program(const std::string& name) {
    std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    path += ":/usr/games";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

std::string gui_process_name(int pid) {
    std::string name = test_read_file("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The processes (not yet ended) whose working folder lies inside folder and
// whose name starts with one of names (any name when names is empty).
std::vector<int> gui_processes_in(const std::string& folder,
                                  const std::vector<std::string>& names = {}) {
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = test_read_file(entry.path().string() + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z')
            continue;
        std::error_code cwd_error;
        std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", cwd_error).string();
        if (cwd_error || (cwd != folder && cwd.rfind(folder + "/", 0) != 0)) continue;
        bool named = names.empty();
        for (const std::string& name : names) {
            if (gui_process_name(std::stoi(pid)).rfind(name, 0) == 0) named = true;
        }
        if (named) found.push_back(std::stoi(pid));
    }
    return found;
}

std::string gui_describe(const std::vector<int>& pids) {
    std::string text;
    for (int pid : pids) text += " " + std::to_string(pid) + " (" + gui_process_name(pid) + ")";
    return text;
}

// Waits until none of those processes works in folder any more; gives those left.
std::vector<int> gui_wait_processes_gone(const std::string& folder, int limit_ms,
                                         const std::vector<std::string>& names = {}) {
    std::vector<int> left = gui_processes_in(folder, names);
    for (int waited = 0; !left.empty() && waited < limit_ms; waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = gui_processes_in(folder, names);
    }
    return left;
}

bool gui_contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class XboardMatch : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        dir = std::filesystem::canonical(dir).string(); // as /proc shows working folders
        xboard = gui_find_program("xboard");
        xvfb_run = gui_find_program("xvfb-run");
        stockfish = gui_find_program("stockfish");
        if (xboard.empty() || xvfb_run.empty() || gui_find_program("xauth").empty() ||
            stockfish.empty()) {
            GTEST_SKIP() << "needs xboard, xvfb-run with xauth and stockfish "
                            "(apt-get install xboard xvfb xauth stockfish); "
                            "skipping the GUI match";
        }
        // Each program has a folder of its own for its log. The second plays
        // weakly, so that most games end in a mate well before the clocks do.
        write_program("first", "");
        write_program("second", "Skill Level = 0\n");
    }

    void write_program(const std::string& name, const std::string& engine_options) const {
        std::filesystem::create_directories(path(name));
        write(name + "/stockfish.ini",
              "EngineCommand = " + stockfish +
                  "\nEngineDir = .\nLog = true\nLogFile = quendrix.log\n"
                  "Book = false\nCanPonder = true\nResign = true\n"
                  "[Engine]\nHash = 16\nThreads = 1\n"
                  // Room for a busy machine between the engine and the GUI.
                  "Move Overhead = 50\n" +
                  engine_options);
    }

    // The XBoard command line of a one-game match of Quendrix against itself.
    // XBoard calls the flag (a hung program loses on time, so every game ends),
    // and moves are not animated: XBoard's animation time would be charged to
    // the clocks of this short time control. HOME is the test folder, so that
    // no saved settings of XBoard's user take part or change. The display
    // number is searched from a start of the process's own, so that tests run
    // side by side do not reach for the same display.
    std::string xboard_command(int seconds) const {
        return "cd '" + dir + "' && HOME='" + dir + "' timeout " + std::to_string(seconds) + " '" +
               xvfb_run + "' -a -n " + std::to_string(200 + getpid() % 2000) +
               " -s '-screen 0 1024x768x24' '" + xboard + "'" +
               " -fcp \"'" QUENDRIX_BIN "' stockfish.ini\" -fd '" + path("first") + "'" +
               " -scp \"'" QUENDRIX_BIN "' stockfish.ini\" -sd '" + path("second") + "'" +
               " -mg 1 -tc 0:10 -inc 0 -ponder -autoCallFlag true -animateMoving false"
               " -flashCount 0 -saveSettingsOnExit false -xexit -sgf games.pgn -debug "
               "-nameOfDebugFile xboard.debug"
               " </dev/null >xboard.out 2>&1";
    }

    // Whatever a failed run left in the test folder is ended, so that no test
    // leaves a process behind.
    void TearDown() override {
        for (int pid : gui_processes_in(dir)) kill(pid, SIGKILL);
        ProgramFolderTest::TearDown();
    }

    std::string xboard, xvfb_run, stockfish;
};

TEST_F(XboardMatch, OneGameEndsWithAResultAndLeavesNoProcess) {
    int status = system(xboard_command(120).c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "XBoard did not finish the match (status " << status << "); see " << dir;

    // The game record: a real result, reached over the board or on the clock,
    // and never an illegal move, a false claim or a broken program.
    const std::string games = read("games.pgn");
    EXPECT_TRUE(gui_contains(games, "[White \"Stockfish")) << games;
    EXPECT_TRUE(gui_contains(games, "[Result \"1-0\"]") ||
                gui_contains(games, "[Result \"0-1\"]") ||
                gui_contains(games, "[Result \"1/2-1/2\"]"))
        << games;
    EXPECT_TRUE(gui_contains(games, "2. ")) << "the game ended before it began:\n" << games;
    for (const char* fault : {"nvalid", "llegal", "False", "rror", "xboard exit"})
        EXPECT_FALSE(gui_contains(games, fault)) << fault << " in\n" << games;

    // XBoard saw no move or line from either program that it rejected.
    for (const std::string& line : test_lines(read("xboard.debug"))) {
        if (!gui_contains(line, "<first :") && !gui_contains(line, "<second:")) continue;
        EXPECT_FALSE(gui_contains(line, "Illegal move") || gui_contains(line, "Error")) << line;
    }
    for (const char* program : {"first", "second"}) {
        const std::string log = read(std::string(program) + "/quendrix.log");
        EXPECT_TRUE(gui_contains(log, "XBoard->Adapter: result ")) << program << ": no result";
        EXPECT_TRUE(gui_contains(log, "QUENDRIX *** \"quit\" from XBoard ***")) << program;
        EXPECT_FALSE(gui_contains(log, "Adapter->XBoard: Error")) << program;
        EXPECT_FALSE(gui_contains(log, "Adapter->XBoard: Illegal move")) << program;
    }

    std::vector<int> left = gui_wait_processes_gone(dir, 3000);
    EXPECT_TRUE(left.empty()) << "still running:" << gui_describe(left);
}

TEST_F(XboardMatch, KilledGuiLeavesNoEngineBehind) {
    ASSERT_EQ(system((xboard_command(60) + " &").c_str()), 0);

    // Wait until the game is under way, then kill XBoard outright.
    int xboard_pid = 0;
    for (int waited = 0; waited < 30000; waited += 100) {
        if (xboard_pid == 0) {
            for (int pid : gui_processes_in(dir, {"xboard"})) xboard_pid = pid;
        }
        if (xboard_pid != 0 && gui_contains(read("second/quendrix.log"), "QUENDRIX MOVE ")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(xboard_pid, 0) << "XBoard did not start; see " << dir;
    ASSERT_TRUE(gui_contains(read("second/quendrix.log"), "QUENDRIX MOVE "))
        << "no game; see " << dir;
    ASSERT_EQ(kill(xboard_pid, SIGKILL), 0);

    // Each Quendrix sees its input close and ends, and its engine with it.
    std::vector<int> left = gui_wait_processes_gone(dir, 5000, {"quendrix", "stockfish"});
    EXPECT_TRUE(left.empty()) << "still running after XBoard died:" << gui_describe(left);
    for (const char* program : {"first", "second"}) {
        const std::string log = read(std::string(program) + "/quendrix.log");
        EXPECT_TRUE(gui_contains(log, "QUENDRIX XBoard closed the input")) << program;
        EXPECT_TRUE(gui_contains(log, "QUENDRIX *** QUIT ***")) << program;
    }
}

} // namespace

// The program as a user meets it: started twice by the real XBoard GUI (on a
// virtual X display) with the same engine behind both, for a short match in
// XBoard's match mode, once for each of Debian's UCI engines with the example
// INI file of that engine; and left behind when XBoard is killed in the middle
// of a game. Skips when XBoard or xvfb-run is missing, and skips an engine
// that is not installed.
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gui_programs.h"
#include "support/program_folder.h"

namespace {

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

// The example INI file of the source tree for an engine, with the engine's
// path as found here and a log, put before the header so that they override
// the example's own lines.
std::string gui_example_ini(const std::string& engine, const std::string& engine_path) {
    std::string ini;
    bool header_seen = false;
    for (const std::string& line :
         test_lines(test_read_file(QUENDRIX_SOURCE_DIR "/examples/" + engine + ".ini"))) {
        std::string lower;
        for (char c : line) lower += char(tolower((unsigned char)c));
        if (!header_seen && lower == "[engine]") {
            ini += "EngineCommand = " + engine_path +
                   "\nLog = true\nLogFile = quendrix.log\nResign = true\n";
            header_seen = true;
        }
        ini += line + "\n";
    }
    return header_seen ? ini : "";
}

// How many times a text occurs.
int gui_count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

class XboardFixture : public ProgramFolderTest {
  protected:
    // Skips the test unless XBoard, the X server and the engine are there;
    // then gives each of the two programs a folder of its own for its log.
    void set_up_engine(const std::string& engine) {
        dir = std::filesystem::canonical(dir).string(); // as /proc shows working folders
        xboard = gui_find_program("xboard");
        xvfb_run = gui_find_program("xvfb-run");
        if (xboard.empty() || xvfb_run.empty() || gui_find_program("xauth").empty()) {
            GTEST_SKIP() << "needs xboard and xvfb-run with xauth "
                            "(apt-get install xboard xvfb xauth); skipping the GUI match";
        }
        engine_path = gui_find_program(engine);
        if (engine_path.empty()) {
            GTEST_SKIP() << engine << " is not installed (apt-get install " << engine
                         << "); skipping its match";
        }
        const std::string ini = gui_example_ini(engine, engine_path);
        ASSERT_FALSE(ini.empty()) << "no examples/" << engine << ".ini with an [Engine] header";
        for (const char* program : {"first", "second"}) {
            std::filesystem::create_directories(path(program));
            write(std::string(program) + "/quendrix.ini", ini);
        }
    }

    // The test's folder, as ProgramFolderTest makes it but one level deep
    // also for parameterised tests, whose names hold a "/".
    void make_folder() {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) c = c == '/' ? '_' : c;
        dir = std::string(testing::TempDir()) + "quendrix_" + name + "_" + std::to_string(getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    // The XBoard command line of a match of Quendrix against itself, each
    // with its INI file in its own folder: games at the time control tc
    // (minutes:seconds for the game, no increment), a second apart, since both
    // programs answer "ping" and no late move can reach the next game. XBoard
    // calls the flag (a hung program loses on time, so every game ends), and
    // moves are not animated: XBoard's animation time would be charged to the
    // clocks of this short time control. XBoard's settings are its own
    // scratch file's, and HOME is the test folder.
    std::string xboard_command(int seconds, int games, const std::string& tc,
                               bool ponder = true) const {
        return "cd '" + dir + "' && HOME='" + dir + "' timeout " + std::to_string(seconds) + " " +
               gui_xboard_on_display(xvfb_run, 200 + getpid() % 2000, xboard, path("xboardrc")) +
               " -fcp \"'" QUENDRIX_BIN "' quendrix.ini\" -fd '" + path("first") + "'" +
               " -scp \"'" QUENDRIX_BIN "' quendrix.ini\" -sd '" + path("second") + "'" + " -mg " +
               std::to_string(games) + " -tc " + tc + " -inc 0 " +
               (ponder ? "-ponder" : "-xponder") +
               " -matchPause 1000 -autoCallFlag true -animateMoving false"
               " -flashCount 0 -xexit -sgf games.pgn -debug "
               "-nameOfDebugFile xboard.debug"
               " </dev/null >xboard.out 2>&1";
    }

    // Whatever a failed run left in the test folder is ended, so that no test
    // leaves a process behind.
    void TearDown() override {
        for (int pid : gui_processes_in(dir)) kill(pid, SIGKILL);
        ProgramFolderTest::TearDown();
    }

    std::string xboard, xvfb_run, engine_path;
};

// Each of Debian's UCI engines, by its program name under /usr/games, which is
// also its package's name and the name of its example INI file, and whether it
// may ponder (see the example INI file of the one that may not).
struct DebianEngine {
    const char* name;
    bool ponder;
};

// How GoogleTest names a case in its list (and so in CTest's test names).
void PrintTo(const DebianEngine& engine, std::ostream* out) {
    *out << engine.name;
}

class XboardEngineMatch : public XboardFixture, public testing::WithParamInterface<DebianEngine> {
  protected:
    void SetUp() override {
        make_folder();
        set_up_engine(GetParam().name);
    }
};

// Two games at five seconds a game: every game ends in a real result, over the
// board or on the clock, never in an illegal move, a false claim or a broken
// program; losses on time are counted for the record, since an engine's own
// time keeping decides them.
TEST_P(XboardEngineMatch, TwoGamesEndWithResultsAndLeaveNoProcess) {
    const std::string user_settings = gui_user_settings_state();
    int status = system(xboard_command(120, 2, "0:05", GetParam().ponder).c_str());
    EXPECT_EQ(gui_user_settings_state(), user_settings) << "XBoard wrote its user's settings";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "XBoard did not finish the match (status " << status << "); see " << dir;

    const std::string games = read("games.pgn");
    const int results = gui_count(games, "[Result \"1-0\"]") +
                        gui_count(games, "[Result \"0-1\"]") +
                        gui_count(games, "[Result \"1/2-1/2\"]");
    EXPECT_EQ(results, 2) << games;
    EXPECT_EQ(gui_count(games, "\n2. ") + gui_count(games, " 2. "), 2)
        << "a game ended before it began:\n"
        << games;
    for (const char* fault : {"nvalid", "llegal", "False", "rror", "xboard exit"})
        EXPECT_FALSE(gui_contains(games, fault)) << fault << " in\n" << games;
    RecordProperty("time_losses", gui_count(games, "on time"));
    printf("%s: %d of 2 games lost on time\n", GetParam().name, gui_count(games, "on time"));

    // XBoard saw no move or line from either program that it rejected.
    for (const std::string& line : test_lines(read("xboard.debug"))) {
        if (!gui_contains(line, "<first :") && !gui_contains(line, "<second:")) continue;
        EXPECT_FALSE(gui_contains(line, "Illegal move") || gui_contains(line, "Error")) << line;
    }
    for (const char* program : {"first", "second"}) {
        const std::string log = read(std::string(program) + "/quendrix.log");
        EXPECT_EQ(gui_count(log, "XBoard->Adapter: result "), 2) << program;
        EXPECT_TRUE(gui_contains(log, "QUENDRIX *** \"quit\" from XBoard ***")) << program;
        EXPECT_FALSE(gui_contains(log, "Adapter->XBoard: Error")) << program;
        EXPECT_FALSE(gui_contains(log, "Adapter->XBoard: Illegal move")) << program;
    }

    std::vector<int> left = gui_wait_processes_gone(dir, 3000);
    EXPECT_TRUE(left.empty()) << "still running:" << gui_describe(left);
}

INSTANTIATE_TEST_SUITE_P(DebianEngines, XboardEngineMatch,
                         testing::Values(DebianEngine{"stockfish", true},
                                         DebianEngine{"ethereal-chess", false},
                                         DebianEngine{"glaurung", true},
                                         DebianEngine{"toga2", true},
                                         DebianEngine{"fairy-stockfish", true}),
                         [](const testing::TestParamInfo<DebianEngine>& param_info) {
                             std::string name;
                             for (const char* c = param_info.param.name; *c != '\0'; c++)
                                 name += isalnum((unsigned char)*c) ? *c : '_';
                             return name;
                         });

class XboardMatch : public XboardFixture {
  protected:
    void SetUp() override {
        make_folder();
        set_up_engine("stockfish");
    }
};

TEST_F(XboardMatch, KilledGuiLeavesNoEngineBehind) {
    ASSERT_EQ(system((xboard_command(60, 1, "0:10") + " &").c_str()), 0);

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

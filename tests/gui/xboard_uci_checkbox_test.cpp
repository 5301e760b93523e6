// XBoard's UCI checkbox: with the README's -adapterCommand line in XBoard's
// settings file, XBoard starts a UCI engine marked -fUCI (and -sUCI) through
// Quendrix, which runs it with no INI file anywhere. One short game of
// Ethereal against Stockfish, on a virtual X display, with XBoard's own
// defaults from its system configuration: a tablebase folder that does not
// exist ("egtpath syzygy /EGT/Syzygy", on which Debian's Ethereal dies), and
// Stockfish by a path whose folder and file names hold blanks, as XBoard's
// Load Engine dialog hands it over. Skips when XBoard, xvfb-run, Stockfish or
// Ethereal is not installed.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "gui_programs.h"
#include "support/program_folder.h"

namespace {

class XboardUciCheckbox : public GuiStockfishTest {
  protected:
    void SetUp() override {
        GuiStockfishTest::SetUp();
        if (IsSkipped()) return;
        ethereal = gui_find_program("ethereal-chess");
        if (ethereal.empty()) {
            GTEST_SKIP() << "needs ethereal-chess (apt-get install ethereal-chess); skipping";
        }
        // Stockfish as a file of its own in a folder, both with blanks in their names.
        std::filesystem::create_directories(path("my engines"));
        blank_stockfish = path("my engines/stock fish");
        std::filesystem::create_symlink(stockfish, blank_stockfish);
        std::filesystem::create_directories(path("engine folder"));
        // The line the README gives for XBoard's settings file, with this build's program.
        write("xboardrc",
              "-adapterCommand '" QUENDRIX_BIN " --engine \"%fcp\" --engine-dir \"%fd\"'\n");
    }
    // XBoard's command line for the two engines, both marked UCI, and the match's arguments.
    std::string checkbox_command(int seconds, const std::string& first, const std::string& second,
                                 const std::string& match) {
        return "cd '" + dir + "' && HOME='" + dir + "' timeout " + std::to_string(seconds) + " " +
               gui_xboard_on_display(xvfb_run, 2300 + getpid() % 2000, xboard, path("xboardrc")) +
               " -fcp '" + first + "' -fd '" + path("engine folder") + "' -fUCI" + " -scp '" +
               second + "' -sd '" + path("engine folder") + "' -sUCI " + match +
               " -autoCallFlag true -xexit -sgf games.pgn -debug -nameOfDebugFile xboard.debug"
               " </dev/null >xboard.out 2>&1";
    }
    std::string ethereal, blank_stockfish;
};

TEST_F(XboardUciCheckbox, UciEnginesMarkedUciPlayThroughQuendrix) {
    const std::string user_settings = gui_user_settings_state();
    int status = system(checkbox_command(120, ethereal, blank_stockfish,
                                         "-mg 1 -tc 0:10 -inc 0 -animateMoving false -flashCount 0")
                            .c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "XBoard did not finish the game (status " << status << "); see " << dir;
    EXPECT_EQ(gui_user_settings_state(), user_settings) << "XBoard wrote its user's settings";

    // XBoard started Quendrix for both engines, each path and folder one argument.
    const std::string debug = read("xboard.debug");
    for (const std::string& engine : {ethereal, blank_stockfish}) {
        EXPECT_TRUE(gui_contains(debug, std::string("StartChildProcess (dir=\"\") ") +
                                            QUENDRIX_BIN + " --engine \"" + engine +
                                            "\" --engine-dir \"" + path("engine folder") + "\""))
            << engine << "\n"
            << debug.substr(0, 2000);
    }
    // XBoard's default tablebase folder was offered and, as it is not there, not sent.
    EXPECT_TRUE(gui_contains(debug, "egtpath syzygy")) << "XBoard sent no egtpath; see " << dir;
    for (const std::string& line : test_lines(debug)) {
        if (!gui_contains(line, "<first :") && !gui_contains(line, "<second:")) continue;
        EXPECT_FALSE(gui_contains(line, "Illegal move") || gui_contains(line, "Error") ||
                     gui_contains(line, "rror (") || gui_contains(line, "has gone"))
            << line;
    }

    // A real game with a result over the board or on the clock, each engine named.
    const std::string games = read("games.pgn");
    EXPECT_TRUE(gui_contains(games, "[White \"Ethereal")) << games;
    EXPECT_TRUE(gui_contains(games, "[Black \"Stockfish")) << games;
    EXPECT_TRUE(gui_contains(games, "[Result \"1-0\"]") ||
                gui_contains(games, "[Result \"0-1\"]") ||
                gui_contains(games, "[Result \"1/2-1/2\"]"))
        << games;
    EXPECT_TRUE(gui_contains(games, "2. ")) << "the game ended before it began:\n" << games;
    EXPECT_FALSE(gui_contains(games, "xboard exit") || gui_contains(games, "terminated")) << games;

    // No INI file was read or needed anywhere.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".ini") << entry.path();
    EXPECT_FALSE(gui_contains(read("xboard.out"), "Can't open file")) << read("xboard.out");
}

// Under XBoard's defaults (its move animation on, charged to the engine's
// clock) and with pondering, fast games by the checkbox route are not lost on
// time: Stockfish and Fairy-Stockfish, with no INI file, two games of 15
// seconds each, which they lost on time when their own small overheads held.
TEST_F(XboardUciCheckbox, FastGamesUnderXboardsDefaultsAreNotLostOnTime) {
    const std::string fairy = gui_find_program("fairy-stockfish");
    if (fairy.empty()) GTEST_SKIP() << "needs fairy-stockfish (apt-get install fairy-stockfish)";
    int status =
        system(checkbox_command(240, stockfish, fairy, "-mg 2 -tc 0:15 -inc 0 -ponder").c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "XBoard did not finish the match (status " << status << "); see " << dir;
    const std::string games = read("games.pgn");
    int results = 0;
    for (const std::string& line : test_lines(games))
        if (line.rfind("[Result \"", 0) == 0 && line != "[Result \"*\"]") results++;
    EXPECT_EQ(results, 2) << games;
    EXPECT_FALSE(gui_contains(games, "on time")) << games;
}

} // namespace

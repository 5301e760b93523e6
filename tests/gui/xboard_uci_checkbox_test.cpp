// XBoard's UCI checkbox: with the README's -adapterCommand line in XBoard's
// settings file, XBoard starts a UCI engine marked -fUCI (and -sUCI) through
// Quendrix, which runs it with no INI file anywhere. One short game of
// Stockfish against itself, on a virtual X display. Skips when XBoard,
// xvfb-run or Stockfish is not installed.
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
        // The engine's folder has a blank in its name: "%fd" must stay one argument.
        std::filesystem::create_directories(path("engine folder"));
        // The line the README gives for XBoard's settings file, with this build's program.
        write("xboardrc",
              "-adapterCommand '" QUENDRIX_BIN " --engine \"%fcp\" --engine-dir \"%fd\"'\n");
    }
};

TEST_F(XboardUciCheckbox, AUciEngineMarkedUciPlaysThroughQuendrix) {
    // HOME is the test folder, so that no saved settings of XBoard's user take part.
    std::string command =
        "cd '" + dir + "' && HOME='" + dir + "' timeout 120 '" + xvfb_run + "' -a -n " +
        std::to_string(2300 + getpid() % 2000) + " -s '-screen 0 1024x768x24' '" + xboard +
        "' -settingsFile '" + path("xboardrc") + "' -saveSettingsOnExit false" + " -fcp '" +
        stockfish + "' -fd '" + path("engine folder") + "' -fUCI" + " -scp '" + stockfish +
        "' -sd '" + path("engine folder") + "' -sUCI" +
        " -mg 1 -tc 0:10 -inc 0 -autoCallFlag true -animateMoving false -flashCount 0 -xexit"
        " -sgf games.pgn -debug -nameOfDebugFile xboard.debug </dev/null >xboard.out 2>&1";
    int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "XBoard did not finish the game (status " << status << "); see " << dir;

    // XBoard started Quendrix for both engines, with the folder as one argument.
    const std::string debug = read("xboard.debug");
    EXPECT_TRUE(gui_contains(debug, std::string("StartChildProcess (dir=\"\") ") + QUENDRIX_BIN +
                                        " --engine \"" + stockfish + "\" --engine-dir \"" +
                                        path("engine folder") + "\""))
        << debug.substr(0, 2000);
    for (const std::string& line : test_lines(debug)) {
        if (!gui_contains(line, "<first :") && !gui_contains(line, "<second:")) continue;
        EXPECT_FALSE(gui_contains(line, "Illegal move") || gui_contains(line, "Error") ||
                     gui_contains(line, "rror ("))
            << line;
    }

    // A real game with a result, Stockfish named on both sides.
    const std::string games = read("games.pgn");
    EXPECT_TRUE(gui_contains(games, "[White \"Stockfish")) << games;
    EXPECT_TRUE(gui_contains(games, "[Black \"Stockfish")) << games;
    EXPECT_TRUE(gui_contains(games, "[Result \"1-0\"]") ||
                gui_contains(games, "[Result \"0-1\"]") ||
                gui_contains(games, "[Result \"1/2-1/2\"]"))
        << games;
    EXPECT_TRUE(gui_contains(games, "2. ")) << "the game ended before it began:\n" << games;

    // No INI file was read or needed anywhere.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".ini") << entry.path();
    EXPECT_FALSE(gui_contains(read("xboard.out"), "Can't open file")) << read("xboard.out");
}

} // namespace

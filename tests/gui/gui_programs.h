// What the tests under the real XBoard share: finding the programs they run,
// a fixture for the tests that run Stockfish under XBoard, and a text test.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/program_folder.h"

// The program's path on PATH, with Debian's /usr/games added (the games live
// there, and it is not always on PATH); empty when it is not installed.
inline std::string gui_find_program(const std::string& name) {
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

inline bool gui_contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A test folder with XBoard, xvfb-run and Stockfish found; skips the test when
// any of them (or xauth) is not installed.
class GuiStockfishTest : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        xboard = gui_find_program("xboard");
        xvfb_run = gui_find_program("xvfb-run");
        stockfish = gui_find_program("stockfish");
        if (xboard.empty() || xvfb_run.empty() || gui_find_program("xauth").empty() ||
            stockfish.empty()) {
            GTEST_SKIP() << "needs xboard, xvfb-run with xauth and stockfish "
                            "(apt-get install xboard xvfb xauth stockfish); skipping";
        }
    }

    std::string xboard, xvfb_run, stockfish;
};

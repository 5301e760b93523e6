// What the tests under the real XBoard share: finding the programs they run,
// XBoard's command on a virtual display with settings of its own, a look at
// the settings file of the machine's user, a fixture for the tests that run
// Stockfish under XBoard, and a text test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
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

// XBoard on a virtual X display of xvfb-run, searched from the number given
// (each test starts from a number of its own, so that tests side by side do
// not reach for the same display), with the settings file given (made empty
// when it is not there). XBoard reads and, on exit, writes the settings file
// of the user's home as the password database names it, whatever HOME says:
// its own file, never saved, keeps each run apart from every other run and
// from the machine's user. XBoard's arguments follow.
inline std::string gui_xboard_on_display(const std::string& xvfb_run, int display,
                                         const std::string& xboard,
                                         const std::string& settings_file) {
    if (!std::filesystem::exists(settings_file)) test_write_file(settings_file, "");
    return "'" + xvfb_run + "' -a -n " + std::to_string(display) + " -s '-screen 0 1024x768x24' '" +
           xboard + "' -settingsFile '" + settings_file + "' -saveSettingsOnExit false";
}

// The size, time and text of the settings file of the machine's user (empty
// when there is none), to see that no test run read into it or wrote it.
inline std::string gui_user_settings_state() {
    const passwd* user = getpwuid(getuid());
    if (user == nullptr || user->pw_dir == nullptr) return "";
    const std::string file = std::string(user->pw_dir) + "/.xboardrc";
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return "";
    return std::to_string(info.st_size) + " " + std::to_string(info.st_mtime) + " " +
           test_read_file(file);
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

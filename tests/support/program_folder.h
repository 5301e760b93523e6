// What the tests of whole-program behaviour share: files written and read
// back, text split into lines, and a fixture that gives each test a fresh
// folder of its own and runs the built program there with a time limit.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The whole file as bytes; empty when it cannot be read.
inline std::string test_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void test_write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The text split at LF; a last line without LF counts too.
inline std::vector<std::string> test_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct ProgramRun {
    int status; // exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// A folder per test (suite, case and process, so parallel runs and two build
// folders never meet); a passing test removes it, a failing one keeps it.
class ProgramFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = std::string(testing::TempDir()) + "quendrix_" + info->test_suite_name() + "_" +
              info->name() + "_" + std::to_string(getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        test_write_file(path(name), bytes);
    }
    std::string read(const std::string& name) const { return test_read_file(path(name)); }

    // Runs the program in the test's folder with standard input from /dev/null;
    // prefix is shell text put before the command (a ulimit, say). A hang ends
    // as a failed run after the given seconds (30 unless a real engine needs more).
    ProgramRun run(const std::string& arguments, const std::string& prefix = "",
                   int seconds = 30) const {
        std::string command = "cd '" + dir + "' && " + prefix + " timeout " +
                              std::to_string(seconds) + " '" QUENDRIX_BIN "' " + arguments +
                              " </dev/null >stdout.txt 2>stderr.txt";
        int status = system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read("stdout.txt"),
                read("stderr.txt")};
    }

    std::string dir;
};

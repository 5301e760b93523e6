// What the engine-link tests share: a fresh folder per test, the fake engine
// started on engine_pipe with a script and a transcript of what it received,
// and the log read back as lines.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chess/attack.h"
#include "chess/key.h"
#include "chess/piece.h"
#include "chess/square.h"
#include "engine/pipe.h"
#include "engine/uci.h"
#include "foundation/option.h"
#include "foundation/util.h"

inline std::string support_slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text split at LF; a last line without LF counts too.
inline std::vector<std::string> support_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

class EngineSandbox : public testing::Test {
  protected:
    void SetUp() override {
        dir = std::string(testing::TempDir()) + "quendrix_engine_" +
              testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
              std::to_string(std::random_device()());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // As in the program: writing to an engine that has gone is a failed write.
        signal(SIGPIPE, SIG_IGN);
        option_defaults();
        cell_tables_init();
        piece_tables_init();
        attack_tables_init();
        key_tables_init();
        my_log_start(path("quendrix.log").c_str());
    }

    // A failed test keeps its folder (log, script, transcript) to look at.
    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream out(path(name), std::ios::binary);
        out << text;
    }

    std::vector<std::string> transcript() const {
        return support_lines(support_slurp(path("transcript.txt")));
    }
    std::vector<std::string> log_lines() const {
        return support_lines(support_slurp(path("quendrix.log")));
    }
    bool log_has(const std::string& line) const {
        for (const std::string& l : log_lines()) {
            if (l == line) return true;
        }
        return false;
    }

    // The command line that runs the fake engine on a script written here.
    std::string fake_command(const std::string& script) const {
        write("engine.script", script);
        return "'" FAKE_ENGINE_BIN "' '" + path("engine.script") + "' '" + path("transcript.txt") +
               "'";
    }

    // Starts the fake engine on engine_pipe, as the engine start-up does.
    void start_fake(const std::string& script) const {
        std::string command = fake_command(script);
        option_store("EngineCommand", command.c_str());
        pipe_open(&engine_pipe, command.c_str());
    }

    std::string dir;
};

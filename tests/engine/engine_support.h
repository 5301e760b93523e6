// What the engine-link tests share: the folder fixture, the fake engine
// started on engine_pipe with a script and a transcript of what it received,
// and the log read back as lines.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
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
#include "support/program_folder.h"

// The UCI handshake with the session's settings taken from the option table,
// as the program's start-up takes them.
inline void uci_handshake_from_options(Uci* uci) {
    UciSettings settings = {option_integer("MateScore"), option_integer("UCIVersion"),
                            option_text("EngineCommand")};
    uci_handshake(uci, &settings);
}

class EngineSandbox : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // As in the program: writing to an engine that has gone is a failed write.
        signal(SIGPIPE, SIG_IGN);
        option_defaults();
        cell_tables_init();
        piece_tables_init();
        attack_tables_init();
        key_tables_init();
        my_log_start(path("quendrix.log").c_str());
    }

    // A fresh, empty log, for the next case of a table.
    void restart_log() const {
        std::filesystem::remove(path("quendrix.log"));
        my_log_start(path("quendrix.log").c_str());
    }

    std::vector<std::string> transcript() const { return test_lines(read("transcript.txt")); }
    std::vector<std::string> log_lines() const { return test_lines(read("quendrix.log")); }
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
        engine_open(command.c_str());
    }
};

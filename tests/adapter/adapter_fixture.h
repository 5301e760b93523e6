// The fixture of the end-to-end adapter tests: one quendrix with the fake
// engine per test, in a folder of its own, ended (and checked to have ended)
// after the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "adapter/gui_driver.h"
#include "support/program_folder.h"

using Lines = std::vector<std::string>;

class AdapterTest : public testing::Test {
  protected:
    GuiRun run;
    std::string dir;

    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "_" + test->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        // The process id keeps apart runs of the same test in two builds at once.
        dir = std::string(testing::TempDir()) + "quendrix_adapter_" + name + "_" +
              std::to_string(getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    // A failed test keeps its folder (log, script, transcript) to look at.
    void TearDown() override {
        if (run.pid > 0) gui_finish(&run);
        if (!HasFailure()) std::filesystem::remove_all(dir);
    }

    // Starts quendrix with a fake engine script and extra program options,
    // and waits for the engine's first "readyok" to be handled.
    void start(const std::string& script, const std::string& options = "", bool wait_ready = true) {
        gui_fake_ini(dir, script, options);
        ASSERT_TRUE(gui_start(&run, dir));
        if (wait_ready) wait_log("Engine->Adapter: readyok");
    }

    // Starts a game in which the engine plays Black (the GUI's usual opening).
    void start_game(const std::string& script, const std::string& options = "") {
        start(script, options);
        send({"xboard", "protover 2"});
        gui_read_until(&run, "feature done=1");
        send({"new"});
        engine_until("ucinewgame");
    }

    void send(const Lines& lines) {
        for (const std::string& line : lines) gui_send(&run, line);
    }

    Lines sync() { return gui_sync(&run); }
    Lines gui_until(const std::string& last) { return gui_read_until(&run, last); }
    Lines engine_until(const std::string& last) { return gui_engine_until(&run, last); }
    Lines engine_until_prefix(const std::string& prefix) {
        return gui_engine_until_prefix(&run, prefix);
    }
    Lines engine_quiet() { return gui_engine_quiet(&run); }

    std::string log() { return gui_log(&run); }

    // Waits until the log holds the text; fails at the deadline.
    void wait_log(const std::string& text, int timeout_ms = 5000) {
        for (int waited = 0; waited < timeout_ms; waited += 5) {
            if (log().find(text) != std::string::npos) return;
            usleep(5000);
        }
        ADD_FAILURE() << "the log never showed \"" << text << "\"";
    }

    // Ends quendrix with "quit" and checks that the engine is gone as well.
    void finish() {
        EXPECT_EQ(gui_finish(&run), 0);
        EXPECT_TRUE(gui_process_gone(dir + "/engine.pid"));
    }
};

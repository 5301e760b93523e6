// The engine session's start and end in process: the INI file's engine part,
// EngineDir, stopping a search at quit, reaping the engine, and the one clear
// fatal error for an engine that cannot start or dies.
#include "foundation/engine_start.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine_support.h"
#include "foundation/args.h"
#include "foundation/platform.h"

namespace {

const char* const SCRIPT = "name Scripted\n"
                           "option name Hash type spin default 16 min 1 max 1024\n"
                           "option name Ponder type check default false\n"
                           "option name Style type combo default Normal var Normal var Risky\n";

class EngineStart : public EngineSandbox {
  protected:
    void SetUp() override {
        EngineSandbox::SetUp();
        engine_started = false;
    }
    // Runs the start-up on an INI file's engine part, as the INI reader hands it over.
    void startup(const std::string& script, const std::string& engine_part) {
        option_store("EngineCommand", fake_command(script).c_str());
        startup_with(engine_part);
    }
    void startup_with(const std::string& engine_part) {
        write("engine.ini", engine_part);
        FILE* file = fopen(path("engine.ini").c_str(), "r");
        ASSERT_NE(file, nullptr);
        CommandLine no_options{};
        engine_startup(file, &no_options);
    }
    void start_search() {
        uci_reset_search(&uci_session);
        uci_session.searching = true;
        uci_session.go_nb++;
        engine_put("go infinite");
    }
    // The index of the first log record equal to the text, or -1.
    int log_index(const std::string& record) const {
        std::vector<std::string> lines = log_lines();
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i] == record) return int(i);
        }
        return -1;
    }
};

TEST_F(EngineStart, ForwardsOnlyAnnouncedOptionsThatChange) {
    startup(SCRIPT, "Hash = 64   ; more room\n"
                    "hash = 64\n"
                    "Ponder = false\n"
                    "Threads = 4\n"
                    "\n"
                    "# Style = Solid\n"
                    "style=Risky\n");
    EXPECT_TRUE(engine_started);
    EXPECT_STREQ(option_text("EngineName"), "Scripted");
    engine_close_down();
    std::vector<std::string> sent = {"uci", "setoption name Hash value 64",
                                     "setoption name style value Risky", "isready", "quit"};
    EXPECT_EQ(transcript(), sent);
    // The readyok of the first isready was left for the next reader: the drain took it.
    EXPECT_TRUE(log_has("Engine->Adapter: readyok"));
    EXPECT_TRUE(log_has("QUENDRIX engine exited with status 0"));
    EXPECT_EQ(engine_pipe.pid, 0);
}

TEST_F(EngineStart, EngineNameFromTheIniFileStays) {
    option_store("EngineName", "My Own Name");
    startup(SCRIPT, "");
    EXPECT_STREQ(option_text("EngineName"), "My Own Name");
    engine_close_down();
    option_store("EngineName", "<empty>");
    startup("name\n", ""); // an engine without a name
    EXPECT_STREQ(option_text("EngineName"), "<empty>");
    engine_close_down();
}

TEST_F(EngineStart, TheEngineRunsInEngineDirAndTheProgramStaysPut) {
    char* home = platform_current_dir();
    ASSERT_NE(home, nullptr);
    std::filesystem::create_directories(path("engines"));
    write("engines/relative.script", "name Relative\n");
    ASSERT_TRUE(platform_change_dir(dir.c_str()));
    option_store("EngineDir", "engines");
    option_store("EngineCommand", "'" FAKE_ENGINE_BIN "' relative.script seen.txt");
    startup_with("");
    char* after = platform_current_dir();
    EXPECT_EQ(std::string(after), dir);
    EXPECT_STREQ(option_text("EngineName"), "Relative");
    engine_close_down();
    EXPECT_TRUE(std::filesystem::exists(path("engines/seen.txt")));

    // A folder that cannot be entered is an error that names it; no engine starts.
    option_store("EngineDir", "no-such-folder");
    option_store("EngineCommand", "'" FAKE_ENGINE_BIN "' engines/relative.script here.txt");
    EXPECT_EXIT(startup_with(""), testing::ExitedWithCode(1),
                "engine_startup\\(\\): can't enter EngineDir \"no-such-folder\": No such file "
                "or directory");
    EXPECT_FALSE(std::filesystem::exists(path("here.txt")));
    platform_change_dir(home);
    free(after);
    free(home);
}

TEST_F(EngineStart, QuitStopsARunningSearchFirst) {
    const char* answers = "on go* => send info depth 1 pv e2e4 ; hold bestmove e2e4\n"
                          "on stop => sleep 50 ; release\n";
    struct Case {
        const char* sync_stop;
        const char* script;
        bool bestmove_before_quit;
        size_t lines_read; // by the engine: all five, or all but "quit"
    } cases[] = {
        {"true", answers, true, 5},
        {"false", answers, false, 5},
        // An engine that never answers "stop", or talks on instead, is still
        // told to quit.
        {"true", "on go* => hold bestmove e2e4\non stop\n", false, 5},
        {"true", "on go* => hold bestmove e2e4\non stop => flood info depth 1\n", false, 4},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path("transcript.txt"));
        option_store("SyncStop", c.sync_stop);
        startup(c.script, "");
        engine_started = true;
        start_search();
        engine_close_down();
        std::vector<std::string> sent = {"uci", "isready", "go infinite", "stop", "quit"};
        sent.resize(c.lines_read);
        EXPECT_EQ(transcript(), sent) << c.script;
        EXPECT_TRUE(log_has("QUENDRIX STOP SEARCH"));
        int bestmove = log_index("Engine->Adapter: bestmove e2e4");
        int quit = log_index("Adapter->Engine: quit");
        EXPECT_GE(quit, 0);
        EXPECT_EQ(bestmove >= 0 && bestmove < quit, c.bestmove_before_quit)
            << "SyncStop " << c.sync_stop;
        restart_log();
    }
}

TEST_F(EngineStart, AnEngineThatStaysIsTerminated) {
    struct Case {
        const char* script;
        const char* ending;
        bool terminated;
    } cases[] = {
        // Neither "quit" nor the end of its input ends these two.
        {"on quit\non @eof => hang\n", "QUENDRIX engine was killed by signal 15 (SIGTERM)", true},
        {"on quit => trap\non @eof => hang\n", "QUENDRIX engine was killed by signal 9 (SIGKILL)",
         true},
        // One that talks on for ever is read for a while, then its link is closed.
        {"on quit => flood info string still here\n",
         "QUENDRIX engine was killed by signal 13 (SIGPIPE)", false},
    };
    for (const Case& c : cases) {
        startup(c.script, "");
        engine_close_down();
        EXPECT_EQ(log_has("QUENDRIX engine still running after 1000 ms: terminating it"),
                  c.terminated)
            << c.script;
        EXPECT_TRUE(log_has(c.ending)) << c.script;
        restart_log();
    }
}

TEST_F(EngineStart, AnEngineThatCannotRunOrDiesIsOneClearFatalError) {
    struct Case {
        const char* what;
        const char* script;  // null: the command does not exist
        int search;          // 0: none, 1: poll as the main loop does, 2: stop and wait
        const char* message; // what standard error says
    } cases[] = {
        {"no such command", nullptr, 0,
         "engine_poll\\(\\): the engine has gone: EngineCommand \"/no/such/engine --uci\" exited "
         "with status 127: command not found"},
        {"crash in the handshake", "on uci => send id name Doomed ; crash\n", 0,
         "the engine has gone: EngineCommand \".*fake_engine.*\" was killed by signal 11 "
         "\\(SIGSEGV\\)"},
        {"exit in a search", "on go* => send info depth 1 ; sleep 20 ; exit 3\n", 1,
         "the engine has gone: EngineCommand .* exited with status 3"},
        {"crash at stop", "on stop => crash\n", 2, "was killed by signal 11 \\(SIGSEGV\\)"},
        {"output closed", "on go* => close\n", 1, "EngineCommand .* closed its output"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                if (c.script == nullptr) {
                    option_store("EngineCommand", "/no/such/engine --uci");
                    startup_with("");
                } else {
                    startup(c.script, "");
                }
                engine_started = true;
                if (c.search > 0) start_search();
                if (c.search == 2) uci_stop_wait(&uci_session);
                char line[PIPE_BUFFER_SIZE];
                for (;;) {
                    while (engine_poll(line)) uci_dispatch(&uci_session, line);
                    engine_wait(100);
                }
            },
            testing::ExitedWithCode(1), c.message)
            << c.what;
    }
    EXPECT_EXIT(startup_with(""), testing::ExitedWithCode(1),
                "engine_startup\\(\\): no EngineCommand in the INI file");
    // A working directory that has gone cannot be returned to.
    EXPECT_EXIT(
        {
            std::filesystem::create_directories(path("gone"));
            platform_change_dir(path("gone").c_str());
            std::filesystem::remove(path("gone"));
            startup(SCRIPT, "");
        },
        testing::ExitedWithCode(1), "Can't build path: No such file or directory");
}

TEST_F(EngineStart, ASectionAfterTheEngineHeaderIsFatal) {
    EXPECT_EXIT(startup(SCRIPT, "Hash = 32\n[Books]\n"), testing::ExitedWithCode(1),
                "parse_option\\(\\): unknown section \\[Books\\]");
}

} // namespace

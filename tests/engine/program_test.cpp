// The engine's start and end as a user meets them: the built program, run
// with an INI file that names the fake engine, its standard input closed.
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_folder.h"

namespace {

class EngineProgram : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        std::filesystem::create_directories(path("engine"));
    }
    // Runs the program on the INI file; its standard error is kept in err.
    int run_ini(const std::string& ini) {
        write("test.ini", ini);
        ProgramRun result = run("test.ini");
        err = result.err;
        return result.status;
    }
    std::string err;
};

TEST_F(EngineProgram, IniOptionsReachTheEngineInItsFolder) {
    write("engine/script", "option name Hash type spin default 16 min 1 max 1024\n"
                           "option name Move Overhead type spin default 10 min 0 max 5000\n");
    EXPECT_EQ(run_ini("EngineDir = engine\n"
                      "EngineCommand = '" FAKE_ENGINE_BIN "' script received.txt\n"
                      "Log = true\n"
                      "LogFile = quendrix.log\n"
                      "[Engine]\n"
                      "Hash = 128\n"
                      "Move Overhead = 10\n"
                      "Contempt = 24\n"),
              0);
    std::vector<std::string> sent = test_lines(read("engine/received.txt"));
    ASSERT_GE(sent.size(), 4u) << err;
    std::vector<std::string> start(sent.begin(), sent.begin() + 3);
    EXPECT_EQ(start, (std::vector<std::string>{"uci", "setoption name Hash value 128", "isready"}));
    EXPECT_EQ(sent.back(), "quit");
    // The program's own relative file names stay in its own folder.
    EXPECT_TRUE(std::filesystem::exists(path("quendrix.log")));
    EXPECT_FALSE(std::filesystem::exists(path("engine/quendrix.log")));
    EXPECT_NE(read("quendrix.log").find("QUENDRIX engine exited with status 0"), std::string::npos);
}

TEST_F(EngineProgram, AnEngineThatCannotStartOrDiesIsNamed) {
    struct Case {
        std::string command;
        std::string message;
    } cases[] = {
        {"/no/such/engine", "engine_poll(): the engine has gone: EngineCommand \"/no/such/engine\" "
                            "exited with status 127: command not found"},
        {"'" FAKE_ENGINE_BIN "' engine/crash", "was killed by signal 11 (SIGSEGV)"},
    };
    write("engine/crash", "on uci => crash\n");
    for (const Case& c : cases) {
        EXPECT_EQ(run_ini("EngineCommand = " + c.command + "\n[Engine]\n"), 0);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

} // namespace

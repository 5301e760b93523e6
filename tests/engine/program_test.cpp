// The engine's start and end as a user meets them: the built program, run
// with an INI file that names the fake engine, its standard input closed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class EngineProgram : public testing::Test {
  protected:
    void SetUp() override {
        dir = std::string(testing::TempDir()) + "quendrix_engine_program_" +
              testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
              std::to_string(std::random_device()());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/engine");
    }
    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << text;
    }
    // Runs the program in the test folder; the guard ends a hang as a failure.
    int run(const std::string& ini) {
        write("test.ini", ini);
        std::string command = "cd '" + dir +
                              "' && timeout 20 '" QUENDRIX_BIN
                              "' test.ini </dev/null >stdout.txt 2>stderr.txt";
        int status = system(command.c_str());
        err = slurp(dir + "/stderr.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string dir;
    std::string err;
};

TEST_F(EngineProgram, IniOptionsReachTheEngineInItsFolder) {
    write("engine/script", "option name Hash type spin default 16 min 1 max 1024\n"
                           "option name Move Overhead type spin default 10 min 0 max 5000\n");
    EXPECT_EQ(run("EngineDir = engine\n"
                  "EngineCommand = '" FAKE_ENGINE_BIN "' script received.txt\n"
                  "Log = true\n"
                  "LogFile = quendrix.log\n"
                  "[Engine]\n"
                  "Hash = 128\n"
                  "Move Overhead = 10\n"
                  "Contempt = 24\n"),
              0);
    std::vector<std::string> sent = lines_of(slurp(dir + "/engine/received.txt"));
    ASSERT_GE(sent.size(), 4u) << err;
    std::vector<std::string> start(sent.begin(), sent.begin() + 3);
    EXPECT_EQ(start, (std::vector<std::string>{"uci", "setoption name Hash value 128", "isready"}));
    EXPECT_EQ(sent.back(), "quit");
    // The program's own relative file names stay in its own folder.
    EXPECT_TRUE(std::filesystem::exists(dir + "/quendrix.log"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/engine/quendrix.log"));
    EXPECT_NE(slurp(dir + "/quendrix.log").find("QUENDRIX engine exited with status 0"),
              std::string::npos);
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
        EXPECT_EQ(run("EngineCommand = " + c.command + "\n[Engine]\n"), 0);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

} // namespace

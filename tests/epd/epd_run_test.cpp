// The "epd-test" mode through the built program, as a user runs it: an INI
// file naming the engine, an EPD file, the report on standard output. The fake
// engine gives exact searches (its transcript shows every line it was sent, the
// log shows when "stop" went out); Debian's Stockfish plays a short real suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/program_folder.h"

namespace {

constexpr const char* STOCKFISH = "/usr/games/stockfish";
// The queen on g2 gives check from g7 (SAN Qg7+) and not from b7 or e4.
constexpr const char* QUEEN_FEN = "7k/8/8/8/8/8/6Q1/6K1 w - -";
constexpr const char* QUEEN_FEN_WRITTEN = "7k/8/8/8/8/8/6Q1/6K1 w - - 0 1";

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class EpdRun : public ProgramFolderTest {
  protected:
    // quendrix.ini with the log on, starting the given engine in the test folder.
    void write_ini(const std::string& engine_command, const std::string& engine_part = "") {
        write("quendrix.ini", "EngineCommand = " + engine_command +
                                  "\nLog = true\nLogFile = quendrix.log\n[Engine]\n" + engine_part);
    }

    // The fake engine with this script, keeping its transcript.
    void use_fake_engine(const std::string& script) {
        write("engine.script", script);
        write_ini(std::string(FAKE_ENGINE_BIN) + " engine.script transcript.txt");
    }

    // The report: standard output without the banner line.
    static std::vector<std::string> report(const ProgramRun& result) {
        std::vector<std::string> lines = test_lines(result.out);
        if (!lines.empty() && starts_with(lines[0], "Quendrix ")) lines.erase(lines.begin());
        return lines;
    }

    std::vector<std::string> transcript() { return test_lines(read("transcript.txt")); }

    // For every search in the log, the engine line right after which the
    // first "stop" of that search was sent; "" for a search never stopped.
    std::vector<std::string> stop_triggers() {
        std::vector<std::string> triggers;
        std::string last_engine_line;
        bool searching = false;
        for (const std::string& line : test_lines(read("quendrix.log"))) {
            if (starts_with(line, "Adapter->Engine: go ")) {
                if (searching) triggers.push_back("");
                searching = true;
            } else if (starts_with(line, "Engine->Adapter: ")) {
                last_engine_line = line.substr(17);
            } else if (line == "Adapter->Engine: stop" && searching) {
                triggers.push_back(last_engine_line);
                searching = false;
            }
        }
        if (searching) triggers.push_back("");
        return triggers;
    }
};

// The key move found at depth 9 after 1.2 s and kept: with the defaults the
// search is stopped at the first report of depth 12 (9 + 3, above 8) with at
// least 1 s. A best move that changes at depth 11 restarts the count, and a
// report of enough depth before 1 s does not stop yet. The result line shows
// the settled move's depth, time and nodes with the latest score and pv.
TEST_F(EpdRun, EarlyStopOnceTheSolutionHasSettled) {
    use_fake_engine("once go*\n"
                    "    send info depth 8 score cp 20 time 800 nodes 8000 pv g2e4\n"
                    "    send info depth 9 score cp 30 time 1200 nodes 12000 pv g2g7 h8g7\n"
                    "    send info depth 10 score cp 30 time 1300 nodes 13000 pv g2g7 h8g7\n"
                    "    send info depth 11 score cp 30 time 1400 nodes 14000 pv g2g7 h8g7\n"
                    "    send info depth 12 score cp 40 time 1500 nodes 15000 pv g2g7 h8g7\n"
                    "    send info depth 13 score cp 45 time 1600 nodes 16000 pv g2g7 h8g7 g1h2\n"
                    "    hold bestmove g2g7\n"
                    "once go*\n"
                    "    send info depth 9 score cp 10 time 300 nodes 3000 pv g2b7\n"
                    "    send info depth 11 score cp 50 time 500 nodes 5000 pv g2g7 h8g7\n"
                    "    send info depth 12 score cp 50 time 600 nodes 6000 pv g2g7 h8g7\n"
                    "    send info depth 13 score cp 50 time 700 nodes 7000 pv g2g7 h8g7\n"
                    "    send info depth 14 score cp 50 time 900 nodes 9000 pv g2g7 h8g7\n"
                    "    send info depth 15 score cp 55 time 1000 nodes 10000 pv g2g7 h8g7\n"
                    "    send info depth 16 score cp 60 time 1100 nodes 11000 pv g2g7 h8g7\n"
                    "    hold bestmove g2g7\n");
    write("suite.epd", std::string(QUEEN_FEN) + " bm Qg7+; id \"settles\";\n" + QUEEN_FEN +
                           " bm Qb7 Qg7+; id \"restarts\";\n");

    ProgramRun result = run("epd-test -epd suite.epd");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> expected = {
        "\"settles\" 1    1    1 -  9   1.20     12000  +0.45 Qg7+ Kxg7 Kh2",
        "\"restarts\" 1    2    2 - 11   0.50      5000  +0.60 Qg7+ Kxg7",
        "2/2 - 10.0 0.85 8500",
    };
    EXPECT_EQ(report(result), expected);
    std::vector<std::string> triggers = {
        "info depth 12 score cp 40 time 1500 nodes 15000 pv g2g7 h8g7",
        "info depth 15 score cp 55 time 1000 nodes 10000 pv g2g7 h8g7",
    };
    EXPECT_EQ(stop_triggers(), triggers);
}

// One search per line of the table: "bm" with one or several moves compared
// as text (check sign included), "am" alone, both (only "bm" counts), no pv at
// all (never solved; the solution test writes two empty lines), ids with and
// without quotes and none. The engine sees the defaults for every position.
TEST_F(EpdRun, SolutionTestAndReportLines) {
    struct Case {
        const char* operations;
        const char* answer; // the fake engine's actions for this search
        std::vector<std::string> lines;
    } cases[] = {
        {"bm Qg7; id \"exact\";",
         "send info depth 3 score cp 10 time 30 nodes 300 pv g2g7 ; send bestmove g2g7",
         {"\"exact\" 0    0    1 -  3   0.03       300  +0.10 Qg7+"}},
        {"bm Qg7+; id \"check sign\";",
         "send info depth 4 score cp 20 time 100 nodes 1000 pv g2g7 h8g7 ; send bestmove g2g7",
         {"\"check sign\" 1    1    2 -  4   0.10      1000  +0.20 Qg7+ Kxg7"}},
        {"bm Qe4 Qg7+  Qb7; id \"several\";",
         "send info depth 6 score cp -30 time 300 nodes 3000 pv g2b7 ; send bestmove g2b7",
         {"\"several\" 1    2    3 -  6   0.30      3000  -0.30 Qb7"}},
        {"am Qg7+; id \"am listed\";",
         "send info depth 2 score cp 0 time 20 nodes 200 pv g2g7 ; send bestmove g2g7",
         {"\"am listed\" 0    2    4 -  2   0.02       200  +0.00 Qg7+"}},
        {"am Qg7+; id \"am avoided\";",
         "send info depth 5 score cp 15 time 200 nodes 2000 pv g2e4 ; send bestmove g2e4",
         {"\"am avoided\" 1    3    5 -  5   0.20      2000  +0.15 Qe4"}},
        {"bm Qb7; am Qb7; id \"both\";",
         "send info depth 7 score cp 25 time 400 nodes 4000 pv g2b7 ; send bestmove g2b7",
         {"\"both\" 1    4    6 -  7   0.40      4000  +0.25 Qb7"}},
        {"bm Qg7+; id \"no pv\";",
         "send bestmove g2g7",
         {"", "", "\"no pv\" 0    4    7 -  0   0.00         0  +0.00 "}},
        {"am Qb7; id no-quotes;",
         "send bestmove g2e4",
         {"", "", "no-quotes 0    4    8 -  0   0.00         0  +0.00 "}},
        {"bm Qe4;",
         "send info depth 8 score cp 1234 time 500 nodes 5000 pv g2e4 ; send bestmove g2e4",
         {" 1    5    9 -  8   0.50      5000 +12.34 Qe4"}},
    };
    std::string script;
    std::string suite;
    std::vector<std::string> expected;
    std::vector<std::string> sent = {"uci", "isready"};
    for (const Case& c : cases) {
        script += std::string("once go* => ") + c.answer + "\n";
        suite += std::string(QUEEN_FEN) + " " + c.operations + "\n";
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        for (const char* line : {"ucinewgame", "isready"}) sent.push_back(line);
        sent.push_back(std::string("position fen ") + QUEEN_FEN_WRITTEN);
        sent.push_back("go movetime 5000 depth 63");
    }
    expected.push_back("5/9 - 6.0 0.30 3000");
    sent.push_back("quit");
    use_fake_engine(script);
    write("suite.epd", suite);

    ProgramRun result = run("epd-test -epd suite.epd");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(report(result), expected);
    EXPECT_EQ(transcript(), sent);
}

// The limits stop a search whatever its move: a reported depth above
// "-max-depth", a reported time of at least "-max-time". Nothing solved: the
// summary has no averages.
TEST_F(EpdRun, LimitsStopTheSearchAndNothingSolved) {
    use_fake_engine("once go*\n"
                    "    send info depth 12 score cp 5 time 100 nodes 100 pv g2e4\n"
                    "    send info depth 13 score cp 5 time 150 nodes 150 pv g2e4\n"
                    "    hold bestmove g2e4\n"
                    "once go*\n"
                    "    send info depth 3 score cp 5 time 1500 nodes 100 pv g2e4\n"
                    "    send info depth 3 time 2000 nodes 200\n"
                    "    hold bestmove g2e4\n");
    write("suite.epd", std::string(QUEEN_FEN) + " bm Qg7+; id \"deep\";\n" + QUEEN_FEN +
                           " bm Qg7+; id \"slow\";\n");

    ProgramRun result = run("epd-test -epd suite.epd -max-depth 12 -max-time 2");
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> expected = {
        "\"deep\" 0    0    1 - 12   0.10       100  +0.05 Qe4",
        "\"slow\" 0    0    2 -  3   1.50       100  +0.05 Qe4",
        "0/2",
    };
    EXPECT_EQ(report(result), expected);
    std::vector<std::string> triggers = {
        "info depth 13 score cp 5 time 150 nodes 150 pv g2e4",
        "info depth 3 time 2000 nodes 200",
    };
    EXPECT_EQ(stop_triggers(), triggers);
    EXPECT_NE(read("transcript.txt").find("go movetime 2000 depth 12\n"), std::string::npos);
}

// Every option is read ("epd-test" itself is skipped wherever it stands): the
// "go" line carries the limits and the early stop uses the other three.
TEST_F(EpdRun, OptionsSetTheLimits) {
    use_fake_engine("once go*\n"
                    "    send info depth 3 score cp 70 time 100 nodes 300 pv g2g7\n"
                    "    send info depth 4 score cp 80 time 150 nodes 400 pv g2g7 h8g7\n"
                    "    hold bestmove g2g7\n");
    write("other.epd", std::string(QUEEN_FEN) + " bm Qg7+; id \"quick\";\n");

    ProgramRun result = run("epd-test -max-time 2.5 -max-depth 20 epd-test -min-depth 2 "
                            "-min-time 0.1 -depth-delta 1 -epd other.epd");
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> expected = {
        "\"quick\" 1    1    1 -  3   0.10       300  +0.80 Qg7+ Kxg7",
        "1/1 - 3.0 0.10 300",
    };
    EXPECT_EQ(report(result), expected);
    EXPECT_EQ(stop_triggers(),
              std::vector<std::string>{"info depth 4 score cp 80 time 150 nodes 400 pv g2g7 h8g7"});
    EXPECT_NE(read("transcript.txt").find("go movetime 2500 depth 20\n"), std::string::npos);
}

// Every failure is a fatal error with its message; the program still ends
// with status 1 and tells the engine to quit.
TEST_F(EpdRun, FatalErrors) {
    struct Case {
        const char* arguments;
        const char* suite;
        const char* message;
    } cases[] = {
        {"-min-time", "", "epd_test(): missing argument\n"},
        {"-epd", "", "epd_test(): missing argument\n"},
        {"-depth 4", "", "epd_test(): unknown option \"-depth\"\n"},
        {"-epd nosuch.epd", "",
         "epd_test_file(): can't open file \"nosuch.epd\": No such file or directory\n"},
        {"-epd suite.epd", "\n", "epd_test(): no am or bm field in EPD\n"},
        {"-epd suite.epd", "7k/8/8/8/8/8/6Q1/6K1 w - - id \"no lists\";\n",
         "epd_test(): no am or bm field in EPD\n"},
        {"-epd suite.epd", "8/8/8/8/8/8/8/9 w - - bm Kb1;\n",
         "board_from_fen(): bad FEN (pos=14)\n"},
    };
    use_fake_engine("");
    for (const Case& c : cases) {
        write("suite.epd", c.suite);
        std::remove(path("transcript.txt").c_str());
        ProgramRun result = run(std::string("epd-test ") + c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_EQ(result.err, c.message) << c.arguments;
        std::vector<std::string> sent = transcript();
        EXPECT_TRUE(!sent.empty() && sent.back() == "quit") << c.arguments;
    }
}

// An engine that neither reports nor keeps to the "go" line's time limit is
// stopped by the runner's own clock a second after the limit, once.
TEST_F(EpdRun, OverrunningEngineIsStoppedByTheClock) {
    use_fake_engine("once go* => hold bestmove g2g7\n");
    write("suite.epd", std::string(QUEEN_FEN) + " bm Qg7+; id \"silent\";\n");

    ProgramRun result = run("epd-test -epd suite.epd -max-time 0.1");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(report(result),
              (std::vector<std::string>{
                  "", "", "\"silent\" 0    0    1 -  0   0.00         0  +0.00 ", "0/1"}));
    std::vector<std::string> sent = transcript();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "stop"), 1)
        << test_read_file(path("transcript.txt"));
}

// At the end of the run the engine session ends as the quit routine ends it:
// "quit", and an engine that neither goes nor heeds SIGTERM is still ended.
TEST_F(EpdRun, NoEngineIsLeftRunning) {
    use_fake_engine("pidfile engine.pid\n"
                    "on @start => trap\n"
                    "on quit => hang\n"
                    "once go* => send info depth 1 time 1 nodes 1 pv g2g7 ; send bestmove g2g7\n");
    write("suite.epd", std::string(QUEEN_FEN) + " bm Qg7+; id \"one\";\n");

    ProgramRun result = run("epd-test -epd suite.epd");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(report(result),
              (std::vector<std::string>{"\"one\" 1    1    1 -  1   0.00         1  +0.00 Qg7+",
                                        "1/1 - 1.0 0.00 1"}));
    std::vector<std::string> sent = transcript();
    EXPECT_TRUE(!sent.empty() && sent.back() == "quit");
    std::string pid = read("engine.pid");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
    ASSERT_FALSE(pid.empty());
    // Gone, or at most a zombie waiting for its parent to collect it.
    std::string status = test_read_file("/proc/" + pid + "/status");
    EXPECT_TRUE(status.empty() || status.find("State:\tZ") != std::string::npos) << status;
}

// An engine that dies in the middle of a search ends the run with a fatal
// error instead of leaving the runner waiting for a bestmove for ever.
TEST_F(EpdRun, EngineDyingDuringTheSearch) {
    use_fake_engine("once go* => send info depth 1 time 1 nodes 1 pv g2g7 ; crash\n");
    write("suite.epd", std::string(QUEEN_FEN) + " bm Qg7+; id \"one\";\n");

    ProgramRun result = run("epd-test -epd suite.epd");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err, "");
    EXPECT_EQ(report(result), std::vector<std::string>{});
}

// A dozen positions of "Win at Chess" through Debian's Stockfish at a small
// time limit: nearly all are solved, and every line has the report's form.
TEST_F(EpdRun, StockfishSolvesShortSuite) {
    bool in_ci = getenv("CI") != nullptr && std::string(getenv("CI")) == "true";
    if (!std::ifstream(STOCKFISH).good()) {
        if (in_ci) FAIL() << STOCKFISH << " is missing";
        GTEST_SKIP() << STOCKFISH << " is not installed (apt-get install stockfish)";
    }
    write_ini(STOCKFISH, "Threads = 1\nHash = 16\n");
    write("wac.epd",
          test_read_file(std::string(QUENDRIX_SOURCE_DIR) + "/tests/epd/data/wac12.epd"));

    ProgramRun result = run("epd-test -min-time 0.2 -max-time 2", "", 120);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> lines = report(result);
    ASSERT_EQ(lines.size(), 13u) << result.out;
    std::regex line_form(R"("WAC\.\d{3}" [01] +\d+ +\d+ - +\d+ +\d+\.\d\d +\d+ +[-+]\d+\.\d\d .+)");
    for (int i = 0; i < 12; i++) EXPECT_TRUE(std::regex_match(lines[i], line_form)) << lines[i];
    std::smatch summary;
    ASSERT_TRUE(
        std::regex_match(lines[12], summary, std::regex(R"((\d+)/12 - \d+\.\d \d+\.\d\d \d+)")))
        << lines[12];
    EXPECT_GE(std::stoi(summary[1]), 10) << result.out;
}

} // namespace

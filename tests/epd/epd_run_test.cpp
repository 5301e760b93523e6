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

#include "epd/epd_fixture.h"
#include "support/program_folder.h"
#include "support/terminal.h"

namespace {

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
        header(10),
        "\"settles\"  1    1    1 -  9   1.20     12000  +0.45 Qg7+ Kxg7 Kh2",
        "\"restarts\" 1    2    2 - 11   0.50      5000  +0.60 Qg7+ Kxg7",
        "2/2 - 10.0 0.85 8500",
        labelled("solved 2 of 2 positions (100.0%)"),
    };
    EXPECT_EQ(report(result), expected);
    std::vector<std::string> triggers = {
        "info depth 12 score cp 40 time 1500 nodes 15000 pv g2g7 h8g7",
        "info depth 15 score cp 55 time 1000 nodes 10000 pv g2g7 h8g7",
    };
    EXPECT_EQ(stop_triggers(), triggers);
}

// One search per line of the table: "bm" with one or several moves, compared
// as moves (a check sign in the list or not), "am" alone, both (only "bm"
// counts), no pv at all (never solved; the solution test writes two empty
// lines), ids with and without quotes and none, padded to the widest. The
// engine sees the defaults for every position.
TEST_F(EpdRun, SolutionTestAndReportLines) {
    struct Case {
        const char* operations;
        const char* answer; // the fake engine's actions for this search
        std::vector<std::string> lines;
    } cases[] = {
        {"bm Qg7; id \"no sign\";",
         "send info depth 3 score cp 10 time 40 nodes 300 pv g2g7 ; send bestmove g2g7",
         {"\"no sign\"    1    1    1 -  3   0.04       300  +0.10 Qg7+"}},
        {"bm Qg7+; id \"check sign\";",
         "send info depth 4 score cp 20 time 100 nodes 1000 pv g2g7 h8g7 ; send bestmove g2g7",
         {"\"check sign\" 1    2    2 -  4   0.10      1000  +0.20 Qg7+ Kxg7"}},
        {"bm Qe4 Qg7+  Qb7; id \"several\";",
         "send info depth 6 score cp -30 time 300 nodes 3000 pv g2b7 ; send bestmove g2b7",
         {"\"several\"    1    3    3 -  6   0.30      3000  -0.30 Qb7"}},
        {"am Qg7; id \"am listed\";",
         "send info depth 2 score cp 0 time 20 nodes 200 pv g2g7 ; send bestmove g2g7",
         {"\"am listed\"  0    3    4 -  2   0.02       200  +0.00 Qg7+"}},
        {"am Qg7+; id \"am avoided\";",
         "send info depth 5 score cp 15 time 200 nodes 2000 pv g2e4 ; send bestmove g2e4",
         {"\"am avoided\" 1    4    5 -  5   0.20      2000  +0.15 Qe4"}},
        {"bm Qb7; am Qb7; id \"both\";",
         "send info depth 7 score cp 25 time 400 nodes 4000 pv g2b7 ; send bestmove g2b7",
         {"\"both\"       1    5    6 -  7   0.40      4000  +0.25 Qb7"}},
        {"bm Qg7+; id \"no pv\";",
         "send bestmove g2g7",
         {"\"no pv\"      0    5    7 -  0   0.00         0  +0.00 "}},
        {"am Qb7; id  no-quotes ;", // blanks around an id are not part of it
         "send bestmove g2e4",
         {"no-quotes    0    5    8 -  0   0.00         0  +0.00 "}},
        {"bm Qe4;",
         "send info depth 8 score cp 1234 time 500 nodes 5000 pv g2e4 ; send bestmove g2e4",
         {"             1    6    9 -  8   0.50      5000 +12.34 Qe4"}},
        {"c0 \"bm Qe4 was wrong; bm Qb7\"; bm Qg7+; id \"comment\";", // no bm in a comment
         "send info depth 2 score cp 5 time 100 nodes 100 pv g2e4 ; send bestmove g2e4",
         {"\"comment\"    0    6   10 -  2   0.10       100  +0.05 Qe4"}},
    };
    std::string script;
    std::string suite;
    std::vector<std::string> expected = {header(12)};
    std::vector<std::string> sent = {"uci", "isready"};
    for (const Case& c : cases) {
        script += std::string("once go* => ") + c.answer + "\n";
        suite += std::string(QUEEN_FEN) + " " + c.operations + "\n";
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        for (const char* line : {"ucinewgame", "isready"}) sent.push_back(line);
        sent.push_back(std::string("position fen ") + QUEEN_FEN_WRITTEN);
        sent.push_back("go movetime 5000 depth 63");
    }
    expected.push_back("6/10 - 5.5 0.26 2550");
    expected.push_back(labelled("solved 6 of 10 positions (60.0%)"));
    sent.push_back("quit");
    use_fake_engine(script);
    write("suite.epd", suite);

    ProgramRun result = run("epd-test -epd suite.epd");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(report(result), expected);
    EXPECT_EQ(transcript(), sent);
}

// Lines as the published suites have them (copied from two of them): a NUL
// byte before the LF, blank lines and a line of blanks, CR LF endings, the
// last operation without its ";", a check sign standing apart, an id without
// quotes, move counters after the FEN ("- -1 12" among them). An entry that
// is not a legal move ("Bcx3") is named with its file and line before the
// run; its position is counted, not solved, and not searched.
TEST_F(EpdRun, LinesOfRealSuites) {
    use_fake_engine("once go* => send info depth 5 score cp 100 time 100 nodes 1000 pv d6d1 c1d1 ; "
                    "send bestmove d6d1\n"
                    "once go* => send info depth 6 score cp -20 time 200 nodes 2000 pv d1b3 ; "
                    "send bestmove d1b3\n"
                    "once go* => send info depth 7 score cp 30 time 300 nodes 3000 pv b2b4 ; "
                    "send bestmove b2b4\n"
                    "once go* => send info depth 8 score cp 250 time 400 nodes 4000 pv e3g3 ; "
                    "send bestmove e3g3\n");
    write("suite.epd",
          test_read_file(std::string(QUENDRIX_SOURCE_DIR) + "/tests/epd/data/real-shapes.epd"));

    ProgramRun result = run("epd-test -epd suite.epd");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "epd_test(): suite.epd:6: bm entry \"Bcx3\" is not a legal move\n");
    std::vector<std::string> expected = {
        header(9),
        "BK.01     1    1    1 -  5   0.10      1000  +1.00 Qd1+ Kxd1",
        "          1    2    2 -  6   0.20      2000  -0.20 Qb3",
        "          1    3    3 -  7   0.30      3000  +0.30 b4",
        "          0    3    4 -  0   0.00         0  +0.00 ",
        "\"WAC.003\" 1    4    5 -  8   0.40      4000  +2.50 Rg3",
        "4/5 - 6.5 0.25 2500",
        labelled("solved 4 of 5 positions (80.0%)"),
    };
    EXPECT_EQ(report(result), expected);
    std::vector<std::string> positions;
    for (const std::string& line : transcript()) {
        if (starts_with(line, "position ")) positions.push_back(line);
    }
    std::vector<std::string> sent = {
        "position fen 1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
        "position fen rn1qkb1r/pp2pppp/5n2/3p1b2/3P4/2N1P3/PP3PPP/R1BQKBNR w KQkq - 0 1",
        "position fen r1bqrnk1/pp2bp1p/2p2np1/3p2B1/3P4/2NBPN2/PPQ2PPP/1R3RK1 w - - 0 1",
        "position fen 5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN w - - 0 1",
    };
    EXPECT_EQ(positions, sent);
}

// An engine with no move to give ("bestmove (none)", "bestmove 0000", as on a
// mate or stalemate) ends that search only: the position is not solved and
// the run goes on to the summary.
TEST_F(EpdRun, NoMoveFromTheEngine) {
    use_fake_engine("once go* => send bestmove (none)\n"
                    "once go* => send info depth 2 score mate 1 time 10 nodes 20 ; "
                    "send bestmove 0000\n"
                    "once go* => send info depth 4 score cp 5 time 30 nodes 40 pv g2g7 ; "
                    "send bestmove g2g7\n");
    write("suite.epd", std::string(QUEEN_FEN) + " bm Qg7; id none;\n" + QUEEN_FEN +
                           " bm Qg7; id zeros;\n" + QUEEN_FEN + " bm Qg7; id move;\n");

    ProgramRun result = run("epd-test -epd suite.epd");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> expected = {
        header(5),
        "none  0    0    1 -  0   0.00         0  +0.00 ",
        "zeros 0    0    2 -  0   0.00         0  +0.00 ",
        "move  1    1    3 -  4   0.03        40  +0.05 Qg7+",
        "1/3 - 4.0 0.03 40",
        labelled("solved 1 of 3 positions (33.3%)"),
    };
    EXPECT_EQ(report(result), expected);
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
        header(6),
        "\"deep\" 0    0    1 - 12   0.10       100  +0.05 Qe4",
        "\"slow\" 0    0    2 -  3   1.50       100  +0.05 Qe4",
        "0/2",
        labelled("solved 0 of 2 positions (0.0%)"),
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
        header(7),
        "\"quick\" 1    1    1 -  3   0.10       300  +0.80 Qg7+ Kxg7",
        "1/1 - 3.0 0.10 300",
        labelled("solved 1 of 1 positions (100.0%)"),
    };
    EXPECT_EQ(report(result), expected);
    EXPECT_EQ(stop_triggers(),
              std::vector<std::string>{"info depth 4 score cp 80 time 150 nodes 400 pv g2g7 h8g7"});
    EXPECT_NE(read("transcript.txt").find("go movetime 2500 depth 20\n"), std::string::npos);
}

// Every failure is a fatal error with its message; the program still ends
// with status 1. An option it cannot read ends it before the engine is
// started; a suite it cannot run ends it before the first search (the lines
// are all read first), naming the file and the line, and the engine is told
// to quit.
TEST_F(EpdRun, FatalErrors) {
    std::string long_line =
        std::string(QUEEN_FEN) + " bm Qg7; c0 \"" + std::string(4100, 'x') + "\";\n";
    struct Case {
        const char* arguments;
        std::string suite;
        const char* message;
        bool engine_started;
    } cases[] = {
        {"-ini nosuch.ini", "", "Can't open file \"nosuch.ini\": No such file or directory\n",
         false},
        {"-epd nosuch.epd", "",
         "epd_test_file(): can't open file \"nosuch.epd\": No such file or directory\n", true},
        {"-epd suite.epd",
         std::string(QUEEN_FEN) + " bm Qg7;\n\n7k/8/8/8/8/8/6Q1/6K1 w - - id \"no lists\";\n",
         "epd_test(): suite.epd:3: no am or bm field in EPD\n", true},
        {"-epd suite.epd", "\n" + long_line,
         "epd_test(): suite.epd:2: line longer than 4094 characters\n", true},
        {"-epd suite.epd", std::string(QUEEN_FEN) + " bm Qg7;\n8/8/8/8/8/8/8/9 w - - bm Kb1;\n",
         "epd_test(): suite.epd:2: bad FEN at column 15\n", true},
        {"-epd suite.epd -csv nosuch/report.csv", std::string(QUEEN_FEN) + " bm Qg7;\n",
         "epd_test(): can't create CSV file \"nosuch/report.csv\": No such file or directory\n",
         true},
    };
    use_fake_engine("");
    for (const Case& c : cases) {
        write("suite.epd", c.suite);
        std::remove(path("transcript.txt").c_str());
        ProgramRun result = run(std::string("epd-test ") + c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_EQ(result.err, c.message) << c.arguments;
        std::vector<std::string> sent = transcript();
        if (c.engine_started) {
            EXPECT_TRUE(!sent.empty() && sent.back() == "quit") << c.arguments;
            EXPECT_EQ(std::count(sent.begin(), sent.end(), "go movetime 5000 depth 63"), 0);
        } else {
            EXPECT_TRUE(sent.empty()) << c.arguments;
        }
    }
}

// Blank lines alone make an empty suite, not an error.
TEST_F(EpdRun, EmptySuite) {
    use_fake_engine("");
    write("suite.epd", "\n \r\n\t\n");
    ProgramRun result = run("epd-test -epd suite.epd");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(report(result), (std::vector<std::string>{
                                  header(2), "0/0", labelled("solved 0 of 0 positions (0.0%)")}));
}

// "-ini FILE" names the INI file, as for the other modes; without it the
// mode reads quendrix.ini.
TEST_F(EpdRun, IniFileFromTheCommandLine) {
    write("engine.script",
          "once go* => send info depth 3 score cp 1 time 5 nodes 6 pv g2g7 ; send bestmove g2g7\n");
    write("other.ini", std::string("EngineCommand = ") + FAKE_ENGINE_BIN +
                           " engine.script transcript.txt\n[Engine]\n");
    write("suite.epd", std::string(QUEEN_FEN) + " bm Qg7+; id one;\n");

    ProgramRun result = run("epd-test -epd suite.epd -ini other.ini");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(report(result),
              (std::vector<std::string>{
                  header(3), "one 1    1    1 -  3   0.01         6  +0.01 Qg7+",
                  "1/1 - 3.0 0.01 6", labelled("solved 1 of 1 positions (100.0%)")}));
    EXPECT_FALSE(transcript().empty());

    result = run("epd-test -epd suite.epd");
    EXPECT_EQ(result.err.rfind("Can't open file \"quendrix.ini\": No such file or directory\n", 0),
              0u)
        << result.err;
}

// An engine that neither reports nor keeps to the "go" line's time limit is
// stopped by the runner's own clock a second after the limit, once.
TEST_F(EpdRun, OverrunningEngineIsStoppedByTheClock) {
    use_fake_engine("once go* => hold bestmove g2g7\n");
    write("suite.epd", std::string(QUEEN_FEN) + " bm Qg7+; id \"silent\";\n");

    ProgramRun result = run("epd-test -epd suite.epd -max-time 0.1");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(report(result), (std::vector<std::string>{
                                  header(8), "\"silent\" 0    0    1 -  0   0.00         0  +0.00 ",
                                  "0/1", labelled("solved 0 of 1 positions (0.0%)")}));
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
              (std::vector<std::string>{
                  header(5), "\"one\" 1    1    1 -  1   0.00         1  +0.00 Qg7+",
                  "1/1 - 1.0 0.00 1", labelled("solved 1 of 1 positions (100.0%)")}));
    std::vector<std::string> sent = transcript();
    EXPECT_TRUE(!sent.empty() && sent.back() == "quit");
    std::string pid = read("engine.pid");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
    ASSERT_FALSE(pid.empty());
    // Gone, or at most a zombie waiting for its parent to collect it.
    std::string status = test_read_file("/proc/" + pid + "/status");
    EXPECT_TRUE(status.empty() || status.find("State:\tZ") != std::string::npos) << status;
}

// An engine that takes no notice of "stop" (its search went past the depth
// limit) ends the run once the answer is overdue, instead of holding it for
// ever; the engine is still ended.
TEST_F(EpdRun, EngineIgnoringStop) {
    use_fake_engine("on go* => send info depth 64 score cp 1 time 1 nodes 1 pv g2g7\n"
                    "on stop\n");
    write("suite.epd", std::string(QUEEN_FEN) + " bm Qg7+; id one;\n");

    ProgramRun result = run("epd-test -epd suite.epd");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("epd_test(): no \"bestmove\" within 10 seconds of \"stop\": "
                                      "EngineCommand \"") +
                              FAKE_ENGINE_BIN +
                              " engine.script transcript.txt\"\n"
                              "quendrix epd-test: 0 of 1 positions done\n");
    std::vector<std::string> sent = transcript();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "stop"), 2) << read("transcript.txt");
    EXPECT_TRUE(!sent.empty() && sent.back() == "quit");
}

// An engine that dies in the middle of a search ends the run with a fatal
// error instead of leaving the runner waiting for a bestmove for ever.
TEST_F(EpdRun, EngineDyingDuringTheSearch) {
    use_fake_engine("once go* => send info depth 1 time 1 nodes 1 pv g2g7 ; crash\n");
    write("suite.epd", std::string(QUEEN_FEN) + " bm Qg7+; id \"one\";\n");

    ProgramRun result = run("epd-test -epd suite.epd");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err, "");
    EXPECT_EQ(report(result), std::vector<std::string>{header(5)});
}

// On a terminal the progress bar is drawn on standard error after a
// position, erased before the next result line and at the end; standard
// output is the same as without a terminal (the other tests show that
// standard error then stays empty).
TEST_F(EpdRun, ProgressBarOnATerminal) {
    use_fake_engine("on go* => send info depth 3 score cp 1 time 5 nodes 6 pv g2g7 ; "
                    "send bestmove g2g7\n");
    write("suite.epd",
          std::string(QUEEN_FEN) + " bm Qg7+; id one;\n\n" + QUEEN_FEN + " bm Qg7+; id two;\n");
    ProgramRun plain = run("epd-test -epd suite.epd");
    ASSERT_EQ(plain.err, "");

    TerminalRun tty = test_run_on_terminal("cd '" + dir +
                                           "' && timeout 30 '" QUENDRIX_BIN
                                           "' epd-test -epd suite.epd </dev/null >stdout.txt");
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(read("stdout.txt"), plain.out);
    const std::string erase = "\r\x1b\\[K";
    // The bar is drawn again at once below each result line, so the second
    // draw comes however fast the second position was searched.
    std::string first =
        R"(\[#{10}\.{10}\]  50\.0%  1 position(  [0-9.]+ positions/s  \d+:\d\d left)?)";
    std::string second = R"(\[#{20}\] 100\.0%  2 positions(  [0-9.]+ positions/s  0:00 left)?)";
    std::regex drawn(erase + first + erase + erase + second + erase);
    EXPECT_TRUE(std::regex_match(tty.terminal, drawn)) << testing::PrintToString(tty.terminal);
}

// Limits no engine can search by are mistakes on the command line, found
// before the engine starts: one line naming the option, status 2. The ends
// of each range are taken and reach the engine as they are.
TEST_F(EpdRun, LimitsOutOfRangeAreUsageErrors) {
    use_fake_engine("on go* => send info depth 1 score cp 1 time 1 nodes 1 pv g2g7 ; "
                    "send bestmove g2g7\n");
    write("suite.epd", std::string(QUEEN_FEN) + " bm Qg7+; id one;\n");
    const std::string seconds = "needs a number from 0.001 to 2147483, not ";
    struct Case {
        const char* arguments;
        std::string message;
    } cases[] = {
        {"-max-time 1e308", "option \"-max-time\" " + seconds + "\"1e308\""},
        {"-max-time -5", "option \"-max-time\" " + seconds + "\"-5\""},
        {"-max-time 0", "option \"-max-time\" " + seconds + "\"0\""},
        {"-max-time 0.0004", "option \"-max-time\" " + seconds + "\"0.0004\""},
        {"-max-time 2147484", "option \"-max-time\" " + seconds + "\"2147484\""},
        {"-max-depth 0", "option \"-max-depth\" needs a whole number of at least 1, not \"0\""},
        {"-max-depth -1", "option \"-max-depth\" needs a whole number of at least 1, not \"-1\""},
        {"-min-time -0.5", "option \"-min-time\" needs a number from 0 to 2147483, not \"-0.5\""},
        {"-min-depth -1", "option \"-min-depth\" needs a whole number of at least 0, not \"-1\""},
        {"-depth-delta=-2",
         "option \"-depth-delta\" needs a whole number of at least 0, not \"-2\""},
        {"-concurrency 0", "option \"-concurrency\" needs a whole number from 1 to 256, not \"0\""},
        {"--concurrency 257",
         "option \"-concurrency\" needs a whole number from 1 to 256, not \"257\""},
    };
    for (const Case& c : cases) {
        std::remove(path("transcript.txt").c_str());
        ProgramRun result = run(std::string("epd-test -epd suite.epd ") + c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments;
        EXPECT_EQ(result.err, "quendrix epd-test: " + c.message + "\n");
        EXPECT_TRUE(transcript().empty()) << c.arguments;
    }

    struct Edge {
        const char* arguments;
        const char* go;
    } edges[] = {
        {"-max-time 0.001 -max-depth 1 -min-time 0 -min-depth 0 -depth-delta 0",
         "go movetime 1 depth 1"},
        {"-max-time 2147483 -max-depth 2147483647", "go movetime 2147483000 depth 2147483647"},
    };
    for (const Edge& edge : edges) {
        ProgramRun result = run(std::string("epd-test -epd suite.epd ") + edge.arguments);
        EXPECT_EQ(result.status, 0) << edge.arguments;
        std::vector<std::string> sent = transcript();
        EXPECT_NE(std::find(sent.begin(), sent.end(), edge.go), sent.end()) << edge.arguments;
    }
}

// Points as the Strategic Test Suite gives them, in a comment in SAN or as
// c8 and c9 with coordinates: the engine's move scores its points (0 when
// not named), a column shows them ("-" on a line without), and the labelled
// line adds them up with the most there were. A line with points alone is
// solved by the move with the most. The CSV file has the same rows, its
// fields quoted where they must be.
TEST_F(EpdRun, PointsAndTheCsvReport) {
    use_fake_engine(
        "once go* => send info depth 3 score cp 10 time 30 nodes 300 pv g2b7 ; send bestmove g2b7\n"
        "once go* => send info depth 4 score cp 20 time 40 nodes 400 pv g2g7 h8g7 ; "
        "send bestmove g2g7\n"
        "once go* => send info depth 5 score cp 30 time 50 nodes 500 pv g2g7 ; send bestmove g2g7\n"
        "once go* => send info depth 6 score cp 40 time 60 nodes 600 pv g2b7 ; send bestmove g2b7\n"
        "once go* => send info depth 7 score cp 50 time 70 nodes 700 pv g2e4 ; "
        "send bestmove g2e4\n");
    const std::string fen = QUEEN_FEN;
    write("suite.epd", fen + " bm Qg7+; c0 \"Qg7+=10, Qb7=4, Qe4=1\"; id sts1;\n" + fen +
                           " bm Qg7+; c8 \"10 3\"; c9 \"g2g7 g2e4\"; id sts2;\n" + fen +
                           " bm Qg7+; id plain;\n" + fen +
                           " c0 \"Qb7=5, Qg7+=2\"; id \"only, points\";\n" + fen +
                           " bm Qg7+; c0 \"not a list of points\"; id say \"hi\";\n");

    ProgramRun result = run("epd-test -epd suite.epd -csv report.csv");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> expected = {
        header(14, true),
        "sts1           0    0    1   4 -  3   0.03       300  +0.10 Qb7",
        "sts2           1    1    2  10 -  4   0.04       400  +0.20 Qg7+ Kxg7",
        "plain          1    2    3   - -  5   0.05       500  +0.30 Qg7+",
        "\"only, points\" 1    3    4   5 -  6   0.06       600  +0.40 Qb7",
        "say \"hi\"       0    3    5   - -  7   0.07       700  +0.50 Qe4",
        "3/5 - 5.0 0.05 500",
        labelled("solved 3 of 5 positions (60.0%), points 19 of 25"),
    };
    EXPECT_EQ(report(result), expected);
    EXPECT_EQ(read("report.csv"), "id,solved,points,move,depth,time,nodes,score,pv\n"
                                  "sts1,0,4,Qb7,3,0.03,300,0.10,Qb7\n"
                                  "sts2,1,10,Qg7+,4,0.04,400,0.20,Qg7+ Kxg7\n"
                                  "plain,1,,Qg7+,5,0.05,500,0.30,Qg7+\n"
                                  "\"only, points\",1,5,Qb7,6,0.06,600,0.40,Qb7\n"
                                  "\"say \"\"hi\"\"\",0,,Qe4,7,0.07,700,0.50,Qe4\n");
}

// Ctrl-C on a terminal: the progress bar is erased and the last word says
// how many positions were reported, which standard output keeps.
TEST_F(EpdRun, InterruptOnATerminal) {
    use_fake_engine("once go* => send info depth 3 score cp 1 time 5 nodes 6 pv g2g7 ; "
                    "send bestmove g2g7\n"
                    "once go* => hold bestmove g2g7\n");
    write("suite.epd",
          std::string(QUEEN_FEN) + " bm Qg7+; id one;\n" + QUEEN_FEN + " bm Qg7+; id two;\n");
    TerminalRun tty = test_run_on_terminal(
        "cd '" + dir +
        "' && { '" QUENDRIX_BIN "' epd-test -epd suite.epd </dev/null >stdout.txt & "
        "q=$!; n=0; until [ \"$(grep -c '^go ' transcript.txt)\" = 2 ] || [ $n = 400 ]; do "
        "sleep 0.05; n=$((n+1)); done; kill -INT $q; wait $q; }");
    EXPECT_EQ(tty.status, 130);
    std::regex ended(R"([\s\S]*\r\x1b\[Kquendrix epd-test: interrupted by SIGINT: 1 of 2 )"
                     R"(positions done\n)");
    EXPECT_TRUE(std::regex_match(tty.terminal, ended)) << testing::PrintToString(tty.terminal);
    EXPECT_EQ(
        report({0, read("stdout.txt"), ""}),
        (std::vector<std::string>{header(3), "one 1    1    1 -  3   0.01         6  +0.01 Qg7+"}));
    std::vector<std::string> sent = transcript();
    EXPECT_TRUE(!sent.empty() && sent.back() == "quit");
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
    std::string suite =
        test_read_file(std::string(QUENDRIX_SOURCE_DIR) + "/tests/epd/data/wac12.epd");
    write("wac.epd", suite);
    std::vector<std::string> ids;
    for (const std::string& line : test_lines(suite)) {
        ids.push_back(line.substr(line.find("id ") + 3, 9));
    }

    // One engine, then three at once: the same positions in the same order.
    for (const char* concurrency : {"", " -concurrency 3"}) {
        ProgramRun result =
            run(std::string("epd-test -min-time 0.2 -max-time 2") + concurrency, "", 120);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        std::vector<std::string> lines = report(result);
        ASSERT_EQ(lines.size(), 15u) << result.out;
        EXPECT_EQ(lines[0], header(9));
        lines.erase(lines.begin());
        std::regex line_form(
            R"("WAC\.\d{3}" [01] +\d+ +\d+ - +\d+ +\d+\.\d\d +\d+ +[-+]\d+\.\d\d .+)");
        for (int i = 0; i < 12; i++) {
            EXPECT_TRUE(std::regex_match(lines[i], line_form)) << lines[i];
            EXPECT_EQ(lines[i].substr(0, 9), ids[i]) << concurrency;
        }
        std::smatch summary;
        ASSERT_TRUE(
            std::regex_match(lines[12], summary, std::regex(R"((\d+)/12 - \d+\.\d \d+\.\d\d \d+)")))
            << lines[12];
        EXPECT_GE(std::stoi(summary[1]), 10) << result.out;
        EXPECT_TRUE(std::regex_match(
            lines[13], std::regex(R"(solved \d+ of 12 positions \(\d+\.\d%\), total time T s)")))
            << lines[13];
    }
}

} // namespace

// Several engines at once ("-concurrency N") through the built program: each
// engine of the run is a fake engine with a transcript of its own, so the
// tests see which engine searched which position, that every engine got the
// same options, and that every engine has gone at the end, whether the run
// finished, an engine died or a signal ended it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "epd/epd_fixture.h"

namespace {

// Four positions told apart by the white king's square; Qg7+ is check in each.
const char* const FENS[] = {"7k/8/8/8/8/8/6Q1/6K1 w - -", "7k/8/8/8/8/8/6Q1/5K2 w - -",
                            "7k/8/8/8/8/8/6Q1/4K3 w - -", "7k/8/8/8/8/8/6Q1/3K4 w - -"};

std::string position_line(int index) {
    return std::string("position fen ") + FENS[index] + " 0 1";
}

// The fake engine's rule for the search of position index.
std::string rule(int index, const std::string& actions) {
    return "on go* when " + position_line(index) + " => " + actions + "\n";
}

// A suite line of position index.
std::string suite_line(int index, const std::string& operations) {
    return std::string(FENS[index]) + " " + operations + "\n";
}

// The "position" lines of one engine's transcript.
std::vector<std::string> positions_of(const std::vector<std::string>& transcript) {
    std::vector<std::string> positions;
    for (const std::string& line : transcript) {
        if (starts_with(line, "position ")) positions.push_back(line);
    }
    return positions;
}

// The first search takes a while: meanwhile the second engine searches the
// three positions after it (one of them, with a list that names no move, is
// not searched at all). The report, the CSV file and the warning are those
// of one engine; both engines got the INI file's and the command line's
// engine options, and both have gone at the end.
TEST_F(EpdRun, SeveralEnginesReportInTheOrderOfTheFile) {
    use_fake_engines("option name Hash type spin default 16 min 1 max 1024\n"
                     "option name Style type combo default Normal var Normal var Risky\n" +
                         rule(0, "send info depth 9 score cp 30 time 900 nodes 9000 pv g2g7 h8g7 "
                                 "; sleep 1500 ; send bestmove g2g7") +
                         rule(1, "send info depth 4 score cp -20 time 40 nodes 400 pv g2b7 ; "
                                 "send bestmove g2b7") +
                         rule(2, "send info depth 5 score cp 15 time 100 nodes 500 pv g2g7 h8g7 ; "
                                 "send bestmove g2g7") +
                         rule(3, "send bestmove g2e4"),
                     "Hash = 32\n");
    write("suite.epd", suite_line(0, "bm Qg7+; id p1;") + suite_line(1, "bm Qg7+; id p2;") +
                           suite_line(0, "bm Qz9; id bad;") + suite_line(2, "bm Qg7+; id p3;") +
                           suite_line(3, "bm Qg7+; id p4;"));
    const std::vector<std::string> expected = {
        header(3),
        "p1  1    1    1 -  9   0.90      9000  +0.30 Qg7+ Kxg7",
        "p2  0    1    2 -  4   0.04       400  -0.20 Qb7",
        "bad 0    1    3 -  0   0.00         0  +0.00 ",
        "p3  1    2    4 -  5   0.10       500  +0.15 Qg7+ Kxg7",
        "p4  0    2    5 -  0   0.00         0  +0.00 ",
        "2/5 - 7.0 0.50 4750",
        labelled("solved 2 of 5 positions (40.0%)"),
    };
    const std::string csv = "id,solved,points,move,depth,time,nodes,score,pv\n"
                            "p1,1,,Qg7+,9,0.90,9000,0.30,Qg7+ Kxg7\n"
                            "p2,0,,Qb7,4,0.04,400,-0.20,Qb7\n"
                            "bad,0,,,0,0.00,0,0.00,\n"
                            "p3,1,,Qg7+,5,0.10,500,0.15,Qg7+ Kxg7\n"
                            "p4,0,,,0,0.00,0,0.00,\n";
    const std::vector<std::string> setup = {"uci", "setoption name Hash value 32",
                                            "setoption name Style value Risky", "isready"};

    for (int engines : {1, 2}) {
        for (const auto& [pid, lines] : transcripts()) {
            std::filesystem::remove(path("transcript." + std::to_string(pid) + ".txt"));
        }
        ProgramRun result = run("epd-test -epd suite.epd -csv report.csv --engine-option "
                                "Style=Risky -concurrency " +
                                std::to_string(engines));
        EXPECT_EQ(result.status, 0) << engines;
        EXPECT_EQ(result.err, "epd_test(): suite.epd:3: bm entry \"Qz9\" is not a legal move\n");
        EXPECT_EQ(report(result), expected) << engines;
        EXPECT_EQ(read("report.csv"), csv) << engines;

        std::vector<std::vector<std::string>> searched;
        for (const auto& [pid, lines] : transcripts()) {
            EXPECT_TRUE(process_gone(pid)) << pid;
            ASSERT_GE(lines.size(), setup.size());
            EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), setup);
            EXPECT_EQ(lines.back(), "quit");
            searched.push_back(positions_of(lines));
        }
        std::sort(searched.begin(), searched.end());
        if (engines == 1) {
            EXPECT_EQ(searched, (std::vector<std::vector<std::string>>{
                                    {position_line(0), position_line(1), position_line(2),
                                     position_line(3)}}));
        } else {
            // Sorted: the king's square on f1 comes before g1.
            EXPECT_EQ(searched, (std::vector<std::vector<std::string>>{
                                    {position_line(1), position_line(2), position_line(3)},
                                    {position_line(0)}}));
        }
    }
}

// One engine of three dies in its search: the run ends with the engine's
// error and a count of the positions reported, and the two engines still
// searching are stopped, told to quit and gone.
TEST_F(EpdRun, AnEngineThatDiesEndsTheRunAndEveryEngine) {
    use_fake_engines(rule(0, "hold bestmove g2g7") + rule(1, "hold bestmove g2g7") +
                     rule(2, "send info depth 1 time 1 nodes 1 pv g2g7 ; crash"));
    write("suite.epd", suite_line(0, "bm Qg7+; id p1;") + suite_line(1, "bm Qg7+; id p2;") +
                           suite_line(2, "bm Qg7+; id p3;"));

    ProgramRun result = run("epd-test -epd suite.epd -concurrency 3");
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> err = test_lines(result.err);
    ASSERT_EQ(err.size(), 2u) << result.err;
    EXPECT_NE(err[0].find("the engine has gone"), std::string::npos) << err[0];
    EXPECT_EQ(err[1], "quendrix epd-test: 0 of 3 positions done");
    EXPECT_EQ(report(result), std::vector<std::string>{header(2)});
    std::map<int, std::vector<std::string>> engines = transcripts();
    EXPECT_EQ(engines.size(), 3u);
    int quit_nb = 0;
    for (const auto& [pid, lines] : engines) {
        EXPECT_TRUE(process_gone(pid)) << pid;
        if (!lines.empty() && lines.back() == "quit") quit_nb++;
    }
    EXPECT_EQ(quit_nb, 2);
}

// SIGTERM or SIGINT in the middle of a run ends every engine; standard error
// says how many positions were reported, and the report keeps them.
TEST_F(EpdRun, ASignalEndsEveryEngine) {
    use_fake_engines(rule(0, "send info depth 3 score cp 5 time 30 nodes 300 pv g2g7 ; "
                             "send bestmove g2g7") +
                     rule(1, "hold bestmove g2g7") + rule(2, "hold bestmove g2g7") +
                     rule(3, "hold bestmove g2g7"));
    write("suite.epd", suite_line(0, "bm Qg7+; id p1;") + suite_line(1, "bm Qg7+; id p2;") +
                           suite_line(2, "bm Qg7+; id p3;") + suite_line(3, "bm Qg7+; id p4;"));

    for (int signal : {SIGTERM, SIGINT}) {
        for (const auto& [pid, lines] : transcripts()) {
            std::filesystem::remove(path("transcript." + std::to_string(pid) + ".txt"));
        }
        pid_t program = start("epd-test -epd suite.epd -concurrency 3");
        // Every position handed out: the first reported, three searches running.
        bool searching = eventually([&] {
            int go_nb = 0;
            for (const auto& [pid, lines] : transcripts()) {
                go_nb += int(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                    return starts_with(line, "go ");
                }));
            }
            return go_nb == 4;
        });
        ASSERT_TRUE(searching) << read("stderr.txt");
        kill(program, signal);
        EXPECT_EQ(wait_exit(program), 128 + signal);
        std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        EXPECT_EQ(read("stderr.txt"),
                  "quendrix epd-test: interrupted by " + name + ": 1 of 4 positions done\n");
        EXPECT_EQ(report({0, read("stdout.txt"), ""}),
                  (std::vector<std::string>{header(2),
                                            "p1 1    1    1 -  3   0.03       300  +0.05 Qg7+"}));
        std::map<int, std::vector<std::string>> engines = transcripts();
        EXPECT_EQ(engines.size(), 3u);
        for (const auto& [pid, lines] : engines) {
            EXPECT_TRUE(process_gone(pid)) << name << " " << pid;
            EXPECT_FALSE(lines.empty() || lines.back() != "quit") << name << " " << pid;
        }
        EXPECT_NE(read("quendrix.log").find("QUENDRIX *** " + name + " ***\n"), std::string::npos);
    }
}

} // namespace

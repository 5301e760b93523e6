// The engine's options and the protocol's later commands end to end, against
// the fake engine: option features and "option", "memory", "cores",
// "egtpath", several lines, excluded moves, fractional increments, "pause"
// and "resume", the INI file's engine values checked against the engine's
// announcements, and GuiExtensions = false giving the plain protocol.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "adapter/adapter_fixture.h"

namespace {

// An engine that announces one option of every kind.
const char* const OPTIONS_SCRIPT =
    "option name Hash type spin default 16 min 1 max 1024\n"
    "option name Threads type spin default 1 min 1 max 8\n"
    "option name Ponder type check default false\n"
    "option name UCI_AnalyseMode type check default false\n"
    "option name MultiPV type spin default 1 min 1 max 500\n"
    "option name Show WDL type check default true\n"
    "option name Clear Hash type button\n"
    "option name Style type combo default Normal var Solid var Normal var Risky\n"
    "option name SyzygyPath type string default <empty>\n"
    "option name EvalFile type string default nn-1.bin\n"
    "option name Motto type string default say \"hi\"\n"
    "option name Odd=Name type check default false\n"
    "option name Level type slider default 3\n"
    "option name Move Overhead type spin default 10 min 0 max 5000\n"
    "option name Protocol type combo default uci var uci var xboard\n"
    "option name UCI_Variant type combo default chess var chess var giveaway\n"
    "option name NoDefault type spin min 1 max 10\n"
    "option name TooHigh type spin default 99999 min 1 max 10\n"
    "option name Upside type spin default 5 min 10 max 1\n";

const Lines PLAIN_FEATURES = {
    "feature done=0",      "feature analyze=1",  "feature colors=0",
    "feature draw=1",      "feature ics=1",      "feature myname=\"Fake Engine\"",
    "feature name=1",      "feature pause=0",    "feature ping=1",
    "feature playother=1", "feature reuse=1",    "feature san=0",
    "feature setboard=1",  "feature sigint=0",   "feature sigterm=0",
    "feature time=1",      "feature usermove=1", "feature variants=\"normal\"",
    "feature done=1",
};

class OptionsTest : public AdapterTest {
  protected:
    // Starts quendrix with lines for the INI file's engine part as well.
    void start_with(const std::string& script, const std::string& engine_part,
                    const std::string& options = "") {
        gui_fake_ini(dir, script, options);
        test_write_file(dir + "/quendrix.ini", test_read_file(dir + "/quendrix.ini") + engine_part);
        ASSERT_TRUE(gui_start(&run, dir));
        wait_log("Engine->Adapter: readyok");
    }

    Lines features() {
        send({"xboard", "protover 2"});
        return gui_until("feature done=1");
    }

    // The lines the engine received since the last look, once it is quiet.
    Lines engine_after(const Lines& commands) {
        send(commands);
        sync();
        return engine_quiet();
    }
};

TEST_F(OptionsTest, FeatureListOffersTheEnginesOptions) {
    // Hash, Threads and SyzygyPath are the GUI's own settings (memory, smp,
    // egt), so its engine dialog does not show them; Hash = 64 is sent, and
    // Threads = 0, below the engine's minimum, is not. The protocol and the
    // variant are left out, a spin's default is held to its range, and a spin
    // with its minimum above its maximum is left out. The move overhead that
    // the INI file leaves alone is given room for the GUI's own delays.
    start_with(OPTIONS_SCRIPT, "Hash = 64\nThreads = 0\n");
    Lines expected = PLAIN_FEATURES;
    expected[7] = "feature pause=1";
    expected.pop_back();
    for (const char* line : {
             "feature memory=1",
             "feature smp=1",
             "feature egt=\"syzygy\"",
             "feature exclude=1",
             "feature option=\"MultiPV -spin 1 1 500\"",
             "feature option=\"Show WDL -check 1\"",
             "feature option=\"Clear Hash -button\"",
             "feature option=\"Style -combo Solid /// *Normal /// Risky\"",
             "feature option=\"EvalFile -file nn-1.bin\"",
             "feature option=\"Move Overhead -spin 200 0 5000\"",
             "feature option=\"NoDefault -spin 1 1 10\"",
             "feature option=\"TooHigh -spin 10 1 10\"",
             "feature done=1",
         })
        expected.push_back(line);
    EXPECT_EQ(features(), expected);
    Lines sent = engine_quiet();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "setoption name Hash value 64"), sent.end());
    for (const std::string& line : sent) EXPECT_EQ(line.find("Threads"), std::string::npos);
    const std::string text = log();
    for (const char* record : {
             "QUENDRIX warning: quendrix.ini:7: engine option \"Threads\" takes an integer from 1 "
             "to 8, not \"0\": not sent\n",
             "QUENDRIX engine option \"NoDefault\": default \"<empty>\" is no integer from 1 to "
             "10, 1 shown\n",
             "QUENDRIX engine option \"TooHigh\": default \"99999\" is no integer from 1 to 10, "
             "10 shown\n",
             "QUENDRIX engine option \"Upside\": min 10 above max 1, not offered\n",
         })
        EXPECT_NE(text.find(record), std::string::npos) << record;
    finish();
}

// Each case: one GUI line with the engine idle; the engine's lines, or the
// GUI's answer when the line is refused.
struct OptionCase {
    std::string command;
    Lines engine;
    std::string answer;
};

TEST_F(OptionsTest, OptionCommandsSetTheEnginesOptionsWhenIdle) {
    start_game(OPTIONS_SCRIPT);
    // Tablebase folders are sent only when they exist; a list keeps those that do.
    const std::string tables = dir + "/tables/six men";
    std::filesystem::create_directories(tables);
    const OptionCase cases[] = {
        {"option Hash=32", {"setoption name Hash value 32"}, ""},
        {"option hash=32", {}, ""}, // the value in force already
        {"option Show WDL=0", {"setoption name Show WDL value false"}, ""},
        {"option Show WDL=1", {"setoption name Show WDL value true"}, ""},
        {"option Style=Risky", {"setoption name Style value Risky"}, ""},
        {"option Clear Hash", {"setoption name Clear Hash"}, ""},
        {"option SyzygyPath=/tb/a b", {"setoption name SyzygyPath value /tb/a b"}, ""},
        {"option EvalFile=", {"setoption name EvalFile value "}, ""},
        {"memory 64", {"setoption name Hash value 64"}, ""},
        {"memory 99999", {"setoption name Hash value 1024"}, ""},
        {"cores 0", {}, ""}, // held to the minimum, 1, the value in force
        {"cores 64", {"setoption name Threads value 8"}, ""},
        {"egtpath syzygy " + tables, {"setoption name SyzygyPath value " + tables}, ""},
        {"egtpath syzygy /EGT/Syzygy", {}, ""},
        {"egtpath syzygy /EGT/Syzygy:" + dir + ":" + tables,
         {"setoption name SyzygyPath value " + dir + ":" + tables},
         ""},
        {"egtpath nalimov /tables", {}, "Error (unknown command): egtpath nalimov /tables"},
        {"option Nope=1", {}, "Error (unknown option): option Nope=1"},
        {"option Ponder=1", {}, "Error (unknown option): option Ponder=1"},
        {"option Level=3", {}, "Error (unknown option): option Level=3"}, // type unknown
        {"option Hash=abc", {}, "Error (bad value): option Hash=abc"},
        {"option Hash=2000", {}, "Error (bad value): option Hash=2000"},
        {"option Hash", {}, "Error (bad value): option Hash"},
        {"option Show WDL=2", {}, "Error (bad value): option Show WDL=2"},
        {"option Style=Wild", {}, "Error (bad value): option Style=Wild"},
        {"option Clear Hash=1", {}, "Error (bad value): option Clear Hash=1"},
        // The protocol and the variant stay the engine's defaults.
        {"option Protocol=xboard", {}, "Error (unknown option): option Protocol=xboard"},
        {"option UCI_Variant=giveaway", {}, "Error (unknown option): option UCI_Variant=giveaway"},
        // A repaired spin takes what the GUI shows; one without a range is no option.
        {"option NoDefault=1", {"setoption name NoDefault value 1"}, ""},
        {"option TooHigh=10", {"setoption name TooHigh value 10"}, ""},
        {"option Upside=5", {}, "Error (unknown option): option Upside=5"},
    };
    for (const OptionCase& test : cases) {
        SCOPED_TRACE(test.command);
        send({test.command});
        EXPECT_EQ(sync(), test.answer.empty() ? Lines{} : Lines{test.answer});
        EXPECT_EQ(engine_quiet(), test.engine);
    }
    wait_log("QUENDRIX egtpath syzygy: no folder \"/EGT/Syzygy\": not sent");
    finish();
}

TEST_F(OptionsTest, OptionChangesWaitForTheSearchToStop) {
    start_game(std::string(OPTIONS_SCRIPT) + "on go infinite => hold bestmove e7e5\n"
                                             "on go* => hold bestmove e7e5\n");
    send({"e2e4"});
    engine_until_prefix("go");
    // During the engine's own search nothing is sent; the changes follow its
    // bestmove, in the engine's order of options, the last value given for an
    // option winning and one back to the value in force dropped.
    EXPECT_EQ(engine_after({"option Hash=48", "option Hash=40", "option Clear Hash", "cores 2",
                            "option Show WDL=0", "option Style=Solid", "option EvalFile=nn-2.bin",
                            "option EvalFile=nn-1.bin", "option SyzygyPath=/tb"}),
              Lines{});
    send({"?"});
    EXPECT_EQ(gui_until("move e7e5"), Lines{"move e7e5"});
    EXPECT_EQ(engine_quiet(),
              (Lines{"stop", "setoption name Hash value 40", "setoption name Threads value 2",
                     "setoption name Show WDL value false", "setoption name Clear Hash",
                     "setoption name Style value Solid", "setoption name SyzygyPath value /tb"}));
    // An analysis never ends by itself: it is started again with the change.
    send({"analyze"});
    engine_until("go infinite");
    EXPECT_EQ(engine_after({"option MultiPV=3"}),
              (Lines{"stop", "setoption name MultiPV value 3", "position startpos moves e2e4 e7e5",
                     "go infinite"}));
    finish();
}

TEST_F(OptionsTest, WithoutTheEnginesOptionsTheCommandsAreUnknown) {
    start_game("");
    EXPECT_EQ(engine_after({}), Lines{});
    send({"memory 64", "cores 2", "egtpath syzygy /tb", "option Hash=32"});
    EXPECT_EQ(sync(),
              (Lines{"Error (unknown command): memory 64", "Error (unknown command): cores 2",
                     "Error (unknown command): egtpath syzygy /tb",
                     "Error (unknown option): option Hash=32"}));
    EXPECT_EQ(engine_quiet(), Lines{});
    finish();
}

TEST_F(OptionsTest, FurtherLinesAreShownButOnlyTheFirstCounts) {
    // In play, line 1 holds a resign score and line 2, arriving last, a good
    // one: the engine resigns, kibitzes line 1 and ponders on its own reply.
    start_game(std::string(OPTIONS_SCRIPT) +
                   "on go*ponder => hold bestmove b8c6\n"
                   "on go* when position startpos moves e2e4 =>"
                   " send info depth 7 multipv 1 score cp -700 time 10 nodes 50 pv e7e5 g1f3 ;"
                   " send info depth 7 multipv 2 score cp 40 time 10 nodes 60 pv d7d5 e4d5 ;"
                   " send bestmove e7e5 ponder g1f3\n"
                   "on go infinite =>"
                   " send info depth 9 multipv 1 score cp 30 time 20 nodes 70 pv e2e4 ;"
                   " send info depth 9 multipv 2 score cp 20 time 20 nodes 80 pv d2d4 ;"
                   " send info depth 9 multipv 3 score cp 10 time 20 nodes 90 pv g1f3 ;"
                   " hold bestmove e2e4\n",
               "Resign = true\nResignMoves = 1\nKibitzMove = true");
    send({"hard", "post", "e2e4"});
    EXPECT_EQ(gui_until("resign"),
              (Lines{"7 -700 1 50 e5 Nf3", "7 +40 1 60 d5 exd5", "7 -700 1 60 e5 Nf3",
                     "tellall depth=7 time=0.01 node=60 speed=0 score=-7.00 pv=\"e5 Nf3\"",
                     "move e7e5", "resign"}));
    engine_until_prefix("go");
    EXPECT_EQ(engine_until_prefix("go").front(), "position startpos moves e2e4 e7e5 g1f3");
    // Analysis shows every line as a thinking line of its own.
    send({"force", "new", "analyze"});
    EXPECT_EQ(gui_until("9 +10 2 90 Nf3"),
              (Lines{"9 +30 2 70 e4", "9 +20 2 80 d4", "9 +10 2 90 Nf3"}));
    finish();
}

TEST_F(OptionsTest, WithoutTheExtensionsEveryLineIsTheEnginesOwn) {
    // The plain protocol knows one line: line 2, arriving last with a good
    // score, is the engine's report, so there is no resign.
    start_game("on go* => send info depth 7 multipv 1 score cp -700 time 10 nodes 50 pv e7e5 g1f3 ;"
               " send info depth 7 multipv 2 score cp 40 time 10 nodes 60 pv d7d5 e4d5 ;"
               " send bestmove e7e5\n",
               "GuiExtensions = false\nResign = true\nResignMoves = 1");
    send({"post", "e2e4"});
    EXPECT_EQ(gui_until("move e7e5"),
              (Lines{"7 -700 1 50 e5 Nf3", "7 +40 1 60 d5 exd5", "move e7e5"}));
    EXPECT_EQ(sync(), Lines{});
    finish();
}

TEST_F(OptionsTest, ALineWithABrokenMultipvNumberCountsForNothing) {
    // Line 1 stands at +0.10; lines numbered 0, -1 and "abc" report a losing
    // score and another move: none is the engine's own line, so there is no
    // resign, no thinking line and no kibitz for them, and the ponder move
    // stays the engine's reply.
    start_game(std::string(OPTIONS_SCRIPT) +
                   "on go*ponder => hold bestmove b8c6\n"
                   "on go* when position startpos moves e2e4 =>"
                   " send info depth 7 multipv 1 score cp 10 time 10 nodes 50 pv e7e5 g1f3 ;"
                   " send info depth 8 multipv 0 score cp -900 time 20 nodes 60 pv d7d5 e4d5 ;"
                   " send info depth 8 multipv -1 score cp -900 time 20 nodes 60 pv d7d5 e4d5 ;"
                   " send info depth 8 multipv abc score cp -900 time 20 nodes 60 pv d7d5 e4d5 ;"
                   " send bestmove e7e5 ponder g1f3\n"
                   "on go infinite =>"
                   " send info depth 9 multipv 1 score cp 30 time 20 nodes 70 pv e2e4 ;"
                   " send info depth 12 multipv 0 score cp 5 time 500 nodes 999 currmove d2d4"
                   " currmovenumber 2 pv d2d4 ;"
                   " send info depth 9 multipv 2 score cp 20 time 20 nodes 80 pv d2d4 ;"
                   " hold bestmove e2e4\n",
               "Resign = true\nResignMoves = 1\nKibitzMove = true");
    send({"hard", "post", "e2e4"});
    EXPECT_EQ(gui_until("move e7e5"),
              (Lines{"7 +10 1 50 e5 Nf3",
                     "tellall depth=7 time=0.01 node=50 speed=0 score=+0.10 pv=\"e5 Nf3\"",
                     "move e7e5"}));
    EXPECT_EQ(sync(), Lines{});
    engine_until_prefix("go");
    EXPECT_EQ(engine_until_prefix("go").front(), "position startpos moves e2e4 e7e5 g1f3");
    // In analysis the status line shows the progress of the engine's lines only.
    send({"force", "new", "analyze"});
    EXPECT_EQ(gui_until("9 +20 2 80 d4"), (Lines{"9 +30 2 70 e4", "9 +20 2 80 d4"}));
    send({"."});
    EXPECT_EQ(gui_until("stat01: 2 80 9 0 0"), Lines{"stat01: 2 80 9 0 0"});
    EXPECT_NE(log().find("QUENDRIX info line dropped: multipv \"-1\" is no line number"),
              std::string::npos);
    finish();
}

// The moves after "searchmoves" in a go line, sorted.
std::vector<std::string> searchmoves(const std::string& go) {
    std::vector<std::string> moves;
    size_t at = go.find(" searchmoves ");
    if (at == std::string::npos) return moves;
    std::istringstream in(go.substr(at + 13));
    for (std::string move; in >> move;) moves.push_back(move);
    std::sort(moves.begin(), moves.end());
    return moves;
}

TEST_F(OptionsTest, ExcludedMovesRestrictTheSearch) {
    // White has four moves: a3, a4, Kb1 and Kb2.
    const std::string fen = "7k/8/8/8/8/8/P7/K7 w - - 0 1";
    start_game("on go infinite* => hold bestmove a2a3\non go* => send bestmove a2a4\n");
    send({"setboard " + fen, "analyze"});
    engine_until("go infinite");
    using Moves = std::vector<std::string>;
    struct Step {
        std::string command;
        Moves left; // empty: a plain "go infinite"; {"-"}: no new search
        std::string answer;
    };
    const Step steps[] = {
        {"exclude a2a4", {"a1b1", "a1b2", "a2a3"}, ""},
        {"exclude Kb1", {"a1b2", "a2a3"}, ""},
        {"exclude a2a4", {"-"}, ""}, // no change
        {"include a1b1", {"a1b1", "a1b2", "a2a3"}, ""},
        {"exclude all", {"-"}, ""}, // nothing left: the search goes on
        {"include a2a4", {"a2a4"}, ""},
        {"include all", {}, ""},
        {"exclude a2a5", {"-"}, "Error (illegal move): exclude a2a5"},
        {"include xyz", {"-"}, "Error (illegal move): include xyz"},
        {"exclude a2a3", {"a1b1", "a1b2", "a2a4"}, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        send({step.command});
        EXPECT_EQ(sync(), step.answer.empty() ? Lines{} : Lines{step.answer});
        Lines lines = engine_quiet();
        if (step.left == Moves{"-"}) {
            EXPECT_EQ(lines, Lines{});
            continue;
        }
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "stop");
        EXPECT_EQ(lines[2].rfind("go infinite", 0), 0u) << lines[2];
        EXPECT_EQ(searchmoves(lines[2]), step.left);
    }
    // A move reaches a new position: every move is searched again.
    send({"a2a3"});
    EXPECT_EQ(engine_until("go infinite").back(), "go infinite");
    // Before a game search: the go line ends with the moves left.
    send({"exit", "setboard " + fen, "exclude a2a3", "exclude a1b1", "go"});
    EXPECT_EQ(gui_until("move a2a4"), Lines{"move a2a4"});
    Lines lines = engine_until_prefix("go");
    EXPECT_EQ(lines.back().rfind("go wtime 300000 btime 300000 searchmoves ", 0), 0u)
        << lines.back();
    EXPECT_EQ(searchmoves(lines.back()), (Moves{"a1b2", "a2a4"}));
    finish();
}

// Black's time in a go line that begins "go wtime N btime ...".
double btime_of(const std::string& go) {
    size_t at = go.find(" btime ");
    return at == std::string::npos ? -1.0 : atof(go.c_str() + at + 7);
}

TEST_F(OptionsTest, ExclusionDuringTheEnginesSearchStartsItAgainWithTheTimeLeft) {
    start_game("on go* => hold bestmove d7d5\n");
    send({"time 30000", "otim 30000", "e2e4"});
    engine_until_prefix("go");
    usleep(300000);
    send({"exclude e7e5"});
    // The stopped search's move is not played; the new one has 19 moves.
    Lines lines = engine_until_prefix("go");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "stop");
    EXPECT_EQ(lines[1], "position startpos moves e2e4");
    EXPECT_EQ(searchmoves(lines[2]).size(), 19u) << lines[2];
    EXPECT_LT(btime_of(lines[2]), 299800);
    EXPECT_GT(btime_of(lines[2]), 298000);
    send({"?"});
    EXPECT_EQ(gui_until("move d7d5"), Lines{"move d7d5"});
    EXPECT_EQ(sync(), Lines{});
    finish();
}

TEST_F(OptionsTest, FractionalIncrementsReachTheEngineAndTheClock) {
    start_game("on go* when position startpos moves e2e4 => send bestmove e7e5\n"
               "on go* => send bestmove d7d5\n");
    send({"level 40 5 0.5", "e2e4"});
    EXPECT_EQ(engine_until_prefix("go").back(),
              "go wtime 300000 btime 300000 winc 500 binc 500 movestogo 40");
    gui_until("move e7e5");
    // The engine's clock: 300 s - thinking time + 0.5 s.
    send({"d2d4"});
    double btime = btime_of(engine_until_prefix("go").back());
    EXPECT_LE(btime, 300500);
    EXPECT_GT(btime, 298500);
    gui_until("move d7d5");
    send({"new", "level 0 2:30 1.5", "time 15000", "otim 15000", "e2e4"});
    EXPECT_EQ(engine_until_prefix("go").back(), "go wtime 150000 btime 150000 winc 1500 binc 1500");
    finish();
}

TEST_F(OptionsTest, PauseStopsTheSearchAndResumeTakesItUpWithTheTimeLeft) {
    start_game("once go* => hold bestmove e7e5\n"
               "on go infinite => hold bestmove e2e4\n"
               "on go* => send bestmove e7e5\n");
    send({"time 30000", "otim 30000", "e2e4"});
    engine_until_prefix("go");
    usleep(300000);
    // The stopped search's move is not played.
    EXPECT_EQ(engine_after({"pause"}), Lines{"stop"});
    usleep(300000); // paused time is not the engine's
    EXPECT_EQ(engine_after({"pause"}), Lines{});
    send({"resume"});
    EXPECT_EQ(gui_until("move e7e5"), Lines{"move e7e5"});
    Lines lines = engine_quiet();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "position startpos moves e2e4");
    double btime = btime_of(lines[1]);
    EXPECT_LT(btime, 299800);
    EXPECT_GT(btime, 299100);
    // Analysis pauses and resumes as well.
    send({"analyze"});
    engine_until("go infinite");
    EXPECT_EQ(engine_after({"pause"}), Lines{"stop"});
    EXPECT_EQ(engine_after({"resume"}),
              (Lines{"position startpos moves e2e4 e7e5", "go infinite"}));
    finish();
}

TEST_F(OptionsTest, GuiExtensionsOffGivesThePlainProtocol) {
    start_with(std::string(OPTIONS_SCRIPT) + "on go* => hold bestmove e7e5\n", "",
               "GuiExtensions = false");
    EXPECT_EQ(features(), PLAIN_FEATURES);
    send({"new", "level 0 5 0.5", "e2e4"});
    EXPECT_EQ(engine_until_prefix("go").back(), "go wtime 300000 btime 300000");
    const char* const commands[] = {
        "option Hash=32", "memory 64",   "cores 2", "egtpath syzygy /tb",
        "exclude e7e5",   "include all", "pause",   "resume"};
    for (const char* command : commands) {
        send({command});
        EXPECT_EQ(sync(), Lines{std::string("Error (unknown command): ") + command});
    }
    EXPECT_EQ(engine_quiet(), Lines{});
    finish();
}

class IniCheck : public ProgramFolderTest {
  protected:
    // The run ended well with these warnings, on standard error and in the
    // log, and the engine got these lines between "uci" and "isready".
    void expect_run(const ProgramRun& result, const Lines& warnings, const Lines& settings) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(test_lines(result.err), warnings);
        std::string log = read("quendrix.log");
        for (const std::string& warning : warnings)
            EXPECT_NE(log.find("QUENDRIX " + warning + "\n"), std::string::npos) << warning;
        Lines sent = test_lines(read("engine.txt"));
        Lines expected = {"uci"};
        expected.insert(expected.end(), settings.begin(), settings.end());
        expected.push_back("isready");
        ASSERT_GE(sent.size(), expected.size());
        EXPECT_EQ(Lines(sent.begin(), sent.begin() + long(expected.size())), expected);
    }
};

TEST_F(IniCheck, EngineValuesTheEngineCannotTakeAreNotSentButNamed) {
    write("engine.script", OPTIONS_SCRIPT);
    write("quendrix.ini", "EngineCommand = " FAKE_ENGINE_BIN " engine.script engine.txt\n"
                          "Log = true\n"
                          "[Engine]\n"
                          "Hash = abc\n"
                          "Threads = 0\n"
                          "Hash = 99999999999\n"
                          "Style = Wild\n"
                          "Show WDL = yes\n"
                          "Clear Hash = now\n"
                          "MultiPV = 3\n"
                          "Style = Risky\n"
                          "Unknown Option = 1\n"
                          "Movr Overhead = 100\n"
                          "Protocol = xboard\n"
                          "UCI_Variant = chess\n"
                          "uci_variant = giveaway\n");
    ProgramRun result = run("quendrix.ini");
    const Lines warnings = {
        "warning: quendrix.ini:4: engine option \"Hash\" takes an integer "
        "from 1 to 1024, not \"abc\": not sent",
        "warning: quendrix.ini:5: engine option \"Threads\" takes an integer "
        "from 1 to 8, not \"0\": not sent",
        "warning: quendrix.ini:6: engine option \"Hash\" takes an integer "
        "from 1 to 1024, not \"99999999999\": not sent",
        "warning: quendrix.ini:7: engine option \"Style\" takes one of "
        "\"Solid\", \"Normal\", \"Risky\", not \"Wild\": not sent",
        "warning: quendrix.ini:8: engine option \"Show WDL\" takes true or "
        "false, not \"yes\": not sent",
        "warning: quendrix.ini:9: engine option \"Clear Hash\" takes no "
        "value (it is a button), not \"now\": not sent",
        "warning: quendrix.ini:12: unknown engine option \"Unknown Option\": not sent",
        "warning: quendrix.ini:13: unknown engine option \"Movr Overhead\": not sent (the "
        "engine has \"Move Overhead\")",
        "warning: quendrix.ini:14: engine option \"Protocol\" would change the engine's "
        "protocol or variant: \"xboard\" not sent, it keeps \"uci\"",
        "warning: quendrix.ini:16: engine option \"UCI_Variant\" would change the engine's "
        "protocol or variant: \"giveaway\" not sent, it keeps \"chess\"",
    };
    // The values it can take are sent; an option it never announced is not,
    // nor a protocol or variant other than its default. The misspelt move
    // overhead leaves the engine's own one to the default room for the GUI.
    expect_run(result, warnings,
               {"setoption name MultiPV value 3", "setoption name Style value Risky",
                "setoption name Move Overhead value 200"});
}

TEST_F(IniCheck, CommandLineEngineOptionsAreCheckedAsTheIniFilesAre) {
    write("engine.script", OPTIONS_SCRIPT);
    write("quendrix.ini", "EngineCommand = " FAKE_ENGINE_BIN " engine.script engine.txt\n"
                          "Log = true\n"
                          "[Engine]\n");
    ProgramRun result = run("--engine-option 'Movr Overhead=100' --engine-option "
                            "'Protocol=xboard' --engine-option 'Zzz=1' --engine-option "
                            "'Move Overhead=100' quendrix.ini");
    const Lines warnings = {
        "warning: --engine-option: unknown engine option \"Movr Overhead\": not sent (the "
        "engine has \"Move Overhead\")",
        "warning: --engine-option: engine option \"Protocol\" would change the engine's "
        "protocol or variant: \"xboard\" not sent, it keeps \"uci\"",
        "warning: --engine-option: unknown engine option \"Zzz\": not sent",
    };
    expect_run(result, warnings, {"setoption name Move Overhead value 100"});
}

TEST_F(OptionsTest, EveryOneOfAThousandOptionsIsKept) {
    // 1,013 options, MultiPV the last: the INI value and the GUI's reach it.
    std::string script;
    for (int i = 0; i < 1012; i++)
        script += "option name Opt" + std::to_string(i) + " type spin default 0 min 0 max 9\n";
    script += "option name MultiPV type spin default 1 min 1 max 500\n";
    start_with(script, "MultiPV = 3\n");
    Lines shown = features();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "feature option=\"MultiPV -spin 3 1 500\""),
              shown.end());
    Lines sent = engine_quiet();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "setoption name MultiPV value 3"), sent.end());
    EXPECT_EQ(engine_after({"option Opt999=5"}), Lines{"setoption name Opt999 value 5"});
    EXPECT_EQ(log().find("QUENDRIX warning"), std::string::npos);
    finish();
}

} // namespace

// The adapter end to end: quendrix driven through pipes as a GUI drives it,
// against the scriptable fake engine, checking the exact lines on both sides.
#include "adapter/adapter_fixture.h"

namespace {

const Lines FEATURES = {
    "feature done=0",      "feature analyze=1",  "feature colors=0",
    "feature draw=1",      "feature ics=1",      "feature myname=\"Fake Engine\"",
    "feature name=1",      "feature pause=1",    "feature ping=1",
    "feature playother=1", "feature reuse=1",    "feature san=0",
    "feature setboard=1",  "feature sigint=0",   "feature sigterm=0",
    "feature time=1",      "feature usermove=1", "feature variants=\"normal\"",
    "feature exclude=1",
};

// The engine answers Black's first move at once.
const char* const REPLY_E5 = "on go* when position startpos moves e2e4 => send bestmove e7e5\n";

TEST_F(AdapterTest, FeatureDoneWaitsForTheEnginesReadyok) {
    // The first "readyok" is withheld until the engine sees "ucinewgame".
    start("once isready\non ucinewgame => send readyok\n", "", false);
    send({"xboard", "protover 2"});
    EXPECT_EQ(sync(), FEATURES);
    send({"new"});
    EXPECT_EQ(gui_until("feature done=1"), Lines{"feature done=1"});
    EXPECT_EQ(sync(), Lines{});
    finish();
}

TEST_F(AdapterTest, FeatureDoneEndsTheListOnceTheEngineIsReady) {
    start("option name UCI_Chess960 type check default false\n");
    send({"xboard", "protover 2"});
    Lines expected = FEATURES;
    expected[17] = "feature variants=\"normal,fischerandom\"";
    expected.push_back("feature done=1");
    EXPECT_EQ(sync(), expected);
    finish();
}

TEST_F(AdapterTest, FeatureDoneAlsoFollowsAReadyokTakenByAStopsWait) {
    // The first "readyok" comes only with the stopped search's bestmove, and
    // the synchronous stop's wait reads both.
    start("once isready\non go* => hold readyok ; hold bestmove e7e5\n", "SyncStop = true", false);
    send({"xboard", "protover 2", "new", "e2e4"});
    EXPECT_EQ(sync(), FEATURES);
    engine_until_prefix("go");
    send({"force"});
    EXPECT_EQ(gui_until("feature done=1"), Lines{"feature done=1"});
    EXPECT_EQ(sync(), Lines{});
    finish();
}

TEST_F(AdapterTest, WithoutProtoverReadyokSendsNothing) {
    start("once isready\non ucinewgame => send readyok\n", "", false);
    send({"xboard", "new"});
    engine_until("ucinewgame");
    wait_log("Engine->Adapter: readyok");
    EXPECT_EQ(sync(), Lines{});
    finish();
}

TEST_F(AdapterTest, OpponentMoveStartsTheSearchAndTheBestmoveIsPlayed) {
    start_game(REPLY_E5);
    send({"usermove e2e4"});
    EXPECT_EQ(gui_until("move e7e5"), Lines{"move e7e5"});
    EXPECT_EQ(engine_until("go wtime 300000 btime 300000"),
              (Lines{"position startpos moves e2e4", "go wtime 300000 btime 300000"}));
    // A bare move line is a move too; the engine gets the whole game.
    send({"time 29000", "otim 28000", "d2d4"});
    EXPECT_EQ(engine_until_prefix("go"),
              (Lines{"position startpos moves e2e4 e7e5 d2d4", "go wtime 280000 btime 290000"}));
    // Both sides' moves enter the game in the log, in SAN.
    std::string text = log();
    size_t e4 = text.find("QUENDRIX MOVE e4\n");
    size_t e5 = text.find("QUENDRIX MOVE e5\n");
    size_t d4 = text.find("QUENDRIX MOVE d4\n");
    EXPECT_TRUE(e4 < e5 && e5 < d4 && d4 != std::string::npos);
    finish();
}

// Each case: commands after "new" (the engine plays Black), then "usermove e2e4".
struct GoCase {
    Lines commands;
    std::string go_line;
};

TEST_F(AdapterTest, GoLineFollowsClocksAndLimits) {
    start_game("on go* => send bestmove e7e5\n");
    const GoCase cases[] = {
        {{"time 12345", "otim 30000"}, "go wtime 300000 btime 123450"},
        {{"time -50", "otim 30000"}, "go wtime 300000 btime 0"},
        // A number beyond the integer range is held to its end.
        {{"time 99999999999", "otim 30000"}, "go wtime 300000 btime 21474836470"},
        {{"level 40 5 0", "time 30000", "otim 30000"}, "go wtime 300000 btime 300000 movestogo 40"},
        {{"level 40 5:00 0", "time 30000", "otim 30000"},
         "go wtime 300000 btime 300000 movestogo 40"},
        {{"level 0 2:30 12", "time 15000", "otim 14000"},
         "go wtime 140000 btime 150000 winc 12000 binc 12000"},
        {{"level 0 5 0", "sd 10", "time 30000", "otim 30000"},
         "go wtime 300000 btime 300000 depth 10"},
        // A move count below one is no count, and a negative increment none.
        {{"level -2147483648 5 0", "time 30000", "otim 30000"}, "go wtime 300000 btime 300000"},
        {{"level 0 5 -3", "time 30000", "otim 30000"}, "go wtime 300000 btime 300000"},
        // "st" is never cleared, so it comes last; "new" clears "sd".
        // The time per move is the most a move may take: the search is kept 0.1 s shorter.
        {{"sd 7", "st 5"}, "go movetime 4900 depth 7"},
        {{"st 3"}, "go movetime 2900"},
        {{"st 0"}, "go movetime 1"},
    };
    for (const GoCase& test : cases) {
        SCOPED_TRACE(test.go_line);
        send({"new"});
        send(test.commands);
        send({"usermove e2e4"});
        Lines lines = gui_engine_until_prefix(&run, "go");
        EXPECT_EQ(lines.back(), test.go_line);
        gui_until("move e7e5");
    }
    finish();
}

TEST_F(AdapterTest, EnginesClockIsChargedForEachMove) {
    // Two moves per control of 300 seconds and 3 seconds increment; the GUI
    // never sends "time", so the engine's clock is the adapter's own account.
    start_game("on go* when position startpos moves e2e4 => send bestmove e7e5\n"
               "on go* when position startpos moves e2e4 e7e5 d2d4 => send bestmove d7d5\n");
    send({"level 2 5 3", "e2e4"});
    EXPECT_EQ(engine_until_prefix("go").back(),
              "go wtime 300000 btime 300000 winc 3000 binc 3000 movestogo 2");
    gui_until("move e7e5");
    // Black's clock: 300 - thinking time + 3, then + 300 more for completing
    // the control with the second move.
    struct Step {
        std::string move;
        double clock_ms;
        std::string tail;
        std::string reply; // the engine's move, waited for before the next step
    };
    const Step steps[] = {{"d2d4", 303000, " winc 3000 binc 3000 movestogo 1", "move d7d5"},
                          {"c2c4", 606000, " winc 3000 binc 3000 movestogo 2", ""}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.move);
        send({step.move});
        std::string go = engine_until_prefix("go").back();
        ASSERT_EQ(go.rfind("go wtime 300000 btime ", 0), 0u) << go;
        size_t end = go.find(' ', 22);
        double btime = atof(go.substr(22, end - 22).c_str());
        // The fake engine answers at once: well under two seconds even on a
        // loaded machine.
        EXPECT_LE(btime, step.clock_ms);
        EXPECT_GT(btime, step.clock_ms - 2000);
        EXPECT_EQ(go.substr(end), step.tail);
        if (!step.reply.empty()) gui_until(step.reply);
    }
    finish();
}

TEST_F(AdapterTest, SetboardSendsTheFenAndMovesToGoCountsTheControl) {
    // White to move at move 40: 39 full moves done, one left in the control.
    const std::string fen = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 40";
    start_game("on go* when *e8d7 => send bestmove e4e5\non go* => send bestmove e2e4\n");
    send({"setboard " + fen, "level 40 5 0", "time 30000", "otim 20000", "go"});
    EXPECT_EQ(gui_until("move e2e4"), Lines{"move e2e4"});
    EXPECT_EQ(engine_until_prefix("go"),
              (Lines{"position fen " + fen, "go wtime 300000 btime 200000 movestogo 1"}));
    // After the engine's move the next control begins: 40 moves to go.
    send({"force", "e8d7", "time 30000", "otim 20000", "go"});
    EXPECT_EQ(engine_until_prefix("go"), (Lines{"position fen " + fen + " moves e2e4 e8d7",
                                                "go wtime 300000 btime 200000 movestogo 40"}));
    finish();
}

class PonderTest : public AdapterTest, public testing::WithParamInterface<bool> {};

const char* const PONDER_SCRIPT = "option name Ponder type check default false\n"
                                  "on go*ponder => hold bestmove b8c6\n"
                                  "on go* when position startpos moves e2e4 => "
                                  "send bestmove e7e5 ponder g1f3\n"
                                  "on go* when position startpos moves e2e4 e7e5 d2d4 => "
                                  "send bestmove g8f6\n";

TEST_P(PonderTest, HitSendsOnlyPonderhit) {
    start_game(PONDER_SCRIPT, GetParam() ? "SyncStop = true" : "");
    send({"hard", "usermove e2e4"});
    EXPECT_EQ(gui_until("move e7e5"), Lines{"move e7e5"});
    Lines lines = engine_until_prefix("go");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "setoption name Ponder value true");
    EXPECT_EQ(lines[1], "position startpos moves e2e4");
    lines = engine_until_prefix("go");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "position startpos moves e2e4 e7e5 g1f3");
    EXPECT_EQ(lines[1].rfind("go wtime ", 0), 0u);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 7), " ponder");

    send({"usermove g1f3"});
    EXPECT_EQ(gui_until("move b8c6"), Lines{"move b8c6"});
    EXPECT_EQ(engine_quiet(), Lines{"ponderhit"});
    EXPECT_NE(log().find("QUENDRIX PONDER -> THINK (*** HIT ***)"), std::string::npos);
    finish();
}

TEST_P(PonderTest, MissStopsAndSearchesTheRealMove) {
    start_game(PONDER_SCRIPT, GetParam() ? "SyncStop = true" : "");
    send({"hard", "usermove e2e4"});
    gui_until("move e7e5");
    engine_until_prefix("go");
    engine_until_prefix("go");
    send({"time 30000", "otim 30000", "usermove d2d4"});
    // The pondering search's late bestmove (b8c6) is never played.
    EXPECT_EQ(gui_until("move g8f6"), Lines{"move g8f6"});
    EXPECT_EQ(engine_until_prefix("go"), (Lines{"stop", "position startpos moves e2e4 e7e5 d2d4",
                                                "go wtime 300000 btime 300000"}));
    EXPECT_NE(log().find("QUENDRIX PONDER -> THINK (miss)"), std::string::npos);
    // A synchronous stop reads the stopped search's bestmove before the new
    // search starts; otherwise it is read (and dropped) afterwards.
    std::string text = log();
    size_t late = text.find("Engine->Adapter: bestmove b8c6");
    size_t next = text.find("Adapter->Engine: position startpos moves e2e4 e7e5 d2d4");
    ASSERT_NE(late, std::string::npos);
    ASSERT_NE(next, std::string::npos);
    EXPECT_EQ(late < next, GetParam());
    finish();
}

INSTANTIATE_TEST_SUITE_P(SyncStop, PonderTest, testing::Bool());

TEST_F(AdapterTest, AnalysisRestartsOnEveryMoveAndReportsItsStatus) {
    // Every analysis answers "stop" with a bestmove, as engines do.
    start_game("once go infinite => hold bestmove e2e4\n"
               "on go infinite => send info depth 3 currmove e7e5 currmovenumber 1 "
               "nodes 500 time 20 ; hold bestmove e7e5\n");
    send({"analyze"});
    EXPECT_EQ(engine_until("go infinite"), (Lines{"position startpos", "go infinite"}));
    send({"."});
    EXPECT_EQ(sync(), Lines{"stat01: 0 0 0 0 0"});

    send({"e2e4"});
    EXPECT_EQ(engine_until("go infinite"),
              (Lines{"stop", "position startpos moves e2e4", "go infinite"}));
    wait_log("Engine->Adapter: info depth 3");
    send({"."});
    EXPECT_EQ(sync(), Lines{"stat01: 2 500 3 19 20 e5"});

    // "new" keeps analysing, on the start position, after "ucinewgame".
    send({"new"});
    EXPECT_EQ(engine_until("go infinite"),
              (Lines{"stop", "ucinewgame", "position startpos", "go infinite"}));
    send({"exit", "."});
    EXPECT_EQ(engine_until("stop"), Lines{"stop"});
    EXPECT_EQ(sync(), Lines{});
    finish();
}

TEST_F(AdapterTest, AnalysisStatusCountsTheMovesOfTheCurrentRoot) {
    // The root's moves are counted only when the status asks: a new root
    // after "setboard" must be counted anew, not keep the old number.
    start_game("once go infinite => send info depth 2 currmove e2e4 nodes 10 time 10 ; "
               "hold bestmove e2e4\n"
               "on go infinite => send info depth 3 currmove a2a4 nodes 10 time 10 ; "
               "hold bestmove a2a4\n");
    send({"analyze"});
    EXPECT_EQ(engine_until("go infinite"), (Lines{"position startpos", "go infinite"}));
    wait_log("Engine->Adapter: info depth 2");
    send({"."});
    EXPECT_EQ(sync(), Lines{"stat01: 1 10 2 19 20 e4"});

    send({"setboard k7/8/8/8/8/8/P7/K7 w - - 0 1"});
    EXPECT_EQ(engine_until("go infinite"),
              (Lines{"stop", "position fen k7/8/8/8/8/8/P7/K7 w - - 0 1", "go infinite"}));
    wait_log("Engine->Adapter: info depth 3");
    send({"."});
    EXPECT_EQ(sync(), Lines{"stat01: 1 10 3 3 4 a4"});
    send({"exit"});
    EXPECT_EQ(engine_until("stop"), (Lines{"stop"}));
    finish();
}

TEST_F(AdapterTest, VeryLongGameIsSentWhole) {
    start_game("");
    // 704 plies of knight moves: far more than one 4096-byte line holds.
    Lines shuffle = {"force"};
    std::string moves;
    for (int i = 0; i < 176; i++) {
        for (const char* move : {"g1f3", "g8f6", "f3g1", "f6g8"}) {
            shuffle.push_back(move);
            moves += std::string(" ") + move;
        }
    }
    send(shuffle);
    gui_read_quiet(&run); // the repetition claims
    send({"go"});
    Lines lines = engine_until_prefix("go");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "position startpos moves" + moves);
    finish();
}

// Each case: commands after "new", then one more move; the engine's answer
// to that move, or nothing when it should play neither side by then.
struct ColourCase {
    Lines commands;
    std::string move;
    std::string answer;
};

TEST_F(AdapterTest, ColourCommandsChooseTheEnginesSide) {
    start_game("on go* when position startpos => send bestmove e2e4\n"
               "on go* when position startpos moves e2e4 => send bestmove e7e5\n"
               "on go* when position startpos moves e2e4 e7e5 => send bestmove g1f3\n");
    const ColourCase cases[] = {
        {{"go"}, "", "move e2e4"},
        {{"force", "e2e4", "go"}, "", "move e7e5"},
        // The side not to move.
        {{"playother"}, "e2e4", "move e7e5"},
        {{"force", "e2e4", "playother"}, "e7e5", "move g1f3"},
        // The other side than the one named, which must be to move.
        {{"white"}, "e2e4", "move e7e5"},
        {{"force", "e2e4", "black"}, "e7e5", "move g1f3"},
        {{"force", "e2e4", "white"}, "e7e5", ""},
    };
    for (const ColourCase& test : cases) {
        SCOPED_TRACE(test.commands.back() + " " + test.move);
        send({"new"});
        engine_until("ucinewgame");
        send(test.commands);
        if (!test.move.empty()) {
            EXPECT_EQ(sync(), Lines{});
            send({test.move});
        }
        if (test.answer.empty()) {
            EXPECT_EQ(sync(), Lines{});
            for (const std::string& line : engine_quiet()) {
                EXPECT_NE(line.rfind("go", 0), 0u) << line;
            }
        } else {
            EXPECT_EQ(gui_until(test.answer), Lines{test.answer});
        }
    }
    finish();
}

TEST_F(AdapterTest, MoveNowStopsTheEnginesOwnSearchOnly) {
    start_game("on go* => hold bestmove e7e5\n");
    send({"?"});
    EXPECT_EQ(sync(), Lines{});
    send({"e2e4"});
    engine_until_prefix("go");
    send({"ping 7"});
    EXPECT_EQ(gui_until("pong 7"), Lines{"pong 7"});
    // "hard" and "easy" start the search again; the stopped one's move is dropped.
    for (const char* command : {"hard", "easy"}) {
        send({command});
        EXPECT_EQ(engine_until_prefix("go"),
                  (Lines{"stop", "position startpos moves e2e4", "go wtime 300000 btime 300000"}));
    }
    send({"?"});
    EXPECT_EQ(gui_until("move e7e5"), Lines{"move e7e5"});
    EXPECT_EQ(engine_quiet(), Lines{"stop"});
    finish();
}

// The GUI plays the engine's side while the engine thinks on it: the search
// is stopped before anything else reaches the engine, and its move dropped,
// with SyncStop (which waits for that move) and without.
class GuiMoveDuringSearch : public AdapterTest, public testing::WithParamInterface<bool> {};

TEST_P(GuiMoveDuringSearch, StopsTheSearchFirstAndDropsItsMove) {
    start_game("on go* when position startpos moves e2e4 => hold bestmove d7d5\n"
               "on go* => hold bestmove b8c6\n",
               GetParam() ? "SyncStop = true" : "");
    send({"e2e4"});
    engine_until_prefix("go");
    send({"usermove e7e5"});
    EXPECT_EQ(sync(), Lines{});
    EXPECT_EQ(engine_quiet(), Lines{"stop"});
    send({"usermove g1f3"});
    EXPECT_EQ(engine_until_prefix("go"),
              (Lines{"position startpos moves e2e4 e7e5 g1f3", "go wtime 300000 btime 300000"}));
    send({"?"});
    EXPECT_EQ(gui_until("move b8c6"), Lines{"move b8c6"});
    EXPECT_EQ(engine_quiet(), Lines{"stop"});
    finish();
}

INSTANTIATE_TEST_SUITE_P(SyncStop, GuiMoveDuringSearch, testing::Bool());

struct ClaimCase {
    std::string fen; // empty: the start position
    Lines moves;
    std::string claim;
};

TEST_F(AdapterTest, MovesThatEndTheGameClaimTheResult) {
    start_game("");
    const ClaimCase cases[] = {
        {"7k/8/6K1/8/8/8/8/R7 w - - 0 1", {"a1a8"}, "1-0 {White mates}"},
        {"k7/8/8/1Q6/8/8/8/7K w - - 0 1", {"b5b6"}, "1/2-1/2 {Stalemate}"},
        {"7k/8/8/8/8/8/1p6/K7 w - - 0 1", {"a1b2"}, "1/2-1/2 {Draw by insufficient material}"},
        {"7k/8/8/8/8/8/R7/K7 w - - 99 80", {"a2a3"}, "1/2-1/2 {Draw by fifty-move rule}"},
        {"",
         {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"},
         "1/2-1/2 {Draw by repetition}"},
        {"", {"f2f3", "e7e5", "g2g4", "d8h4"}, "0-1 {Black mates}"},
    };
    for (const ClaimCase& test : cases) {
        SCOPED_TRACE(test.claim);
        send({test.fen.empty() ? "new" : "setboard " + test.fen, "force"});
        EXPECT_EQ(sync(), Lines{});
        send(test.moves);
        EXPECT_EQ(sync(), Lines{test.claim});
    }
    // The position before the mating move has not ended the game.
    send({"undo"});
    EXPECT_EQ(sync(), Lines{});
    finish();
}

TEST_F(AdapterTest, EngineMoveThatStalematesIsClaimedAfterTheMove) {
    start_game("on go* => send bestmove b5b6\n");
    send({"setboard k7/8/8/1Q6/8/8/8/7K w - - 0 1", "go"});
    EXPECT_EQ(gui_until("1/2-1/2 {Stalemate}"), (Lines{"move b5b6", "1/2-1/2 {Stalemate}"}));
    EXPECT_EQ(sync(), Lines{});
    finish();
}

TEST_F(AdapterTest, UndoAndRemoveTakeBackMoves) {
    start_game(std::string(REPLY_E5) +
               "on go* when position startpos moves d2d4 => send bestmove d7d5\n");
    send({"remove", "undo"}); // nothing to take back at the start
    send({"e2e4"});
    gui_until("move e7e5");
    engine_until_prefix("go");
    // Back to the start: White to move and the engine plays Black, so it waits.
    send({"remove", "remove"});
    EXPECT_EQ(sync(), Lines{});
    send({"time 30000", "otim 30000", "d2d4"});
    EXPECT_EQ(gui_until("move d7d5"), Lines{"move d7d5"});
    EXPECT_EQ(engine_until_prefix("go"),
              (Lines{"position startpos moves d2d4", "go wtime 300000 btime 300000"}));
    // One move back: Black to move, the engine's side, so it searches again.
    send({"undo"});
    EXPECT_EQ(engine_until_prefix("go").front(), "position startpos moves d2d4");
    finish();
}

// The position line after each change of the game: moves taken back and
// replaced, the variant switched in the middle of a game (castling is then
// written as the king taking its rook, and the start as a FEN), a set-up
// position and a new game. Each is the line a rebuild from the start gives.
TEST_F(AdapterTest, PositionLineFollowsEveryChangeOfTheGame) {
    start_game("option name UCI_Chess960 type check default false\n"
               "once go* => send bestmove e7e5\n"
               "once go* => send bestmove b8c6\n"
               "once go* => send bestmove f8c5\n"
               "once go* => send bestmove g8f6\n"
               "once go* => send bestmove d7d6\n"
               "once go* => send bestmove d7d6\n"
               "once go* => send bestmove d7d6\n"
               "once go* => send bestmove e8g8\n"
               "once go* => send bestmove a8b8\n"
               "once go* => send bestmove e7e5\n");
    const std::string opening = " e2e4 e7e5 g1f3 b8c6 f1c4 f8c5";
    const std::string fen = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
    struct Step {
        Lines gui;
        std::string move; // the engine's answer
        std::string position;
    } steps[] = {
        {{"e2e4"}, "e7e5", "position startpos moves e2e4"},
        {{"g1f3"}, "b8c6", "position startpos moves e2e4 e7e5 g1f3"},
        {{"f1c4"}, "f8c5", "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4"},
        {{"e1g1"}, "g8f6", "position startpos moves" + opening + " e1g1"},
        {{"variant fischerandom", "d2d3"},
         "d7d6",
         "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1 moves" + opening +
             " e1h1 g8f6 d2d3"},
        {{"variant normal", "remove", "c2c3"},
         "d7d6",
         "position startpos moves" + opening + " e1g1 g8f6 c2c3"},
        {{"undo"}, "d7d6", "position startpos moves" + opening + " e1g1 g8f6 c2c3"},
        {{"setboard " + fen, "go"}, "e8g8", "position fen " + fen},
        {{"e1c1"}, "a8b8", "position fen " + fen + " moves e8g8 e1c1"},
        {{"new", "e2e4"}, "e7e5", "position startpos moves e2e4"},
    };
    for (const Step& step : steps) {
        send(step.gui);
        EXPECT_EQ(gui_until("move " + step.move).back(), "move " + step.move) << step.position;
        Lines lines = engine_until_prefix("go");
        ASSERT_GE(lines.size(), 2u) << step.position;
        EXPECT_EQ(lines[lines.size() - 2], step.position);
    }
    finish();
}

// An engine that never stops talking does not keep the GUI from being heard:
// every turn of the main loop looks at both sides.
TEST_F(AdapterTest, GuiIsHeardWhileTheEngineFloods) {
    start_game("on go* => flood info depth 1 score cp 0 pv e7e5\n");
    send({"e2e4"});
    engine_until_prefix("go");
    for (int ping = 0; ping < 3; ping++) EXPECT_EQ(sync(), Lines{});
    // The flooding engine reads nothing more, so the log shows the stop.
    send({"force"});
    wait_log("Adapter->Engine: stop");
    finish();
}

TEST_F(AdapterTest, ResignsAfterEnoughMovesWithAResignScore) {
    start_game("on go* when position startpos moves e2e4 => "
               "send info depth 9 score cp -700 pv e7e5 ; send bestmove e7e5\n"
               "on go* when position startpos moves e2e4 e7e5 d2d4 => "
               "send info depth 9 score mate -5 pv d7d6 ; send bestmove d7d6\n"
               "on go* => send info depth 9 score cp 10 pv g8f6 ; send bestmove g8f6\n",
               "Resign = true\nResignMoves = 2\nResignScore = -600");
    send({"e2e4"});
    EXPECT_EQ(gui_until("move e7e5"), Lines{"move e7e5"});
    send({"d2d4"});
    EXPECT_EQ(gui_until("resign"), (Lines{"move d7d6", "resign"}));
    send({"g1f3"});
    EXPECT_EQ(gui_until("move g8f6"), Lines{"move g8f6"});
    EXPECT_EQ(sync(), Lines{});
    std::string text = log();
    EXPECT_NE(text.find("QUENDRIX 1 move with resign score"), std::string::npos);
    EXPECT_NE(text.find("QUENDRIX 2 moves with resign score"), std::string::npos);
    EXPECT_NE(text.find("QUENDRIX resign reset (State->resign_nb=2)"), std::string::npos);
    finish();
}

TEST_F(AdapterTest, ThinkingOutputAndKibitz) {
    start_game("on go* => send info depth 5 seldepth 9 score cp 31 time 49 nodes 1234 "
               "nps 25000 pv e7e5 g1f3 ; send bestmove e7e5\n",
               "KibitzMove = true");
    send({"post", "e2e4"});
    // The final line is shown as the pv arrives, and not again with the move.
    EXPECT_EQ(gui_until("move e7e5"),
              (Lines{"5 +31 5 1234 e5 Nf3",
                     "tellall depth=5 time=0.05 node=1234 speed=25000 score=+0.31 pv=\"e5 Nf3\"",
                     "move e7e5"}));
    send({"nopost", "new", "e2e4"});
    EXPECT_EQ(gui_until("move e7e5"),
              (Lines{"tellall depth=5 time=0.05 node=1234 speed=25000 score=+0.31 pv=\"e5 Nf3\"",
                     "move e7e5"}));
    finish();
}

TEST_F(AdapterTest, EachThinkingLineReachesTheGuiOnce) {
    // The second report differs from the first only in what a thinking line
    // leaves out (seldepth, a bound, hashfull, a pv's illegal tail); the last
    // stands unchanged when the move comes.
    start_game(
        "on go* => send info depth 5 seldepth 9 score cp 31 time 49 nodes 1234 pv e7e5 g1f3 ;"
        " send info depth 5 seldepth 11 score cp 31 upperbound time 49 nodes 1234 hashfull 30"
        " pv e7e5 g1f3 a1a8 ;"
        " send info depth 6 score cp 20 time 60 nodes 2000 pv e7e5 ; send bestmove e7e5\n");
    send({"post", "e2e4"});
    EXPECT_EQ(gui_until("move e7e5"),
              (Lines{"5 +31 5 1234 e5 Nf3", "6 +20 6 2000 e5", "move e7e5"}));
    // A new search shows its first line, though it reads as the last one sent.
    send({"new", "e2e4"});
    EXPECT_EQ(gui_until("move e7e5"),
              (Lines{"5 +31 5 1234 e5 Nf3", "6 +20 6 2000 e5", "move e7e5"}));
    finish();
}

TEST_F(AdapterTest, KibitzDelayHoldsBackTheEarlyPvs) {
    start_game("on go* => send info depth 3 score cp -5 time 4990 nodes 10 nps 2 pv e7e5 ; "
               "send info depth 4 score cp -8 time 5000 nodes 20 nps 4 pv e7e5 g1f3 ; "
               "send bestmove e7e5\n",
               "KibitzPV = true\nKibitzDelay = 5\nKibitzCommand = whisper");
    send({"e2e4"});
    EXPECT_EQ(gui_until("move e7e5"),
              (Lines{"whisper depth=4 time=5.00 node=20 speed=4 score=-0.08 pv=\"e5 Nf3\"",
                     "move e7e5"}));
    finish();
}

TEST_F(AdapterTest, PonderingKibitzesButShowsThinkingOnlyAfterTheHit) {
    start_game("option name Ponder type check default false\n"
               "on go*ponder => send info depth 6 score cp 12 time 60 nodes 900 pv b8c6 ; "
               "hold bestmove b8c6\n"
               "on go* => send bestmove e7e5 ponder g1f3\n",
               "ShowPonder = false\nKibitzPV = true\nKibitzDelay = 0");
    send({"hard", "post", "e2e4"});
    EXPECT_EQ(gui_until("tellall depth=6 time=0.06 node=900 speed=0 score=+0.12 pv=\"(Nf3) Nc6\""),
              (Lines{"move e7e5",
                     "tellall depth=6 time=0.06 node=900 speed=0 score=+0.12 pv=\"(Nf3) Nc6\""}));
    send({"g1f3"});
    EXPECT_EQ(
        gui_until("move b8c6"),
        (Lines{"6 +12 6 900 Nc6",
               "tellall depth=6 time=0.06 node=900 speed=0 score=+0.12 pv=\"Nc6\"", "move b8c6"}));
    finish();
}

TEST_F(AdapterTest, Chess960CastlingIsSentAsSan) {
    const std::string fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    start_game("option name UCI_Chess960 type check default false\n"
               "once go* => send bestmove e1h1\n"
               "once go* => send bestmove e1g1\n");
    send({"variant fischerandom", "setboard " + fen, "go"});
    EXPECT_EQ(gui_until("move O-O"), Lines{"move O-O"});
    EXPECT_EQ(engine_until_prefix("go"), (Lines{"setoption name UCI_Chess960 value true",
                                                "position fen r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1",
                                                "go wtime 300000 btime 300000"}));
    // "new" ends Chess960: the coordinate text again.
    send({"new", "setboard " + fen, "time 30000", "otim 30000", "go"});
    EXPECT_EQ(gui_until("move e1g1"), Lines{"move e1g1"});
    EXPECT_EQ(engine_until_prefix("go"),
              (Lines{"ucinewgame", "setoption name UCI_Chess960 value false", "position fen " + fen,
                     "go wtime 300000 btime 300000"}));
    finish();
}

TEST_F(AdapterTest, IllegalAndUnknownInputIsAnswered) {
    start_game("");
    // "pause" and "resume" are obeyed without an answer.
    send({"usermove e2e5",
          "e2e5",
          "foo",
          "edit",
          "pause",
          "reset",
          "resume",
          "result 1-0 {}",
          " new",
          "white",
          "accepted ping",
          "rating 2000 1800",
          "random",
          "draw",
          "ics -",
          "computer",
          "name Some One",
          "variant fischerandom",
          "variant normal",
          "result 1/2-1/2 { draw }"});
    EXPECT_EQ(sync(),
              (Lines{"Illegal move: e2e5", "Illegal move: e2e5", "Error (unknown command): foo",
                     "Error (unknown command): edit", "Error (unknown command): reset",
                     "Error (unknown command): result 1-0 {}", "Error (unknown command):  new",
                     // The engine has no UCI_Chess960.
                     "Error (unsupported variant): fischerandom"}));
    finish();
}

TEST_F(AdapterTest, ClosedGuiStopsTheSearchAndEndsTheEngine) {
    start_game("on go* => hold bestmove e7e5\n");
    send({"e2e4"});
    engine_until_prefix("go");
    EXPECT_EQ(gui_finish(&run, false), 0);
    Lines lines = engine_until("quit");
    EXPECT_EQ(lines, (Lines{"stop", "quit"}));
    EXPECT_TRUE(gui_process_gone(dir + "/engine.pid"));
}

} // namespace

// Bad input from either side, end to end through pipes: an engine's illegal
// move, a FEN the program cannot play, over-long lines, an engine that floods
// its output or speaks XBoard, and the protocol gaps. Input from a peer is
// answered or dropped and the program goes on; an engine that has failed ends
// the program with status 1 and a tellusererror the GUI shows.
#include <csignal>
#include <unistd.h>

#include "adapter/adapter_fixture.h"

namespace {

bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

class BadInputTest : public AdapterTest {
  protected:
    void SetUp() override {
        // A program that has ended makes the GUI's writes fail, not end the test.
        signal(SIGPIPE, SIG_IGN);
        AdapterTest::SetUp();
    }

    // A fresh folder and run, for the next case of a table (the last one has ended).
    void restart() {
        run = GuiRun();
        SetUp();
    }

    // The GUI's lines up to the first tellusererror (all of them when none comes).
    Lines until_user_error() {
        Lines lines;
        std::string line;
        while (gui_read_line(&run, &line)) {
            lines.push_back(line);
            if (starts_with(line, "tellusererror ")) break;
        }
        return lines;
    }

    // Reads the GUI's lines up to the first tellusererror, which must hold
    // the text, and checks that no move came first and that the program and
    // its engine end, the program with status 1.
    void expect_fatal_end(const std::string& text) {
        Lines lines = until_user_error();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(starts_with(lines.back(), "tellusererror ")) << lines.back();
        EXPECT_NE(lines.back().find(text), std::string::npos) << lines.back();
        for (const std::string& l : lines) EXPECT_FALSE(starts_with(l, "move ")) << l;
        EXPECT_EQ(gui_finish(&run, false), 1);
        EXPECT_TRUE(gui_process_gone(dir + "/engine.pid"));
    }
};

// Each case: a position the engine plays from ("go"), and its illegal move.
struct IllegalMoveCase {
    std::string what;
    std::string setup;
    std::string bestmove;
};

TEST_F(BadInputTest, AnEnginesIllegalMoveNeverReachesTheGui) {
    const IllegalMoveCase cases[] = {
        {"a pawn two squares from its third rank", "setboard 4k3/8/8/8/8/4P3/8/4K3 w - - 0 1",
         "e3e5"},
        {"the opponent's piece", "new", "e7e5"},
        {"an empty square", "new", "e4e5"},
        {"castling through a piece", "setboard 4k3/8/8/8/8/8/8/4KB1R w K - 0 1", "e1g1"},
        {"a promotion on the third rank", "setboard 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e3q"},
    };
    for (const IllegalMoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        start("on go* => send bestmove " + c.bestmove + "\n");
        send({"xboard", "protover 2"});
        gui_until("feature done=1");
        send({c.setup, "go"});
        expect_fatal_end("\"" + c.bestmove + "\"");
        EXPECT_NE(log().find("QUENDRIX ILLEGAL MOVE"), std::string::npos);
    }
}

TEST_F(BadInputTest, ARefusedSetboardKeepsTheProgramAndRefusesMoves) {
    start_game("on go* when position startpos moves e2e4 => send bestmove e7e5\n"
               "on go* => send bestmove e1d1\n");
    send({"e2e4"});
    gui_until("move e7e5");
    engine_until_prefix("go");
    const char* const bad[] = {"8/8/8/8/8/8/8/8 w - - 0 1", "rnbqkbnr/pppppppp/8/8 w KQkq - 0 1",
                               "4k3/8/8/8/8/8/8/4K3 x - - 0 1", "4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1"};
    for (const char* fen : bad) {
        send({std::string("setboard ") + fen});
        EXPECT_EQ(sync(), Lines{"tellusererror Illegal position"}) << fen;
    }
    // Until a position comes, the GUI's moves are refused and the engine does
    // not search: the GUI's board is not the game's.
    send({"d2d4", "usermove g1f3", "go"});
    EXPECT_EQ(sync(), (Lines{"Illegal move: d2d4", "Illegal move: g1f3"}));
    for (const std::string& line : engine_quiet()) EXPECT_FALSE(starts_with(line, "go")) << line;
    send({"setboard 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "go"});
    EXPECT_EQ(gui_until("move e1d1"), Lines{"move e1d1"});
    finish();
}

// A castling right with no king and rook to match never reaches the engine:
// it would castle where the program sees no right, and its move be refused.
TEST_F(BadInputTest, CastlingRightsWithoutKingAndRookAreDropped) {
    start_game("on go* => send bestmove a1b1\n");
    const std::pair<std::string, std::string> cases[] = {
        {"r3k3/8/8/8/8/8/8/R3K3 w Cc - 0 1", "r3k3/8/8/8/8/8/8/R3K3 w - - 0 1"},
        {"r6r/4k3/8/8/8/8/4K3/R6R w KQkq - 0 1", "r6r/4k3/8/8/8/8/4K3/R6R w - - 0 1"},
        // An inner rook's right keeps its file: Q would name the rook on a1.
        {"4k3/8/8/8/8/8/8/R1R1K3 w C - 0 1", "4k3/8/8/8/8/8/8/R1R1K3 w C - 0 1"},
    };
    for (const auto& [fen, sent] : cases) {
        send({"setboard " + fen, "go"});
        Lines lines = engine_until_prefix("go");
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "position fen " + sent) << fen;
        gui_until("move a1b1");
    }
    finish();
}

TEST_F(BadInputTest, AnOverlongGuiLineIsOneErrorAndNotObeyed) {
    start_game("on go* => send bestmove e7e5\n");
    // A move hidden after a full buffer of garbage is not played.
    send({std::string(4095, 'x') + "e2e4", std::string(9000, 'y') + "usermove e2e4"});
    EXPECT_EQ(sync(), (Lines{"Error (line too long): " + std::string(40, 'x') + "...",
                             "Error (line too long): " + std::string(40, 'y') + "..."}));
    for (const std::string& line : engine_quiet()) EXPECT_FALSE(starts_with(line, "go")) << line;
    // The longest line is still a line.
    std::string id(4090, '7');
    send({"ping " + id});
    EXPECT_EQ(gui_until("pong " + id), Lines{"pong " + id});
    send({"e2e4"});
    EXPECT_EQ(gui_until("move e7e5"), Lines{"move e7e5"});
    finish();
}

TEST_F(BadInputTest, AnOverlongEngineLineIsDroppedWhole) {
    // The line's tail, past the buffer, reads "bestmove a7a6".
    std::string info = "info string " + std::string(4095 - 12, 's') + "bestmove a7a6";
    start_game("on go* => send " + info + " ; send bestmove e7e5\n");
    send({"e2e4"});
    EXPECT_EQ(gui_until("move e7e5"), Lines{"move e7e5"});
    EXPECT_NE(log().find("QUENDRIX engine line of more than 4095 bytes dropped: info string sss"),
              std::string::npos);
    finish();
}

// An engine that never stops talking cannot make the program deaf: each side
// has its turn, and "quit" ends the program and the engine.
TEST_F(BadInputTest, AFloodingEngineLeavesTheGuiHeard) {
    // A long pv costs more to read than to write: the engine stays ahead.
    start_game("on go* => flood info depth 1 score cp 5 nodes 10 pv e7e5 g1f3 b8c6 f1b5 a7a6 "
               "b5a4 g8f6 e1g1 f8e7 f1e1 b7b5 a4b3 d7d6 c2c3 e8g8 h2h3\n");
    send({"e2e4"});
    wait_log("Engine->Adapter: info depth 1");
    send({"ping 1"});
    EXPECT_EQ(gui_until("pong 1"), Lines{"pong 1"});
    EXPECT_EQ(gui_finish(&run), 0);
    EXPECT_TRUE(gui_process_gone(dir + "/engine.pid"));
}

// An XBoard engine named as EngineCommand is recognised by its answer to
// "uci" at once, instead of after the handshake's limit.
TEST_F(BadInputTest, AnXboardEngineIsNamedAtOnce) {
    for (const char* answer : {"Error (unknown command): uci", "Illegal move: uci",
                               "feature done=0", "tellusererror Unknown command"}) {
        SCOPED_TRACE(answer);
        restart();
        // A moment's pause, so that the GUI's "protover" comes first.
        start(std::string("on uci => sleep 300 ; send ") + answer + "\n", "", false);
        send({"xboard", "protover 2"});
        EXPECT_EQ(gui_until("feature done=0"), Lines{"feature done=0"});
        expect_fatal_end("speaks the XBoard protocol, not UCI");
    }
}

// An engine switched to the XBoard protocol in play (an option set for it)
// answers the UCI lines in that protocol: it is named at once.
TEST_F(BadInputTest, AnEngineThatSpeaksXboardInPlayIsNamed) {
    for (const char* answer : {"Error (unkown command): position", "move d7d5", "feature done=1",
                               "Illegal move: e2e4"}) {
        SCOPED_TRACE(answer);
        restart();
        start_game(std::string("on go* => send ") + answer + "\n");
        send({"e2e4"});
        expect_fatal_end("speaks the XBoard protocol, not UCI (it answered \"" +
                         std::string(answer) + "\")");
    }
}

// The engine's own search is watched: past its movetime by the watch's
// margin it is stopped, and the move it then sends is played.
TEST_F(BadInputTest, WatchStopsASearchPastItsTime) {
    start_game("on go* => hold bestmove e7e5\n");
    send({"st 1", "e2e4"});
    EXPECT_EQ(engine_until_prefix("go").back(), "go movetime 900");
    EXPECT_EQ(gui_read_until(&run, "move e7e5", 15000), Lines{"move e7e5"});
    EXPECT_EQ(engine_quiet(), Lines{"stop"});
    EXPECT_NE(log().find("QUENDRIX search past its time by 5 seconds: STOP"), std::string::npos);
    finish();
}

// An engine that answers that "stop" neither ends the program, naming
// EngineCommand, instead of leaving the game waiting for ever.
TEST_F(BadInputTest, WatchEndsAnEngineSilentAfterItsStop) {
    start_game("on go*\n");
    send({"st 1", "e2e4"});
    engine_until_prefix("go");
    std::string line;
    ASSERT_TRUE(gui_read_line(&run, &line, 25000));
    EXPECT_TRUE(starts_with(line, "tellusererror ")) << line;
    EXPECT_NE(line.find("no \"bestmove\" within 10 seconds of \"stop\""), std::string::npos)
        << line;
    EXPECT_NE(line.find("EngineCommand"), std::string::npos) << line;
    EXPECT_EQ(gui_finish(&run, false), 1);
    EXPECT_TRUE(gui_process_gone(dir + "/engine.pid"));
    EXPECT_EQ(engine_until("quit"), (Lines{"stop", "stop", "quit"}));
}

// The real XBoard engine of Debian, when it is installed.
TEST_F(BadInputTest, HoichessIsNamedAsAnXboardEngine) {
    const char* hoichess = "/usr/games/hoichess";
    if (access(hoichess, X_OK) != 0) GTEST_SKIP() << "hoichess is not installed";
    test_write_file(dir + "/quendrix.ini", std::string("EngineCommand = ") + hoichess +
                                               "\nLog = true\nLogFile = quendrix.log\n[Engine]\n");
    ASSERT_TRUE(gui_start(&run, dir));
    send({"xboard", "protover 2"});
    // It may answer "uci" before the GUI's "protover" is read, or after.
    Lines lines = until_user_error();
    ASSERT_FALSE(lines.empty());
    if (lines.size() == 2) {
        EXPECT_EQ(lines.front(), "feature done=0");
    }
    EXPECT_TRUE(starts_with(lines.back(), "tellusererror EngineCommand")) << lines.back();
    EXPECT_NE(lines.back().find("the GUI can run it directly"), std::string::npos);
    EXPECT_EQ(gui_finish(&run, false), 1);
}

TEST_F(BadInputTest, ProtoverIsAnsweredWhileTheEngineStarts) {
    // The engine's "uciok" comes late; the GUI must not start the game meanwhile.
    start("on uci => sleep 1000 ; uci\n", "", false);
    send({"xboard", "protover 2"});
    EXPECT_EQ(gui_until("feature done=0"), Lines{"feature done=0"});
    Lines rest = gui_until("feature done=1");
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.front(), "feature analyze=1");
    EXPECT_EQ(rest.back(), "feature done=1");
    for (const std::string& line : rest) EXPECT_NE(line, "feature done=0");
    std::string text = log();
    EXPECT_LT(text.find("Adapter->XBoard: feature done=0"), text.find("Engine->Adapter: uciok"));
    // Lines after it wait for the engine and are then obeyed in order.
    send({"new", "e2e4"});
    Lines lines = engine_until_prefix("go");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "ucinewgame");
    EXPECT_EQ(lines[lines.size() - 2], "position startpos moves e2e4");
    finish();
}

// XBoard answers "feature done=0" with "accepted done"; its "quit" is still
// obeyed while the engine starts.
TEST_F(BadInputTest, QuitIsObeyedWhileTheEngineStarts) {
    start("on uci => sleep 4000 ; uci\n", "", false);
    send({"xboard", "protover 2"});
    EXPECT_EQ(gui_until("feature done=0"), Lines{"feature done=0"});
    send({"accepted done"});
    EXPECT_EQ(gui_finish(&run), 0);
    EXPECT_EQ(log().find("Engine->Adapter: uciok"), std::string::npos);
    EXPECT_NE(log().find("QUENDRIX *** \"quit\" from XBoard ***"), std::string::npos);
    EXPECT_TRUE(gui_process_gone(dir + "/engine.pid"));
}

TEST_F(BadInputTest, ProtocolGaps) {
    start_game("on go* when position startpos moves e2e4 => send bestmove e7e5 ponder g1f3\n"
               "on go* => send bestmove b8c6\n");
    send({"e2e4"});
    gui_until("move e7e5");
    // Without a book, the hint is the engine's expected reply; once the game
    // has moved on from it there is none.
    send({"hint"});
    EXPECT_EQ(sync(), Lines{"Hint: Nf3"});
    send({"force", "d2d4", "hint", "undo"});
    EXPECT_EQ(sync(), Lines{});
    send({"variant crazyhouse", "variant fischerandom", "variant normal", "sd -1", "sd 0"});
    EXPECT_EQ(sync(), (Lines{"Error (unsupported variant): crazyhouse",
                             "Error (unsupported variant): fischerandom",
                             "Error (bad depth): sd -1", "Error (bad depth): sd 0"}));
    send({"time 30000", "otim 30000", "d2d4", "go"});
    EXPECT_EQ(engine_until_prefix("go").back(), "go wtime 300000 btime 300000");
    finish();
}

} // namespace

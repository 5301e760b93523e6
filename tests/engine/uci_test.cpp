// The UCI session: the dispatcher read as a transcript (engine lines in,
// events and fields out), then the commands and waits against the fake engine.
#include "engine/uci.h"

#include <cstring>
#include <string>
#include <vector>

#include "chess/fen.h"
#include "chess/line.h"
#include "chess/movegen.h"
#include "engine_support.h"

namespace {

// Checks how engine output becomes events and fields. The UciDispatch tests hand single lines to
// uci_dispatch on a Uci built by hand and compare the returned event bits with what changed in the
// structure. Two fields decide what a line means there: searching says whether a search is wanted,
// and go_nb counts the searches whose bestmove is still due, so a test has to call start_search
// before info and bestmove lines count. The UciSession tests run the global uci_session against a
// scripted fake engine, where the handshake comes first, and compare the lines that the engine
// received.
Move can(const char* text, const Board* board) {
    return move_parse_can(text, board);
}

// Each move is written on the board it is played from, so the text is made before move_play
// advances the board. The board is a copy, which leaves the caller's start position as it was. The
// loop ends at NoMove alone: a line without that end mark would be read past its end.
std::vector<std::string> line_texts(const Move line[], const Board* start) {
    std::vector<std::string> texts;
    Board board;
    board_duplicate(&board, start);
    for (int i = 0; line[i] != NoMove; i++) {
        char text[16];
        move_to_can(line[i], &board, text, sizeof text);
        texts.push_back(text);
        move_play(&board, line[i]);
    }
    return texts;
}

class UciDispatch : public EngineSandbox {
  protected:
    void SetUp() override {
        EngineSandbox::SetUp();
        // The zeroing has to come first, since it would wipe the name and position set after it.
        // It also leaves mate_score, go_nb and isready_nb at 0, so a test that needs another value
        // sets it itself.
        memset(&uci, 0, sizeof uci);
        my_str_assign(&uci.name, "<empty>");
        board_set_start(&uci.position);
        uci_reset_search(&uci);
    }
    void TearDown() override {
        EngineSandbox::TearDown();
        my_str_clear(&uci.name);
        uci_clear_options(&uci);
    }
    // A search started the way the adapter starts one.
    void start_search() {
        // The reset leaves go_nb alone, and the count is added to rather than set. Starting again
        // before the last bestmove has come therefore makes it 2, which is how an abandoned search
        // is remembered.
        uci_reset_search(&uci);
        uci.searching = true;
        uci.go_nb++;
    }
    Uci uci;
};

// Names and values run on to the next keyword, so they may hold spaces, and the double space in
// the engine's name is kept. A missing name or default reads as "<empty>". An unknown keyword such
// as "colour" is logged and passed over with its value, and the rest of the line still counts:
// Weird gets its default red.
TEST_F(UciDispatch, IdAndOptionLines) {
    const char* lines[] = {
        "id name Fake  Engine 2",
        "id author Somebody",
        "option name Hash type spin default 16 min 1 max 1024",
        "option name Clear Hash type button",
        "option name Style type combo default Normal var Solid var Normal var Risky",
        "option name SyzygyPath type string default <empty>",
        "option name Debug Log File type string default",
        "option type check default true",
        "option colour red name Weird default red",
    };
    for (const char* line : lines) EXPECT_EQ(uci_dispatch(&uci, line), 0) << line;
    EXPECT_STREQ(uci.name, "Fake  Engine 2");
    struct Want {
        const char* name;
        const char* value;
    } want[] = {{"Hash", "16"},
                {"Clear Hash", "<empty>"},
                {"Style", "Normal"},
                {"SyzygyPath", "<empty>"},
                {"Debug Log File", "<empty>"},
                {"<empty>", "true"},
                {"Weird", "red"}};
    // An assertion that stops the test, because the loop below indexes seven entries.
    ASSERT_EQ(uci.option_nb, 7);
    for (int i = 0; i < 7; i++) {
        EXPECT_STREQ(uci.option[i].name, want[i].name) << i;
        EXPECT_STREQ(uci.option[i].value, want[i].value) << i;
    }
    // Option names are looked up without regard to case.
    EXPECT_TRUE(uci_has_option(&uci, "clear hash"));
    EXPECT_FALSE(uci_has_option(&uci, "Threads"));
    EXPECT_TRUE(log_has("QUENDRIX unknown option \"colour\" for command \"option\""));
    // An id line without a value sets the name to the empty string, not to the "<empty>" that a
    // missing option name or default gets.
    EXPECT_EQ(uci_dispatch(&uci, "id name"), 0);
    EXPECT_STREQ(uci.name, "");
}

// A spin value must be a whole number from end to end and within the bounds: with min 1, "0" is
// refused, and so is "12abc". A combo value must equal one var entry exactly, case and spaces
// included, so "Risky" does not match the entry "Very Risky". A button takes the empty text alone.
TEST_F(UciDispatch, OptionTypesAndTheValuesTheyTake) {
    struct Case {
        const char* option; // the "option" line's arguments
        const char* value;
        bool accepted;
    } cases[] = {
        {"name Hash type spin default 16 min 1 max 1024", "1024", true},
        {"name Hash type spin default 16 min 1 max 1024", "-5", false},
        {"name Hash type spin default 16 min 1 max 1024", "0", false},
        {"name Hash type spin default 16 min 1 max 1024", "99999999999", false},
        {"name Hash type spin default 16 min 1 max 1024", "abc", false},
        {"name Hash type spin default 16 min 1 max 1024", "12abc", false},
        {"name Hash type spin default 16 min 1 max 1024", "", false},
        {"name Contempt type spin default 0 min -100 max 100", "-100", true},
        {"name Open type spin default 0", "-2147483648", true}, // no bounds: the int range
        {"name Ponder type check default false", "true", true},
        {"name Ponder type check default false", "1", false},
        {"name Style type combo default Normal var Solid var Normal var Very Risky", "Very Risky",
         true},
        {"name Style type combo default Normal var Solid var Normal var Very Risky", "very risky",
         false},
        {"name Style type combo default Normal var Solid var Normal var Very Risky", "Risky",
         false},
        {"name Clear Hash type button", "", true},
        {"name Clear Hash type button", "true", false},
        {"name SyzygyPath type string default <empty>", "/a b/c", true},
        {"name Odd type slider default 3", "anything", true}, // an unknown type takes anything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " <- " + c.value);
        // Without this the options of earlier cases would stay in the list, and option[0] would
        // still be the first case's.
        uci_clear_options(&uci);
        uci_dispatch(&uci, (std::string("option ") + c.option).c_str());
        ASSERT_EQ(uci.option_nb, 1);
        EXPECT_EQ(uci_option_accepts(&uci.option[0], c.value), c.accepted);
    }
    char text[256];
    // The option left in place by the last case is the one of unknown type.
    uci_option_describe(&uci.option[0], text, sizeof text);
    EXPECT_STREQ(text, "any text");
    uci_clear_options(&uci);
    // The description lists the var entries in the order of the line; the default B does not move
    // to the front.
    uci_dispatch(&uci, "option name Style type combo default B var A var B");
    uci_dispatch(&uci, "option name Hash type spin default 16 min 1 max 1024");
    EXPECT_EQ(uci.option[0].type, UciOptionCombo);
    EXPECT_EQ(uci_find_option(&uci, "hash"), &uci.option[1]);
    EXPECT_EQ(uci_find_option(&uci, "Threads"), nullptr);
    uci_option_describe(&uci.option[0], text, sizeof text);
    EXPECT_STREQ(text, "one of \"A\", \"B\"");
    uci_option_describe(&uci.option[1], text, sizeof text);
    EXPECT_STREQ(text, "an integer from 1 to 1024");
}

// Sends two options more than the array holds. The first ones are kept, so the last slot holds the
// option numbered UCI_OPTION_MAX - 1, and the two that found no room show up in option_dropped_nb.
TEST_F(UciDispatch, OptionListHoldsItsMostAndCountsTheRest) {
    for (int i = 0; i < UCI_OPTION_MAX + 2; i++) {
        std::string line = "option name O" + std::to_string(i) + " type check default false";
        uci_dispatch(&uci, line.c_str());
    }
    EXPECT_EQ(uci.option_nb, UCI_OPTION_MAX);
    EXPECT_STREQ(uci.option[UCI_OPTION_MAX - 1].name,
                 ("O" + std::to_string(UCI_OPTION_MAX - 1)).c_str());
    EXPECT_EQ(uci.option_dropped_nb, 2);
}

TEST_F(UciDispatch, ReadyokAndUciokEvents) {
    EXPECT_EQ(uci_dispatch(&uci, "uciok"), EVENT_UCIOK);
    EXPECT_EQ(uci_dispatch(&uci, "readyok"), 0); // nobody asked
    // isready_nb counts the questions still unanswered. From 2, the first readyok lowers it to 1
    // and brings no event; the second lowers it to 0 and brings EVENT_READYOK. An early answer
    // thus cannot pass for the answer to the latest question.
    uci.isready_nb = 2;
    EXPECT_EQ(uci_dispatch(&uci, "readyok"), 0);
    EXPECT_EQ(uci_dispatch(&uci, "readyok"), EVENT_READYOK);
    EXPECT_EQ(uci.isready_nb, 0);
    EXPECT_EQ(uci_dispatch(&uci, ""), 0);
    EXPECT_EQ(uci_dispatch(&uci, "   "), 0);
    EXPECT_EQ(uci_dispatch(&uci, "copyprotection ok"), 0);
    EXPECT_EQ(uci_dispatch(&uci, "UCIOK"), 0); // keywords are case-sensitive
}

TEST_F(UciDispatch, InfoLinesOfTheCurrentSearch) {
    UciInfo info;
    // With no search running the line changes nothing, which the depth of 0 below confirms.
    EXPECT_EQ(uci_dispatch(&uci, "info depth 5 pv e2e4", &info), 0); // not searching
    EXPECT_EQ(uci.progress.depth, 0);
    start_search();
    Board start;
    board_set_start(&start);
    EXPECT_EQ(uci_dispatch(
                  &uci,
                  "info depth 5 seldepth 9 score cp 31 time 49 nodes 1234 nps 25000 pv e2e4 e7e5",
                  &info),
              EVENT_INFO | EVENT_PV);
    // The engine gives milliseconds and the structure holds seconds: 49 becomes 0.049.
    EXPECT_DOUBLE_EQ(uci.progress.time, 0.049);
    EXPECT_EQ(uci.progress.nodes, 1234);
    EXPECT_DOUBLE_EQ(uci.progress.nps, 25000.0);
    EXPECT_EQ(info.multipv, 1);
    EXPECT_TRUE(info.has_score);
    EXPECT_EQ(info.score, 31);
    EXPECT_EQ(info.progress.depth, 5);
    EXPECT_EQ(info.progress.seldepth, 9);
    EXPECT_EQ(info.progress.nodes, 1234);
    EXPECT_DOUBLE_EQ(info.progress.time, 0.049);
    EXPECT_TRUE(info.has_pv);
    EXPECT_EQ(line_texts(info.pv, &start), (std::vector<std::string>{"e2e4", "e7e5"}));

    // A line without a pv or score carries the search's progress only.
    EXPECT_EQ(uci_dispatch(&uci,
                           "info depth 6 currmove g1f3 currmovenumber 3 hashfull 10 tbhits 0 "
                           "cpuload 5",
                           &info),
              EVENT_INFO);
    EXPECT_EQ(uci.progress.depth, 6);
    EXPECT_EQ(uci.progress.currmove, can("g1f3", &start));
    // The engine counts root moves from 1 and the field counts from 0, so 3 is stored as 2.
    EXPECT_EQ(uci.progress.currmovenumber, 2);
    EXPECT_EQ(info.progress.depth, 6);
    EXPECT_EQ(info.progress.seldepth, 9); // from the line before
    // The score and pv flags describe this one line and are cleared for each, while the progress
    // figures carry over from line to line.
    EXPECT_FALSE(info.has_score);
    EXPECT_FALSE(info.has_pv);

    // Out of range: all kept.
    uci_dispatch(&uci, "info depth -1 currmovenumber 21 nodes -5 time -3 seldepth -2", &info);
    EXPECT_EQ(uci.progress.depth, 6);
    // The start position has 20 legal moves, so move number 21 names none of them.
    EXPECT_EQ(uci.progress.currmovenumber, 2);
    EXPECT_EQ(uci.progress.nodes, 1234);
    EXPECT_DOUBLE_EQ(uci.progress.time, 0.049);
    EXPECT_EQ(uci.progress.seldepth, 9);

    // The bound word after the score is read past and does not change the value.
    uci_dispatch(&uci, "info score cp 40 lowerbound", &info);
    EXPECT_EQ(info.score, 40);
    // The text after "string" is read for keywords like the rest of the line, so the depth goes
    // from 6 to 12.
    uci_dispatch(&uci, "info string depth 12 is a keyword too", &info);
    EXPECT_EQ(uci.progress.depth, 12);
    // A refutation is no pv.
    EXPECT_EQ(uci_dispatch(&uci, "info multipv 1 refutation d2d4 d7d5", &info), EVENT_INFO);
    EXPECT_FALSE(info.has_pv);
    uci_dispatch(&uci, "info frobnicate 3", &info);
    EXPECT_TRUE(log_has("QUENDRIX unknown option \"frobnicate\" for command \"info\""));
    // Counts past the int range are read whole, not wrapped to negative.
    uci_dispatch(&uci, "info nps 3000000000 time 2500000000 depth 99999999999", &info);
    EXPECT_DOUBLE_EQ(uci.progress.nps, 3e9);
    EXPECT_DOUBLE_EQ(uci.progress.time, 2500000.0);
    // A depth too large for an int is held at the largest int, unlike a negative one, which is
    // ignored.
    EXPECT_EQ(uci.progress.depth, 2147483647);

    // An illegal move ends the pv; the moves before it stay.
    EXPECT_EQ(uci_dispatch(&uci, "info pv e2e4 e2e4 g1f3", &info), EVENT_INFO | EVENT_PV);
    EXPECT_EQ(line_texts(info.pv, &start), (std::vector<std::string>{"e2e4"}));
    // A pv longer than the line's 255 moves still leaves a terminated line.
    std::string shuffle = "info pv";
    // The knights go out and back, so each round of four moves returns to the start position and
    // all 600 moves are legal. Length alone can end this pv.
    for (int i = 0; i < 150; i++) shuffle += " g1f3 g8f6 f3g1 f6g8";
    EXPECT_EQ(uci_dispatch(&uci, shuffle.c_str(), &info), EVENT_INFO | EVENT_PV);
    // Besides the length, this relies on the end mark: line_texts stops nowhere else.
    EXPECT_LE(line_texts(info.pv, &start).size(), 255u);
}

// The info structure tells which line of the search a report belongs to, while the progress in the
// Uci is shared by the lines of the search.
TEST_F(UciDispatch, LinesOfAMultiLineSearchAndBrokenNumbers) {
    start_search();
    UciInfo info;
    EXPECT_EQ(uci_dispatch(&uci, "info depth 8 multipv 2 score cp -20 nodes 99 pv d2d4", &info),
              EVENT_INFO | EVENT_PV);
    EXPECT_EQ(info.multipv, 2);
    EXPECT_EQ(info.score, -20);
    EXPECT_EQ(uci.progress.nodes, 99); // the search's counts follow every line
    // A number that is no whole number of at least 1 names no line: the line
    // is dropped, and the search's progress stays as it was.
    for (const char* number : {"0", "-1", "abc", "1.5", "+", "", "99999999999"}) {
        // The bad number stands after the depth and the nodes on purpose: the depth must stay 8
        // and the nodes 99, so nothing read earlier in a dropped line may have been stored.
        std::string line =
            std::string("info depth 9 nodes 500 multipv ") + number + " score cp 900 pv e2e4";
        EXPECT_EQ(uci_dispatch(&uci, line.c_str(), &info), 0) << line;
        EXPECT_EQ(uci.progress.depth, 8) << line;
        EXPECT_EQ(uci.progress.nodes, 99) << line;
    }
    EXPECT_TRUE(log_has("QUENDRIX info line dropped: multipv \"abc\" is no line number"));
    EXPECT_EQ(uci_dispatch(&uci, "info multipv 3 depth 9 pv e2e4", &info), EVENT_INFO | EVENT_PV);
    EXPECT_EQ(info.multipv, 3);
}

// Mates are given in moves and coded in half moves from mate_score. Mate in 3 for the engine is 5
// half moves away: 10000 - 5 = 9995. Being mated in 2 is 4 half moves away: -(10000 - 4) = -9996.
// Mate 0 reads as 0. The lowest score is -2147483647, whose negation still fits an int.
TEST_F(UciDispatch, MateScores) {
    start_search();
    // The fixture leaves this at 0, and the expected mate values below are all counted from 10000.
    uci.mate_score = 10000;
    struct Case {
        const char* line;
        int score;
    } cases[] = {
        {"info score mate 1", 9999},
        {"info score mate 3", 9995},
        {"info score mate -1", -9998},
        {"info score mate -2", -9996},
        {"info score mate 0", 0},
        {"info score cp -250", -250},
        {"info score upperbound cp 7", 7},
        // Absurd numbers are held to the int range, never overflowed.
        {"info score mate 2147483647", -2147483647},
        {"info score mate -2147483648", 2147483647},
        {"info score cp 99999999999", 2147483647},
        {"info score cp -99999999999", -2147483647},
    };
    UciInfo info;
    for (const Case& c : cases) {
        uci_dispatch(&uci, c.line, &info);
        EXPECT_EQ(info.score, c.score) << c.line;
    }
    // The session's own mate score, given at its start, codes the mates.
    uci.mate_score = 30000;
    uci_dispatch(&uci, "info score mate 2", &info);
    // Mate in 2 is 3 half moves away: 30000 - 3.
    EXPECT_EQ(info.score, 29997);
}

TEST_F(UciDispatch, BestmoveAndPonder) {
    Board start;
    board_set_start(&start);
    Board after_e4;
    // The ponder move is the opponent's reply, so the expected move has to be read on the board
    // after e2e4, not on the start position.
    board_duplicate(&after_e4, &start);
    move_play(&after_e4, can("e2e4", &start));

    EXPECT_EQ(uci_dispatch(&uci, "bestmove e2e4"), 0); // no search outstanding
    struct Case {
        const char* line;
        const char* best;
        const char* ponder; // on the position after the best move; null: NoMove
    } cases[] = {
        {"bestmove e2e4 ponder e7e5", "e2e4", "e7e5"},
        {"bestmove e2e4 ponder", "e2e4", nullptr},
        {"bestmove e2e4", "e2e4", nullptr},
        {"bestmove e2e4 ponder zz99", "e2e4", nullptr},
        {"bestmove e2e4 ponder e7e5 draw", "e2e4", nullptr}, // the value is "e7e5 draw"
    };
    for (const Case& c : cases) {
        // Each bestmove ends its search, so every case needs a new one. A ponder value that is
        // missing or unreadable costs the ponder move alone; the best move still stands.
        start_search();
        EXPECT_EQ(uci_dispatch(&uci, c.line), EVENT_BESTMOVE) << c.line;
        EXPECT_EQ(uci.best_move, can(c.best, &start)) << c.line;
        EXPECT_EQ(uci.ponder_move, c.ponder ? can(c.ponder, &after_e4) : NoMove) << c.line;
        EXPECT_FALSE(uci.searching);
        EXPECT_EQ(uci.go_nb, 0);
    }
    // A best move that no piece can make is kept for the caller to reject,
    // and its ponder move is not read.
    start_search();
    EXPECT_EQ(uci_dispatch(&uci, "bestmove e4e5 ponder e7e5"), EVENT_BESTMOVE);
    // The text has the form of a move although e4 is empty, so it is stored as read. Whoever takes
    // EVENT_BESTMOVE has to check the move before playing it.
    EXPECT_EQ(uci.best_move, can("e4e5", &start));
    EXPECT_EQ(uci.ponder_move, NoMove);
    // Mate or stalemate on the board: the search ends without a move.
    for (const char* line : {"bestmove (none)", "bestmove 0000", "bestmove 0000 ponder e7e5"}) {
        start_search();
        EXPECT_EQ(uci_dispatch(&uci, line), EVENT_BESTMOVE) << line;
        // The event is the same as for a real move, so a caller must be ready for NoMove.
        EXPECT_EQ(uci.best_move, NoMove) << line;
        EXPECT_EQ(uci.ponder_move, NoMove) << line;
        EXPECT_FALSE(uci.searching);
    }
}

TEST_F(UciDispatch, AnAbandonedSearchIsCountedOut) {
    start_search();
    // Clears the wish for a result but leaves go_nb at 1, because the engine still owes a
    // bestmove.
    uci.searching = false; // stopped
    start_search();        // and a new one started at once: go_nb is 2
    EXPECT_EQ(uci.go_nb, 2);
    // Although searching is true again, two bestmoves are due, so this line is taken as the old
    // search's and ignored. The old bestmove then lowers go_nb to 1 without an event, and from
    // there on lines belong to the new search.
    EXPECT_EQ(uci_dispatch(&uci, "info depth 9 pv d2d4"), 0);
    EXPECT_EQ(uci.progress.depth, 0);
    EXPECT_EQ(uci_dispatch(&uci, "bestmove d2d4"), 0);
    EXPECT_EQ(uci.go_nb, 1);
    EXPECT_EQ(uci_dispatch(&uci, "info depth 3 pv e2e4"), EVENT_INFO | EVENT_PV);
    EXPECT_EQ(uci_dispatch(&uci, "bestmove e2e4"), EVENT_BESTMOVE);
    // A stopped search alone: its bestmove brings EVENT_STOPPED.
    start_search();
    uci.searching = false;
    // With searching false, the last bestmove due is reported as the end of a stopped search
    // rather than as a move to play.
    EXPECT_EQ(uci_dispatch(&uci, "bestmove e2e4"), EVENT_STOPPED);
    EXPECT_EQ(uci.go_nb, 0);
}

// A bestmove that cannot be read ends the program with status 1. In the second case "ponder" is
// taken as the keyword, which leaves the best move without a value. The messages are regular
// expressions, hence the escaped parentheses.
TEST_F(UciDispatch, UnreadableBestmoveIsFatal) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"bestmove", "parse_bestmove\\(\\): missing argument"},
        {"bestmove ponder e7e5", "parse_bestmove\\(\\): missing argument"},
        {"bestmove e2e9", "parse_bestmove\\(\\): not a move \"e2e9\""},
    };
    for (const Case& c : cases) {
        // EXPECT_EXIT runs the dispatch in a child process, so the count in this process is not
        // lowered. Without the reset the second case would start with go_nb at 2, and its line
        // would belong to an abandoned search.
        uci.go_nb = 0; // each case's search ends in the child only
        start_search();
        EXPECT_EXIT(uci_dispatch(&uci, c.line), testing::ExitedWithCode(1), c.message) << c.line;
    }
}

// The commands and waits, against the fake engine.
class UciSession : public EngineSandbox {
  protected:
    // The engine is shut down and its process collected before the sandbox is taken down.
    void TearDown() override {
        engine_drain();
        engine_shutdown(&uci_session);
        pipe_reap(&engine_pipe, 1000);
        EngineSandbox::TearDown();
    }
};

// The engine sends one more line after uciok and answers isready with a delay, so the waits have
// to cope with stray and late output. The transcript at the end shows which calls sent something
// and which were held back.
TEST_F(UciSession, HandshakeSetOptionAndWaits) {
    start_fake("name Scripted One\n"
               "option name Hash type spin default 16 min 1 max 1024\n"
               "option name Ponder type check default false\n"
               "on uci\n"
               "    uci\n"
               "    send info string after uciok\n"
               "on isready => sleep 20 ; send readyok\n");
    uci_handshake_from_options(&uci_session);
    EXPECT_STREQ(uci_session.name, "Scripted One");
    EXPECT_EQ(uci_session.option_nb, 2);

    uci_set_option(&uci_session, "hash", "%d", 16);   // unchanged: nothing sent
    uci_set_option(&uci_session, "hash", "%d", 64);   // sent as the caller spells it
    uci_set_option(&uci_session, "HASH", "%d", 64);   // same value again: nothing
    uci_set_option(&uci_session, "Threads", "%d", 2); // not announced: nothing
    // The stored value follows what was sent, which is why the repeated 64 above counts as
    // unchanged.
    EXPECT_STREQ(uci_session.option[0].value, "64");

    // Protocol version 1 has no ucinewgame, so of the two calls the one under version 2 accounts
    // for the single ucinewgame in the transcript.
    uci_session.uci_version = 1;
    uci_new_game(&uci_session);
    uci_session.uci_version = 2;
    uci_new_game(&uci_session);

    uci_ask_ready(&uci_session);
    // The wait sends an isready of its own, so with the one from uci_ask_ready two answers are due
    // and the transcript ends with two.
    uci_wait_ready(&uci_session); // the second readyok ends the wait
    EXPECT_EQ(uci_session.isready_nb, 0);

    std::vector<std::string> sent = {"uci", "setoption name hash value 64", "ucinewgame", "isready",
                                     "isready"};
    EXPECT_EQ(transcript(), sent);
    EXPECT_TRUE(log_has("Engine->Adapter: info string after uciok"));
}

// An option requested while go_nb is above 0 is held until uci_flush_options runs with no search
// outstanding. One value is kept per option, the latest, so 48 does not reach the engine.
TEST_F(UciSession, OptionRequestsWaitWhileASearchIsOutstanding) {
    start_fake("option name Hash type spin default 16 min 1 max 1024\n"
               "option name Clear Hash type button\n");
    uci_handshake_from_options(&uci_session);
    UciOption* hash = uci_find_option(&uci_session, "Hash");
    // The request takes the option itself, so the engine gets its own spelling, "Clear Hash",
    // whatever the case used in the lookup.
    UciOption* clear = uci_find_option(&uci_session, "clear hash");
    uci_request_option(&uci_session, hash, "32"); // idle: at once
    // Set by hand to stand for a running search; no go is sent to the engine.
    uci_session.go_nb = 1;
    uci_request_option(&uci_session, hash, "48");
    uci_request_option(&uci_session, hash, "64"); // the later value replaces the first
    uci_request_option(&uci_session, clear, "");
    // Waiting for readyok does not release the held options. It also makes sure that the engine
    // has read everything sent so far before its transcript is compared.
    uci_wait_ready(&uci_session);
    EXPECT_EQ(transcript(),
              (std::vector<std::string>{"uci", "setoption name Hash value 32", "isready"}));
    uci_session.go_nb = 0;
    uci_flush_options(&uci_session);
    uci_flush_options(&uci_session); // nothing waits any more
    uci_wait_ready(&uci_session);
    // The transcript is cumulative, so the earlier lines appear again. A button is sent without a
    // value part.
    EXPECT_EQ(transcript(), (std::vector<std::string>{"uci", "setoption name Hash value 32",
                                                      "isready", "setoption name Hash value 64",
                                                      "setoption name Clear Hash", "isready"}));
}

// The fake engine holds its bestmove back until it is stopped, so the wait can end only if the
// stop is sent first.
TEST_F(UciSession, StopWaitTakesTheStoppedSearchsBestmove) {
    start_fake("on go* => send info depth 1 pv e2e4 ; hold bestmove e2e4\n");
    uci_handshake_from_options(&uci_session);
    uci_reset_search(&uci_session);
    // The go line is sent directly, so the state of a running search is set by hand. With go_nb at
    // 1, uci_stop_wait knows that a bestmove is due and reads until it has come.
    uci_session.searching = true;
    uci_session.go_nb = 1;
    engine_put("go infinite");
    uci_stop_wait(&uci_session);
    EXPECT_EQ(uci_session.go_nb, 0);
    EXPECT_FALSE(uci_session.searching);
    EXPECT_TRUE(log_has("Engine->Adapter: bestmove e2e4"));
    // Nothing outstanding: the stop is sent and nothing is awaited.
    uci_stop_wait(&uci_session);
    uci_wait_ready(&uci_session); // the engine has read everything before it
    // Two stops are expected: the second was sent even though no search was running.
    std::vector<std::string> sent = {"uci", "go infinite", "stop", "stop", "isready"};
    EXPECT_EQ(transcript(), sent);
}

} // namespace

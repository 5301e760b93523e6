// The adapter with an opening book, end to end: book moves in place of
// searches, "bk", "hint" and learning on "result", on a real book file.
#include "adapter/adapter_fixture.h"

#include <algorithm>
#include <cstdint>

#include "chess/attack.h"
#include "chess/chess_test_setup.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/move.h"
#include "chess/piece.h"
#include "chess/square.h"

namespace {

struct TestEntry {
    uint64_t key;
    uint16_t move, weight, learn_games, learn_points;
};

class BookTest : public AdapterTest {
  protected:
    // A book entry for a move (coordinate text) after a line of moves from
    // the start position.
    static TestEntry entry(const std::vector<std::string>& line, const std::string& move,
                           int weight) {
        Board board;
        board_set_start(&board);
        for (const std::string& text : line)
            move_play(&board, move_parse_can(text.c_str(), &board));
        return {board.key, move_parse_can(move.c_str(), &board), uint16_t(weight), 0, 0};
    }

    // The file bytes of the entries, in the order given.
    static std::string book_bytes(const std::vector<TestEntry>& entries) {
        std::string bytes;
        auto put = [&bytes](uint64_t value, int size) {
            for (int i = size - 1; i >= 0; i--) bytes += char((value >> (8 * i)) & 0xFF);
        };
        for (const TestEntry& e : entries) {
            put(e.key, 8);
            put(e.move, 2);
            put(e.weight, 2);
            put(e.learn_games, 2);
            put(e.learn_points, 2);
        }
        return bytes;
    }

    void write_book(std::vector<TestEntry> entries) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TestEntry& a, const TestEntry& b) { return a.key < b.key; });
        test_write_file(dir + "/book.bin", book_bytes(entries));
    }

    std::vector<TestEntry> read_book() {
        std::string bytes = test_read_file(dir + "/book.bin");
        std::vector<TestEntry> entries;
        auto get = [&bytes](size_t at, int size) {
            uint64_t value = 0;
            for (int i = 0; i < size; i++) value = (value << 8) | uint8_t(bytes[at + size_t(i)]);
            return value;
        };
        for (size_t at = 0; at + 16 <= bytes.size(); at += 16)
            entries.push_back({get(at, 8), uint16_t(get(at + 8, 2)), uint16_t(get(at + 10, 2)),
                               uint16_t(get(at + 12, 2)), uint16_t(get(at + 14, 2))});
        return entries;
    }

    void SetUp() override {
        AdapterTest::SetUp();
        write_book({entry({}, "e2e4", 10), entry({}, "d2d4", 5), entry({"e2e4"}, "e7e5", 3),
                    entry({"e2e4", "e7e5"}, "g1f3", 1)});
    }
};

const char* const BOOK_OPTIONS = "Book = true\nBookFile = book.bin\nBookRandom = false\n";

TEST_F(BookTest, BookMoveIsPlayedWithoutAnySearch) {
    start_game("on go* => send info depth 4 score cp 5 pv b8c6 ; send bestmove b8c6\n",
               BOOK_OPTIONS);
    send({"post", "e2e4"});
    EXPECT_EQ(gui_until("move e7e5"), Lines{"move e7e5"});
    EXPECT_EQ(sync(), Lines{});
    EXPECT_EQ(engine_quiet(), Lines{});
    EXPECT_NE(log().find("QUENDRIX *BOOK MOVE*"), std::string::npos);
    // Out of the book the engine searches the whole game.
    send({"d2d4"});
    EXPECT_EQ(gui_until("move b8c6"), (Lines{"4 +5 0 0 Nc6", "move b8c6"}));
    EXPECT_EQ(engine_until_prefix("go").front(), "position startpos moves e2e4 e7e5 d2d4");
    finish();
}

TEST_F(BookTest, PonderingOnTheBooksReplyAndAMissIntoTheBook) {
    write_book({entry({}, "e2e4", 10), entry({"e2e4"}, "e7e5", 3),
                entry({"e2e4", "e7e5"}, "g1f3", 1), entry({"e2e4", "e7e5", "d2d4"}, "e5d4", 1)});
    start_game("option name Ponder type check default false\n"
               "on go*ponder => hold bestmove b8c6\n",
               BOOK_OPTIONS);
    // The book's move, then pondering on the book's best reply (out of the book).
    send({"hard", "e2e4"});
    EXPECT_EQ(gui_until("move e7e5"), Lines{"move e7e5"});
    Lines lines = engine_until_prefix("go");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "position startpos moves e2e4 e7e5 g1f3");
    EXPECT_EQ(lines.back(), "go wtime 300000 btime 300000 ponder");
    // Another reply leads into the book: the search stops, the book answers.
    send({"d2d4"});
    EXPECT_EQ(gui_until("move e5d4"), Lines{"move e5d4"});
    EXPECT_EQ(sync(), Lines{});
    EXPECT_EQ(engine_quiet(), Lines{"stop"});
    finish();
}

TEST_F(BookTest, BookListingAndHint) {
    start_game("", BOOK_OPTIONS);
    // The listing reaches the GUI at once, without a later reply behind it.
    send({"bk"});
    EXPECT_EQ(gui_until(""), (Lines{" e4 (67%)", " d4 (33%)", ""}));
    send({"hint"});
    EXPECT_EQ(sync(), Lines{"Hint: e4"});
    // Out of the book: no hint.
    send({"force", "h2h3", "hint"});
    EXPECT_EQ(sync(), Lines{});
    finish();
}

TEST_F(BookTest, ResultTeachesTheBookTheEnginesMoves) {
    start_game("", std::string(BOOK_OPTIONS) + "BookLearn = true\n");
    std::vector<TestEntry> before = read_book();
    send({"e2e4"});
    gui_until("move e7e5");
    // An unfinished game teaches nothing.
    send({"result * {adjourned}"});
    sync();
    EXPECT_EQ(log().find("LEARN"), std::string::npos);
    // The engine played Black and lost: a loss for its moves (plies 1, 3, ...).
    send({"result 1-0 {White mates}"});
    sync();
    EXPECT_NE(log().find("QUENDRIX *LEARN LOSS*"), std::string::npos);
    std::vector<TestEntry> after = read_book();
    ASSERT_EQ(after.size(), before.size());
    TestEntry reply = entry({"e2e4"}, "e7e5", 3);
    for (size_t i = 0; i < after.size(); i++) {
        bool learnt = after[i].key == reply.key && after[i].move == reply.move;
        EXPECT_EQ(after[i].learn_games, learnt ? 1 : 0) << i;
        EXPECT_EQ(after[i].learn_points, 0) << i;
        EXPECT_EQ(after[i].weight, before[i].weight) << i;
    }
    finish();
}

TEST_F(BookTest, GameSetUpWithBlackToMoveTeachesTheEnginesOwnMoves) {
    start_game("", std::string(BOOK_OPTIONS) + "BookLearn = true\n");
    // After 1. e4: the GUI plays Black's e7e5, the engine White's book move.
    send({"setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", "e7e5", "go"});
    EXPECT_EQ(gui_until("move g1f3"), Lines{"move g1f3"});
    send({"result 1-0 {White mates}"});
    sync();
    EXPECT_NE(log().find("QUENDRIX *LEARN WIN*"), std::string::npos);
    TestEntry own = entry({"e2e4", "e7e5"}, "g1f3", 1);
    for (const TestEntry& after : read_book()) {
        bool learnt = after.key == own.key && after.move == own.move;
        EXPECT_EQ(after.learn_games, learnt ? 1 : 0) << after.move;
        EXPECT_EQ(after.learn_points, learnt ? 2 : 0) << after.move;
    }
    finish();
}

TEST_F(BookTest, ResultAfterForceLearnsNothingAndGoesOn) {
    start_game("", std::string(BOOK_OPTIONS) + "BookLearn = true\n");
    std::string before = test_read_file(dir + "/book.bin");
    send({"e2e4"});
    gui_until("move e7e5");
    // The engine plays neither colour now, so the result has no side to teach.
    send({"force", "result 1-0 {White mates}"});
    EXPECT_EQ(sync(), Lines{});
    EXPECT_EQ(test_read_file(dir + "/book.bin"), before);
    EXPECT_NE(log().find("QUENDRIX learn(): unknown side, nothing learnt"), std::string::npos);
    finish();
}

TEST_F(BookTest, WithoutBookLearnTheBookStaysAsItWas) {
    start_game("", BOOK_OPTIONS);
    std::string before = test_read_file(dir + "/book.bin");
    send({"e2e4"});
    gui_until("move e7e5");
    send({"result 0-1 {Black mates}"});
    sync();
    EXPECT_EQ(test_read_file(dir + "/book.bin"), before);
    EXPECT_EQ(log().find("LEARN"), std::string::npos);
    finish();
}

// An empty book is a book without moves: the engine searches from the first move.
TEST_F(BookTest, EmptyBookLeavesEveryMoveToTheEngine) {
    test_write_file(dir + "/book.bin", "");
    start_game("on go* => send bestmove e7e5\n", std::string(BOOK_OPTIONS) + "BookLearn = true\n");
    send({"bk"});
    EXPECT_EQ(gui_until(""), Lines{""});
    send({"e2e4"});
    EXPECT_EQ(gui_until("move e7e5"), Lines{"move e7e5"});
    EXPECT_EQ(engine_until_prefix("go").front(), "position startpos moves e2e4");
    send({"result 1-0 {White mates}"});
    EXPECT_EQ(sync(), Lines{});
    EXPECT_EQ(test_read_file(dir + "/book.bin"), "");
    finish();
}

// An unsorted book ends the adapter at start-up with the message naming the
// book and its first bad entry, in the log as well, and the engine goes too.
TEST_F(BookTest, UnsortedBookEndsTheStartWithTheBadEntry) {
    // The start position's key is below that after 1. e4: this order falls.
    std::string bytes = book_bytes({entry({"e2e4"}, "e7e5", 3), entry({}, "e2e4", 10)});
    test_write_file(dir + "/book.bin", bytes);
    start("", BOOK_OPTIONS, false);
    wait_log("book_check(): \"book.bin\": entry 1 (bytes 16-31) is out of order: its key "
             "463b96181691fc9c is below the key 823c9b50fd114196 of the entry before it\n");
    gui_finish(&run, false);
    EXPECT_TRUE(gui_process_gone(dir + "/engine.pid"));
    EXPECT_EQ(test_read_file(dir + "/book.bin"), bytes);
}

} // namespace

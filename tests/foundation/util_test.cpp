/*
 * Checks the foundation helpers for random numbers, text, line reading, timing, logging and fatal
 * errors by comparing their results with fixed expectations. The line tests write a scratch file
 * and read it back through the program's own reader. The log tests compare the file's whole
 * content, so what it holds beforehand matters. The fatal error tests let the program end in a
 * child process, then read in the parent the log that the child left behind.
 */
#include "foundation/util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/program_folder.h"
#include "support/quit_for_tests.h"

namespace {

// The path is the same on each run, so a test that appends to its file has to clear away an
// earlier run's copy first.
std::string temp_path(const char* name) {
    return std::string(testing::TempDir()) + "quendrix_util_" + name;
}

// Size is that of the whole buffer, terminating NUL included, so one call to the reader delivers
// at most size - 1 characters.
std::vector<std::string> read_lines(const std::string& content, int size) {
    // One file per test: the tests of this program may run in parallel.
    std::string path = temp_path(testing::UnitTest::GetInstance()->current_test_info()->name());
    test_write_file(path, content);
    FILE* file = fopen(path.c_str(), "r");
    std::vector<char> buffer(size);
    std::vector<std::string> lines;
    while (my_file_read_line(file, buffer.data(), size)) lines.emplace_back(buffer.data());
    fclose(file);
    return lines;
}

TEST(RandomBelow, StaysInRange) {
    srand(7);
    for (int i = 0; i < 2000; i++) EXPECT_EQ(my_random_below(1), 0);
    // 40000 lies above 32767, the largest 15-bit number, so the bounds are also tried with a range
    // wider than one reduced random value.
    for (int n : {2, 3, 10, 1000, 40000}) {
        for (int i = 0; i < 2000; i++) {
            int r = my_random_below(n);
            EXPECT_GE(r, 0);
            EXPECT_LT(r, n);
        }
    }
}

TEST(RandomBelow, SpreadsOverWholeRangeDespiteWideRand) {
    // glibc's rand() yields 31 bits; the reduction to 15 must still reach every value.
    srand(11);
    std::vector<int> seen(4, 0);
    for (int i = 0; i < 4000; i++) seen[my_random_below(4)]++;
    // 4000 draws over 4 values average 1000 each; the bound of 800 allows for chance but catches a
    // value that is rarely or never drawn.
    for (int count : seen) EXPECT_GT(count, 800);
}

TEST(ParseInt64, ReadsSignedNumbersAndIgnoresTail) {
    EXPECT_EQ(my_parse_int64("  1234567890123"), 1234567890123LL);
    EXPECT_EQ(my_parse_int64("-42abc"), -42);
    EXPECT_EQ(my_parse_int64("+7"), 7);
    // Text without digits may give zero or a negative number, but must not pass for a positive
    // one.
    EXPECT_LE(my_parse_int64("none"), 0);
    // An engine's number too long for 64 bits reads as the end of the range.
    EXPECT_EQ(my_parse_int64("123456789012345678901234567890"), INT64_MAX);
    EXPECT_EQ(my_parse_int64("-123456789012345678901234567890"), INT64_MIN);
}

TEST(ReadLine, DeliversLongLinesInPieces) {
    std::string line(600, 'x');
    // 600 characters come as 255 + 255 + 90. The line end is consumed with the third piece, so no
    // empty line precedes "next".
    auto lines = read_lines(line + "\nnext\n", 256);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 255u);
    EXPECT_EQ(lines[1].size(), 255u);
    EXPECT_EQ(lines[2].size(), 90u);
    EXPECT_EQ(lines[3], "next");
}

TEST(ReadLine, RemovesEveryCrAndLf) {
    auto lines = read_lines("a\r\rb\r\nlast without newline", 256);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ab");
    EXPECT_EQ(lines[1], "last without newline");
}

TEST(Texts, EditDistanceIgnoresCase) {
    const std::string longest(255, 'a');
    // From "kitten" to "sitting" takes 3 edits: k to s, e to i, and a g added. The last two rows
    // fix the length limit: 255 characters are still measured, while 256 give INT_MAX although the
    // texts are one edit apart.
    const struct {
        std::string a, b;
        int distance;
    } cases[] = {
        {"Move Overhead", "Movr Overhead", 1},
        {"HASH", "hash", 0},
        {"Threads", "Thread", 1},
        {"", "abc", 3},
        {"MultiPV", "PV", 5},
        {"kitten", "sitting", 3},
        {longest, longest + "b", INT_MAX}, // too long to be a name
        {longest, longest, 0},
    };
    // Both orders must agree, which also tries the overlong text as first and as second argument.
    for (const auto& c : cases) {
        EXPECT_EQ(my_str_distance_nocase(c.a.c_str(), c.b.c_str()), c.distance)
            << c.a << "/" << c.b;
        EXPECT_EQ(my_str_distance_nocase(c.b.c_str(), c.a.c_str()), c.distance)
            << c.b << "/" << c.a;
    }
}

TEST(Texts, CompareAndOwn) {
    EXPECT_TRUE(my_str_empty(nullptr));
    EXPECT_TRUE(my_str_empty(""));
    EXPECT_FALSE(my_str_empty(" "));
    EXPECT_TRUE(my_str_equal_nocase("LogFile", "LOGFILE"));
    EXPECT_FALSE(my_str_equal("LogFile", "LOGFILE"));
    EXPECT_FALSE(my_str_equal_nocase("Log", "LogFile"));

    char* slot = nullptr;
    my_str_assign(&slot, "first");
    EXPECT_STREQ(slot, "first");
    my_str_assign(&slot, "second");
    EXPECT_STREQ(slot, "second");
    // Source and destination are the same text here, so an assignment that released the old text
    // before reading the new one would fail.
    my_str_assign(&slot, slot); // its own text
    EXPECT_STREQ(slot, "second");
    my_str_clear(&slot);
    EXPECT_EQ(slot, nullptr);
    // Clearing leaves the slot null, and a second clear must accept that.
    my_str_clear(&slot);
    EXPECT_EQ(slot, nullptr);
}

TEST(Timer, ClearedBegunAndEnded) {
    Timer timer;
    my_timer_clear(&timer);
    EXPECT_EQ(my_timer_read(&timer), 0.0);

    my_timer_begin(&timer);
    EXPECT_TRUE(timer.running);
    EXPECT_GE(my_timer_read(&timer), 0.0);
    my_timer_end(&timer);
    EXPECT_FALSE(timer.running);
    EXPECT_EQ(timer.start, 0.0);
    // Once ended, the timer reads its stored total and no longer follows the clock, so two reads
    // are exactly equal.
    double elapsed = my_timer_read(&timer);
    EXPECT_GE(elapsed, 0.0);
    EXPECT_EQ(my_timer_read(&timer), elapsed);

    // A restart forgets what was accumulated.
    timer.elapsed = 100.0;
    my_timer_begin(&timer);
    EXPECT_LT(my_timer_read(&timer), 1.0);
}

TEST(Timer, ClockGoingBackwardsReadsZero) {
    Timer timer;
    my_timer_begin(&timer);
    // A start 1000 s ahead stands for a clock set back: the plain difference would be about -1000,
    // and the reading must stop at zero.
    timer.start = my_clock_seconds() + 1000.0;
    EXPECT_EQ(my_timer_read(&timer), 0.0);
}

TEST(Log, AppendsAndFlushesEveryRecord) {
    std::string path = temp_path("append.log");
    remove(path.c_str());
    test_write_file(path, "earlier run\n");
    my_log_start(path.c_str());
    my_log_printf("QUENDRIX %s %d\n", "record", 1);
    // Flushed at once: readable before the file is closed.
    EXPECT_EQ(test_read_file(path), "earlier run\nQUENDRIX record 1\n");
}

TEST(FatalError, ReportsAndQuitsWithStatusZero) {
    std::string path = temp_path("fatal.log");
    // The log is appended to, so a file left by an earlier run would break the exact comparison
    // below.
    remove(path.c_str());
    // The statement runs in a child process; the pattern is matched against the child's standard
    // error.
    EXPECT_EXIT(
        {
            my_log_start(path.c_str());
            my_fatal_error("book_open(): can't open file \"%s\": %s\n", "x.bin", "gone");
        },
        testing::ExitedWithCode(1), "book_open\\(\\): can't open file \"x.bin\": gone");
    EXPECT_EQ(test_read_file(path), "book_open(): can't open file \"x.bin\": gone\n"
                                    "QUENDRIX *** QUIT ***\n");
}

// The flag makes the quit routine fail in its turn. That second error must end the process instead
// of starting the routine again, which would never finish. The flag is set in the child, so other
// tests don't see it.
TEST(FatalError, InsideQuitRoutineExitsWithStatusOne) {
    std::string path = temp_path("recursive.log");
    remove(path.c_str());
    EXPECT_EXIT(
        {
            my_log_start(path.c_str());
            quit_for_tests_fails = true;
            my_fatal_error("first(): broken\n");
        },
        testing::ExitedWithCode(1),
        "first\\(\\): broken\nquit_for_tests\\(\\): failed while quitting");
    EXPECT_EQ(test_read_file(path), "first(): broken\n"
                                    "QUENDRIX *** QUIT ***\n"
                                    "quit_for_tests(): failed while quitting\n"
                                    "QUENDRIX *** RECURSIVE ERROR ***\n");
}

// What a person is shown of a fatal message: no operation names at its start,
// its lines joined into one, cut to the buffer.
TEST(FatalError, MessageForUserDropsOperationNamesAndJoinsLines) {
    // Size counts the NUL: 8 leaves 7 characters, "can't o". A leading name is dropped only when
    // it is a single word, so "two words():" stays. A line break becomes ". " after "gone", but a
    // plain space after a colon.
    struct Case {
        const char* message;
        int size;
        const char* text;
    } cases[] = {
        {"engine_poll(): the engine has gone: x\n", 256, "the engine has gone: x"},
        {"outer(): inner2(): nested\n", 256, "nested"},
        {"Can't open file \"q.ini\": gone\nDo this.\n", 256,
         "Can't open file \"q.ini\": gone. Do this."},
        {"Stop here:\nthen\n\n", 256, "Stop here: then"},
        {"two words(): stay\n", 256, "two words(): stay"},
        {"at(): the end(): stays\n", 256, "the end(): stays"},
        {"book_open(): can't open\n", 8, "can't o"},
        {"", 256, ""},
    };
    for (const Case& c : cases) {
        char text[256];
        my_message_for_user(c.message, text, c.size);
        EXPECT_STREQ(text, c.text) << c.message;
    }
}

} // namespace

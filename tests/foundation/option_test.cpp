/*
 * Checks the program's table of named options, from defaults through storing to typed reading.
 * Values are kept as text: option_store puts them in, and the flag, integer and real readers
 * convert at each call, leniently. option_accepts is the strict side, judging a value by the
 * option's kind and range without being needed for a store. The table is shared by the whole
 * process, so each test starts from the defaults.
 */
#include "foundation/option.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

class OptionTest : public testing::Test {
  protected:
    // Without this reset a value stored by one test, such as "Resign", would still be there in the
    // next.
    void SetUp() override { option_defaults(); }
};

TEST_F(OptionTest, DefaultsAreInPlace) {
    EXPECT_STREQ(option_get("OptionFile"), "quendrix.ini");
    EXPECT_STREQ(option_text("EngineName"), "<empty>");
    EXPECT_STREQ(option_text("KibitzCommand"), "tellall");
    EXPECT_EQ(option_integer("ResignScore"), 600);
    EXPECT_EQ(option_integer("MateScore"), 10000);
    EXPECT_DOUBLE_EQ(option_real("KibitzDelay"), 5.0);
    EXPECT_TRUE(option_flag("BookRandom"));
    EXPECT_FALSE(option_flag("Log"));
}

// Stored under one spelling and read under two others, the value must come from a single entry.
TEST_F(OptionTest, NamesMatchIgnoringCase) {
    EXPECT_TRUE(option_store("logfile", "other.log"));
    EXPECT_STREQ(option_text("LOGFILE"), "other.log");
    EXPECT_STREQ(option_text("LogFile"), "other.log");
}

// Storing reports an unknown name by its result, while reading one ends the program, as the last
// test shows.
TEST_F(OptionTest, StoreOfUnknownNameIsRefusedQuietly) {
    EXPECT_FALSE(option_store("NoSuchOption", "1"));
}

// The word must match as a whole: "11" and " true" are false although they contain a true word.
// Anything unrecognised reads as false, with no error.
TEST_F(OptionTest, FlagReadsTrueWordsOnly) {
    struct Case {
        const char* value;
        bool flag;
    } cases[] = {{"true", true},   {"TRUE", true}, {"Yes", true},   {"1", true},
                 {"false", false}, {"no", false},  {"0", false},    {"", false},
                 {"11", false},    {"on", false},  {" true", false}};
    for (const Case& c : cases) {
        option_store("Resign", c.value);
        EXPECT_EQ(option_flag("Resign"), c.flag) << "value \"" << c.value << "\"";
    }
}

// Leading blanks are skipped and reading stops at the first character that doesn't fit, so "12abc"
// gives 12 and "abc" gives 0. Values too large for an int stop at its limits instead of wrapping.
TEST_F(OptionTest, IntegerAndRealReadLeadingNumbers) {
    struct Case {
        const char* value;
        int integer;
    } cases[] = {{"600", 600},
                 {"  -35", -35},
                 {"12abc", 12},
                 {"abc", 0},
                 {"", 0},
                 {"99999999999", INT_MAX},
                 {"-99999999999", INT_MIN}};
    for (const Case& c : cases) {
        option_store("ResignScore", c.value);
        EXPECT_EQ(option_integer("ResignScore"), c.integer) << "value \"" << c.value << "\"";
    }
    // The same "2.5s" is refused by option_accepts below: the reader takes the number in front,
    // the check wants the entire text to be one.
    option_store("KibitzDelay", "2.5s");
    EXPECT_DOUBLE_EQ(option_real("KibitzDelay"), 2.5);
}

// What the INI file and the command line may store: every boolean takes its
// six words, every number its range, ends included, and texts anything.
TEST_F(OptionTest, EachOptionTakesValuesOfItsKindAndRange) {
    struct Case {
        const char* name;
        const char* value;
        const char* takes; // null: accepted
    } cases[] = {
        {"Book", "TRUE", nullptr},
        {"Book", "no", nullptr},
        {"Book", "0", nullptr},
        {"Book", "on", "true or false (yes or no, 1 or 0)"},
        {"Book", " true", "true or false (yes or no, 1 or 0)"},
        {"ResignMoves", "1", nullptr},
        {"ResignMoves", "1000", nullptr},
        {"ResignMoves", "-3", "a whole number from 1 to 1000"},
        {"ResignMoves", "3.0", "a whole number from 1 to 1000"},
        {"ResignScore", "-600", nullptr},
        {"ResignScore", "abc", "a whole number from -1000000 to 1000000"},
        {"MateScore", "x", "a whole number from 100 to 1000000"},
        {"MateScore", "1000001", "a whole number from 100 to 1000000"},
        {"KibitzDelay", "0", nullptr},
        {"KibitzDelay", "0.25", nullptr},
        {"KibitzDelay", "2.5s", "a number from 0 to 86400"},
        {"UCIVersion", "3", "a whole number from 1 to 2"},
        {"EngineCommand", "anything = at all", nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a description left by an earlier refusal can't satisfy this
        // one.
        char takes[128] = "";
        bool accepted = option_accepts(c.name, c.value, takes, sizeof takes);
        EXPECT_EQ(accepted, c.takes == nullptr) << c.name << " = \"" << c.value << "\"";
        if (c.takes != nullptr) {
            EXPECT_STREQ(takes, c.takes) << c.name;
        }
    }
    // The lookup ignores case but returns the spelling of the table, which messages can then show.
    EXPECT_STREQ(option_name("resignscore"), "ResignScore");
}

TEST_F(OptionTest, ReadingUnknownNameIsFatal) {
    // The call runs in a child process, so its exit doesn't end the test run. The text is a
    // regular expression matched against stderr, hence the escaped brackets.
    EXPECT_EXIT(option_get("Colour"), testing::ExitedWithCode(1),
                "option_get\\(\\): unknown option \"Colour\"");
}

} // namespace

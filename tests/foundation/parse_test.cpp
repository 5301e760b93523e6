/*
 * Checks two ways of taking a text line apart. Pattern matching compares a whole line with a
 * pattern whose stars capture text, either into the shared parse_star or into slots the caller
 * passes. The Parser instead walks a line from left to right: it is opened on a text, told its
 * keywords, and then read by word or by string, where a string runs up to the next keyword.
 * Keywords must be registered before the reads that should stop at them.
 */
#include "foundation/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Matches a copy of the line; returns the captures, or nothing when it fails
// (checking that a failed match left the line unchanged).
bool match(const std::string& line, const char* pattern, std::vector<std::string>* captured) {
    // The matcher needs writable, terminated text; a vector filled from a string has no
    // terminator, so one is added.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    bool matched = parse_match_command(buffer.data(), pattern);
    if (!matched) {
        EXPECT_EQ(std::string(buffer.data()), line) << "failed match changed the line";
        return false;
    }
    // Reached only on a match: after a failure the caller's vector keeps what it held.
    captured->clear();
    int stars = 0;
    // The number of stars tells how many entries of parse_star belong to this match: "level * *:*
    // *" has four. They are copied into strings while the buffer still exists.
    for (const char* p = pattern; *p != '\0'; p++) stars += *p == '*';
    for (int i = 0; i < stars; i++) captured->emplace_back(parse_star[i]);
    return true;
}

// A blank in the pattern stands for one or more in the line, and blanks at the line's end are
// ignored. A star needs at least one character, so "usermove   " fails, and its text can't end in
// a blank: "{White mates }" fails against "{*}" but matches "{* }". Letters are compared with
// case, and the whole line must be used up, so "newer" and "new game" don't match "new".
TEST(ParseMatch, Table) {
    struct Case {
        const char* line;
        const char* pattern;
        bool matches;
        std::vector<std::string> captures;
    } cases[] = {
        {"level 40 5:00 0", "level * *:* *", true, {"40", "5", "00", "0"}},
        {"level   40   5:00    0  ", "level * *:* *", true, {"40", "5", "00", "0"}},
        {"usermove e2e4  ", "usermove *", true, {"e2e4"}},
        {"usermove", "usermove *", false, {}},
        {"usermove   ", "usermove *", false, {}},
        {"result 1-0 {White mates}", "result * {*}", true, {"1-0", "White mates"}},
        {"result 1-0 {White mates }", "result * {*}", false, {}},
        {"result 1-0 {White mates }", "result * {* }", true, {"1-0", "White mates"}},
        {"new", "new", true, {}},
        {"force   ", "force", true, {}},
        {"easy  hard", "easy hard", true, {}},
        {"new game", "new", false, {}},
        {"NEW", "new", false, {}},
        {"newer", "new", false, {}},
        {"setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "setboard *",
         true,
         {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"}},
        {"time 3000", "time *", true, {"3000"}},
        {"name  Some Player ", "name *", true, {"Some Player"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> captured;
        bool matched = match(c.line, c.pattern, &captured);
        EXPECT_EQ(matched, c.matches) << c.line << " ~ " << c.pattern;
        if (matched && c.matches) {
            EXPECT_EQ(captured, c.captures) << c.line << " ~ " << c.pattern;
        }
    }
}

// A line of a few thousand characters built to make the stars try every end
// over and over: it fails as it should, and with a last word it matches with
// the shortest texts for the stars.
TEST(ParseMatch, LongLineAgainstSeveralStars) {
    std::string words;
    for (int i = 0; i < 1000; i++) words += " a";
    std::string colons;
    for (int i = 0; i < 1000; i++) colons += "b:";
    std::string line = "level" + words + " " + colons;
    std::vector<std::string> captured;
    // The pattern needs a blank somewhere after a colon, and this line ends with its last colon,
    // so no choice of ends for the stars can succeed.
    EXPECT_FALSE(match(line, "level * *:* *", &captured));
    ASSERT_TRUE(match(line + " 7", "level * *:* *", &captured));
    // The first star takes one "a". Skipping the three characters " a " leaves 999 of them, and
    // the second star runs on through " b" to the first colon. The third takes the colons text
    // without its first "b:", 1998 characters, since the next blank comes only before the "7".
    std::vector<std::string> expected = {"a", words.substr(3) + " b",
                                         colons.substr(2, colons.size() - 2), "7"};
    EXPECT_EQ(captured, expected);
}

TEST(ParseMatch, CapturesIntoGivenSlots) {
    char line[] = "ping 17";
    // All slots start as null, so the text found in the first one must come from this match.
    const char* star[PARSE_STAR_MAX] = {};
    ASSERT_TRUE(parse_match(line, "ping *", star));
    EXPECT_STREQ(star[0], "17");
}

class ParserTest : public testing::Test {
  protected:
    // Runs also when an ASSERT leaves a test early, so the parser is closed either way. Each test
    // opens it first.
    void TearDown() override { parser_close(&parser); }
    Parser parser{};
    char buffer[4096];
};

// A string stops in front of a keyword without consuming it, so the next word read is "depth"
// itself and the string after it is the value. "score" is registered but absent and changes
// nothing. At the end of the text both reads return false.
TEST_F(ParserTest, StringKeepsInnerBlanksUpToKeyword) {
    parser_open(&parser, "a  b depth 5");
    parser_keyword(&parser, "depth");
    parser_keyword(&parser, "score");
    ASSERT_TRUE(parser_string(&parser, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "a  b");
    ASSERT_TRUE(parser_word(&parser, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "depth");
    ASSERT_TRUE(parser_string(&parser, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "5");
    EXPECT_FALSE(parser_word(&parser, buffer, sizeof buffer));
    EXPECT_FALSE(parser_string(&parser, buffer, sizeof buffer));
}

TEST_F(ParserTest, KeywordAfterKeywordGivesEmptyValue) {
    parser_open(&parser, "depth score cp 10");
    parser_keyword(&parser, "depth");
    parser_keyword(&parser, "score");
    ASSERT_TRUE(parser_word(&parser, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "depth");
    // False here means an empty value, not the end of the text: the buffer is set to "" and
    // "score" remains to be read.
    EXPECT_FALSE(parser_string(&parser, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    ASSERT_TRUE(parser_word(&parser, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "score");
    ASSERT_TRUE(parser_string(&parser, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "cp 10");
}

TEST_F(ParserTest, KeywordsMatchCaseSensitivelyAndWholeWords) {
    parser_open(&parser, "string Depth depths depth 3");
    parser_keyword(&parser, "depth");
    // Steps over "string" so that the next read starts at "Depth", which differs in case, and
    // "depths", which merely begins with the keyword. Neither may stop it.
    parser_word(&parser, buffer, sizeof buffer);
    ASSERT_TRUE(parser_string(&parser, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Depth depths");
}

// Four bytes hold three characters and the terminator, so "abcdefgh" arrives as "abc", "def" and
// "gh". Every piece returns true, so the result doesn't tell a cut word from a complete one.
TEST_F(ParserTest, LongWordIsCutAndContinued) {
    parser_open(&parser, "abcdefgh next");
    char small[4];
    ASSERT_TRUE(parser_word(&parser, small, sizeof small));
    EXPECT_STREQ(small, "abc");
    ASSERT_TRUE(parser_word(&parser, small, sizeof small));
    EXPECT_STREQ(small, "def");
    ASSERT_TRUE(parser_word(&parser, small, sizeof small));
    EXPECT_STREQ(small, "gh");
}

// Unlike a long word, a long string isn't continued: six bytes take "one t", the remaining "wo
// three" is dropped, and reading goes on at "pv".
TEST_F(ParserTest, LongStringIsCutAndRestSkippedToKeyword) {
    parser_open(&parser, "one two three pv e2e4");
    parser_keyword(&parser, "pv");
    char small[6];
    ASSERT_TRUE(parser_string(&parser, small, sizeof small));
    EXPECT_STREQ(small, "one t");
    ASSERT_TRUE(parser_word(&parser, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "pv");
}

TEST_F(ParserTest, KeywordTableIsBounded) {
    parser_open(&parser, "x");
    // Ten calls more than the table holds: the surplus is dropped without an error, and the count
    // must stop at the limit.
    for (int i = 0; i < PARSER_KEYWORD_MAX + 10; i++) parser_keyword(&parser, "k");
    EXPECT_EQ(parser.keyword_nb, PARSER_KEYWORD_MAX);
}

} // namespace

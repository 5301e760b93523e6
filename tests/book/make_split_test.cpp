// Cutting a game file into pieces for the threads of make-book: the only
// places a piece may end are the first tags of games, never a "[" inside a
// comment, a string or an escape line, nor between the tags of one game.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "book/make_split.h"

namespace {

struct SplitCase {
    const char* what;
    std::string text;
    const char* piece; // the text before the last place to cut, nullptr for none
};

TEST(GameSplit, CutsOnlyBeforeTheFirstTagOfAGame) {
    const SplitCase cases[] = {
        {"two games", "1. e4 *\n[Event \"b\"]\n1. d4 *\n", "1. e4 *\n"},
        {"the last of several starts", "*\n[A \"1\"]\n*\n\n[B \"2\"]\n*\n", "*\n[A \"1\"]\n*\n\n"},
        {"a tag after a tag", "[Event \"a\"]\n[Site \"b\"]\n1. e4 *\n", nullptr},
        {"a start inside braces", "1. e4 *\n{x\n[Event \"b\"]}\n", nullptr},
        {"a brace inside a ; comment", "1. e4 *\n; c {\n[Event \"b\"]\n", "1. e4 *\n; c {\n"},
        {"a brace inside an escape line", "1. e4 *\n%x {\n[Event \"b\"]\n", "1. e4 *\n%x {\n"},
        {"a % that is no escape", "1. e4 % {\n[Event \"b\"]\n}", nullptr},
        {"a start inside a string", "[Event \"a \\\" \n[x\"]\n1. e4 *\n", nullptr},
        {"a string that ends with a backslash", "[E \"a\\\\\"]\n1. e4 *\n[F \"b\"]\n",
         "[E \"a\\\\\"]\n1. e4 *\n"},
        {"a bracket within a line", "1. e4 *\n  [Event \"b\"]\n", nullptr},
        {"the very first byte", "[Event \"a\"]\n1. e4 *\n", nullptr},
    };
    for (const SplitCase& c : cases) {
        GameSplitter splitter;
        split_start(&splitter);
        std::vector<unsigned char> pending(c.text.begin(), c.text.end()), piece;
        // Scanned in two parts, so that the state carries over between reads.
        std::vector<unsigned char> half(pending.begin(),
                                        pending.begin() + long(pending.size() / 2));
        split_scan(&splitter, half);
        split_scan(&splitter, pending);
        int64_t lines = -1;
        bool cut = split_take(&splitter, &pending, &piece, &lines);
        ASSERT_EQ(cut, c.piece != nullptr) << c.what;
        if (!cut) continue;
        std::string before(piece.begin(), piece.end());
        EXPECT_EQ(before, c.piece) << c.what;
        EXPECT_EQ(std::string(pending.begin(), pending.end()), c.text.substr(before.size()))
            << c.what;
        EXPECT_EQ(lines, int64_t(std::count(before.begin(), before.end(), '\n'))) << c.what;
    }
}

TEST(GameSplit, ScanningGoesOnAfterACut) {
    GameSplitter splitter;
    split_start(&splitter);
    std::string text = "1. e4 *\n[A \"1\"]\n1. d4 *\n";
    std::vector<unsigned char> pending(text.begin(), text.end()), piece;
    split_scan(&splitter, pending);
    int64_t lines = 0;
    ASSERT_TRUE(split_take(&splitter, &pending, &piece, &lines));
    EXPECT_FALSE(split_take(&splitter, &pending, &piece, &lines)); // one cut per place
    std::string more = "{\n[X \"in a comment\"]\n}\n[B \"2\"]\n*\n";
    pending.insert(pending.end(), more.begin(), more.end());
    split_scan(&splitter, pending);
    ASSERT_TRUE(split_take(&splitter, &pending, &piece, &lines));
    EXPECT_EQ(std::string(piece.begin(), piece.end()),
              "[A \"1\"]\n1. d4 *\n{\n[X \"in a comment\"]\n}\n");
    EXPECT_EQ(lines, 5);
    EXPECT_EQ(std::string(pending.begin(), pending.end()), "[B \"2\"]\n*\n");
}

} // namespace

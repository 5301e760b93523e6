// Cutting a game file into pieces for the threads of make-book: the only
// places a piece may end are the first tags of games, never a "[" inside a
// comment, a string or an escape line, nor between the tags of one game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "book/make_split.h"
#include "notation/pgn.h"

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

// Where a piece may end, found one byte at a time by the plain rules: the
// scanner passes over runs of bytes a block at a time and must find the same
// places. Gives the last such place before each end in ends, and its lines.
struct PlainCut {
    size_t cut;
    int64_t lines;
};
std::vector<PlainCut> plain_cuts(const std::string& text, const std::vector<size_t>& ends) {
    enum { TEXT, BRACES, LINE, STRING, ESCAPE } state = TEXT;
    bool line_start = true;
    int last = 0;
    int64_t lines = 0;
    PlainCut found = {0, 0};
    std::vector<PlainCut> cuts;
    size_t next_end = 0;
    for (size_t at = 0; at <= text.size(); at++) {
        while (next_end < ends.size() && ends[next_end] == at) {
            cuts.push_back(found);
            next_end++;
        }
        if (at == text.size()) break;
        int c = (unsigned char)text[at];
        bool newline = c == '\n';
        if (newline) lines++;
        switch (state) {
        case TEXT:
            if (c == '[' && line_start && last != ']' && at > 0) found = {at, lines};
            if (c == '{') {
                state = BRACES;
            } else if (c == ';' || (c == '%' && line_start)) {
                state = LINE;
            } else if (c == '"') {
                state = STRING;
            } else if (!strchr(" \t\v\f\r\n", c)) {
                last = c;
            }
            break;
        case BRACES: state = c == '}' ? TEXT : BRACES; break;
        case LINE: state = newline ? TEXT : LINE; break;
        case STRING:
            if (c == '\\') state = ESCAPE;
            if (c == '"') {
                state = TEXT;
                last = c;
            }
            break;
        case ESCAPE: state = STRING; break;
        }
        line_start = newline;
    }
    return cuts;
}

TEST(GameSplit, CutsWhereAPlainScanCutsOnRandomTexts) {
    // Texts of the bytes that change the scan, with runs of plain text long
    // enough to fill whole blocks, scanned as they would be read: in parts.
    const std::string bytes[] = {
        "[",  "]",  "{", "}",  ";",  "%",  "\"",       "\\",
        "\n", "\n", " ", "\t", "\r", "e4", "Nf3 Nc6 ", "1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. "};
    std::mt19937 random(25);
    for (int round = 0; round < 2000; round++) {
        std::string text;
        int pieces = int(random() % 200);
        for (int i = 0; i < pieces; i++) text += bytes[random() % std::size(bytes)];
        std::vector<size_t> ends;
        for (size_t end = 0; end < text.size();) {
            end = std::min(text.size(), end + 1 + random() % 40);
            ends.push_back(end);
        }
        std::vector<PlainCut> expected = plain_cuts(text, ends);
        GameSplitter splitter;
        split_start(&splitter);
        for (size_t i = 0; i < ends.size(); i++) {
            std::vector<unsigned char> pending(text.begin(), text.begin() + long(ends[i]));
            split_scan(&splitter, pending);
            ASSERT_EQ(splitter.cut, expected[i].cut) << "round " << round << ": " << text;
            if (splitter.cut != 0) {
                ASSERT_EQ(splitter.cut_lines, expected[i].lines) << text;
            }
        }
        EXPECT_EQ(splitter.lines, int64_t(std::count(text.begin(), text.end(), '\n')));
    }
}

// Whether a piece may end at the end of the text, by the plain rules: a "["
// after it would be a place to cut.
bool plain_ends_at_cut(const std::string& text) {
    if (text.empty()) return true;
    return plain_cuts(text + "[", {text.size() + 1})[0].cut == text.size();
}

// Random game texts made of the pieces that change where a game may begin,
// most of them read without an error: tags (with escapes in their strings),
// sections of tags alone, moves with comments of every kind, results, and
// what may come after a result. Now and then a byte the reader stops at.
std::string random_game_text(std::mt19937* random) {
    static const char* const tags[] = {"[Event \"a\"]\n", "[Site \"b \\\" [x \\\\\"]\n",
                                       "[Round \"x\n\n[Event \\\"y\\\"]\"]\n", "[White \"w\"]\r\n"};
    static const char* const moves[] = {"1. e4 ",
                                        "e5 ",
                                        "2. Nf3 ",
                                        "{ c }\n",
                                        "{ c\n\n[Event \"x\"]\n}\n",
                                        "; c { [\n",
                                        "\n%esc {\n",
                                        "\n",
                                        "$1 ",
                                        "1... d5\t",
                                        "3. c4 e6 4. Nc3 Nf6 5. Bg5 Be7 6. e3 O-O 7. Rc1 h6 "};
    static const char* const results[] = {"1-0", "0-1", "1/2-1/2", "*"};
    static const char* const after[] = {
        "\n",
        "\n\n",
        "\r\n\r\n",
        " { end }\n\n",
        " ; end\n\n",
        "\n%end\n\n",
        "\n{ a\n\n}\n\n",
        "\n\n;\n\n",
        " {\n[Event]}\n\n",
        " { a comment after the result, on its line } ; and more\n\n"};
    static const char* const faults[] = {"\"", "{", "}", "@", "%", "[", "]", "\\"};
    std::string text;
    int games = int((*random)() % 5);
    for (int g = 0; g < games; g++) {
        int tag_nb = int((*random)() % 4);
        for (int i = 0; i < tag_nb; i++) text += tags[(*random)() % std::size(tags)];
        if ((*random)() % 6 == 0) {
            // A section of tags alone, perhaps with a comment after it.
            static const char* const comments[] = {"{ c }\n\n", "; c\n\n", " ;\n\n", "\n"};
            text += comments[(*random)() % std::size(comments)];
            continue;
        }
        if (tag_nb > 0) text += "\n";
        int move_nb = int((*random)() % 6);
        for (int i = 0; i < move_nb; i++) text += moves[(*random)() % std::size(moves)];
        text += results[(*random)() % std::size(results)];
        text += after[(*random)() % std::size(after)];
        if ((*random)() % 12 == 0) text += faults[(*random)() % std::size(faults)];
    }
    return text;
}

// A reader that went through a text to its end, reading every game and move
// as make-book does, without an error, has seen every comment and string in
// it closed: what the last bytes then tell of the end agrees with a scan
// from the start, and the reader's line counts the text's lines. Each text
// is cut at every place, and some ends are told each way.
TEST(GameSplit, EndAfterReadingAgreesWithAPlainScan) {
    std::mt19937 random(26);
    PgnReader* reader = new PgnReader();
    int told[2] = {0, 0};
    for (int round = 0; round < 600; round++) {
        std::string text = random_game_text(&random);
        for (size_t size = 0; size <= text.size(); size++) {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
            pgn_open_bytes(reader, bytes, int(size), 1, "t.pgn", nullptr);
            char move[PGN_STRING_SIZE];
            while (pgn_next_game(reader)) {
                while (pgn_next_move(reader, move, PGN_STRING_SIZE)) {
                }
            }
            bool read_whole = !reader->failed;
            int line = reader->line;
            pgn_close(reader);
            if (!read_whole) continue;
            std::string part = text.substr(0, size);
            ASSERT_EQ(line - 1, std::count(part.begin(), part.end(), '\n')) << part;
            int end = split_end_after_reading(bytes, size);
            if (end == SPLIT_END_UNKNOWN) continue;
            ASSERT_EQ(end == SPLIT_END_CUT, plain_ends_at_cut(part)) << part;
            told[end]++;
        }
    }
    delete reader;
    EXPECT_GT(told[SPLIT_END_CUT], 1000);
    EXPECT_GT(told[SPLIT_END_NO_CUT], 1000);
}

} // namespace

// make-book -skip-bad on a real game file into which broken games were put:
// each is skipped with a warning naming it, reading goes on at the next
// game's tags, and the book is the book of the file without them, on one
// thread and on several. Without -skip-bad the first one ends the run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/program_folder.h"

namespace {

class PgnSkipBad : public ProgramFolderTest {};

// The games of the file, each from its first tag, and the text before them.
std::vector<std::string> split_games(const std::string& text, const std::string& first_tag) {
    std::vector<std::string> games;
    size_t at = text.find("\n" + first_tag);
    games.push_back(text.substr(0, at + 1));
    while (at != std::string::npos) {
        size_t next = text.find("\n" + first_tag, at + 1);
        games.push_back(text.substr(at + 1, next == std::string::npos ? next : next - at));
        at = next;
    }
    return games;
}

TEST_F(PgnSkipBad, BookOfTheGoodGamesOnly) {
    const char* eco = "/usr/share/pgn-extract/eco.pgn";
    if (!std::ifstream(eco).good()) {
        const char* ci = getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << eco << " is missing under CI";
        GTEST_SKIP() << "pgn-extract is not installed (" << eco << " not found)";
    }
    std::vector<std::string> games = split_games(test_read_file(eco), "[ECO ");
    ASSERT_EQ(games.size(), size_t(2015)); // the opening comment and 2014 games
    // Broken games as real files have them, put before the game of each index.
    const struct {
        size_t before;
        const char* game;
    } bad[] = {
        {1, "[Event \"a\"]\n[White \"\"Socrates Expert\"\"]\n[Result \"1-0\"]\n\n"
            "1. e4 e5 2. Nf3 Nc6 1-0\n\n"},
        {400, "[White \"abc]\n[Black \"x\"]\n\n1. d4 d5 *\n\n"},
        {800, "[Event \"s\"]\n\n1. e4 e5 2. @ Nf3 *\n\n"},
        {1200, "[Event \"n\"]\n\n1. c4 e5 2. Nc3\n"},
        {1600, "[Event \"i\"]\n\n1. e4 e4 *\n\n"},
        {2014, "[Event \"z\"]\n\n1. d4 $1234 d5 *\n\n"},
    };
    std::string clean, broken;
    size_t next_bad = 0;
    for (size_t i = 0; i < games.size(); i++) {
        while (next_bad < std::size(bad) && bad[next_bad].before == i)
            broken += bad[next_bad++].game;
        clean += games[i];
        broken += games[i];
    }
    broken += "[Event \"e\"]\n\n1. e4 {open to the end\n";
    write("clean.pgn", clean);
    write("broken.pgn", broken);

    ProgramRun r = run("make-book -min-game 1 -pgn clean.pgn -bin clean.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string book = read("clean.bin");
    ASSERT_GT(book.size(), size_t(16 * 1000));

    // Game numbers count the broken games; each place is where its error is.
    const std::string warnings =
        "pgn_next_game(): malformed tag at line 14, column 9 in game 1 of \"broken.pgn\": game "
        "skipped\n"
        "pgn_next_game(): malformed tag at line 2300, column 8 in game 401 of \"broken.pgn\": game "
        "skipped\n"
        "pgn_token_read(): lexical error at line 4729, column 12 in game 802 of \"broken.pgn\": "
        "game skipped\n"
        "pgn_next_move(): malformed move at line 7122, column 0 in game 1203 of \"broken.pgn\": "
        "game skipped\n"
        "book_insert(): illegal move \"e4\" at line 9599, column 6 in game 1604 of "
        "\"broken.pgn\": game skipped\n"
        "pgn_read_token(): NAG too long at line 12161, column 10 in game 2019 of \"broken.pgn\": "
        "game skipped\n"
        "pgn_skip_blanks(): EOF in comment at line 12173, column 0 in game 2021 of "
        "\"broken.pgn\": game skipped\n";
    for (const char* threads : {"1", "3"}) {
        r = run(std::string("make-book -min-game 1 -skip-bad -pgn broken.pgn -bin broken.bin "
                            "-threads ") +
                threads);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, warnings) << threads;
        EXPECT_NE(r.out.find("inserting games ...\n2021 games.\n7 bad games skipped.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(read("broken.bin") == book) << threads << " threads: not the clean book";
    }
    // Without -skip-bad the first broken game ends the run, named as before.
    r = run("make-book -min-game 1 -pgn broken.pgn -bin broken.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pgn_next_game(): malformed tag at line 14, column 9 in game 1 of "
                     "\"broken.pgn\"\n");
}

} // namespace

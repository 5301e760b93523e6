// make-book through the built program, on PGN files written here: its output
// lines, the entries of the book it writes (read back by position and move),
// its options, its errors, and that a failed run leaves an earlier book alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "book/random_games.h"
#include "chess/attack.h"
#include "chess/chess_test_setup.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/movegen.h"
#include "notation/pgn_compress.h"
#include "notation/san.h"
#include "support/program_folder.h"

namespace {

struct Entry {
    uint64_t key;
    uint16_t move, weight, games, points;
};

std::vector<Entry> parse_book(const std::string& bytes) {
    std::vector<Entry> entries;
    auto byte = [&](size_t at) { return uint64_t(uint8_t(bytes[at])); };
    for (size_t at = 0; at + 16 <= bytes.size(); at += 16) {
        Entry e{};
        for (int i = 0; i < 8; i++) e.key = (e.key << 8) | byte(at + i);
        e.move = uint16_t(byte(at + 8) << 8 | byte(at + 9));
        e.weight = uint16_t(byte(at + 10) << 8 | byte(at + 11));
        e.games = uint16_t(byte(at + 12) << 8 | byte(at + 13));
        e.points = uint16_t(byte(at + 14) << 8 | byte(at + 15));
        entries.push_back(e);
    }
    return entries;
}

// The board after the moves of the line, given in SAN and separated by spaces.
Board board_after(const std::string& line) {
    Board board;
    board_set_start(&board);
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        Move move = move_from_text(word.c_str(), &board);
        EXPECT_TRUE(move != NoMove && move_legal_on(move, &board)) << word << " in " << line;
        move_play(&board, move);
    }
    return board;
}

// The book's entries for the position after the line, in file order, as
// "SAN weight" items, e.g. "e4 3, d4 1".
std::string book_moves(const std::vector<Entry>& book, const std::string& line) {
    Board board = board_after(line);
    std::string out;
    for (const Entry& e : book) {
        if (e.key != board.key) continue;
        char san[256];
        if (!move_to_san(e.move, &board, san, sizeof san))
            snprintf(san, sizeof san, "?%04x", e.move);
        if (!out.empty()) out += ", ";
        out += std::string(san) + " " + std::to_string(e.weight);
    }
    return out;
}

// The file is sorted by key, ties by weight descending and then by move, and
// has no learning data.
void expect_book_order(const std::vector<Entry>& book) {
    for (size_t i = 0; i < book.size(); i++) {
        EXPECT_EQ(book[i].games, 0) << i;
        EXPECT_EQ(book[i].points, 0) << i;
        if (i == 0) continue;
        const Entry& a = book[i - 1];
        const Entry& b = book[i];
        ASSERT_LE(a.key, b.key) << i;
        if (a.key != b.key) continue;
        ASSERT_GE(a.weight, b.weight) << i;
        if (a.weight == b.weight) {
            ASSERT_LT(a.move, b.move) << i;
        }
    }
}

class MakeBook : public ProgramFolderTest {
  protected:
    std::vector<Entry> book(const std::string& name = "book.bin") { return parse_book(read(name)); }

    // Runs the program in the test's folder; out is without the banner line.
    ProgramRun run(const std::string& arguments) {
        ProgramRun r = ProgramFolderTest::run(arguments, "", 60);
        size_t banner = r.out.find('\n');
        if (banner != std::string::npos) r.out = r.out.substr(banner + 1);
        return r;
    }

    // The folder's file names other than the captured outputs, sorted.
    std::string listing() {
        std::string command = "cd '" + dir + "' && ls | grep -v '^std' > '" + dir + ".ls'";
        if (system(command.c_str()) != 0) return "";
        std::string names = test_read_file(dir + ".ls");
        std::remove((dir + ".ls").c_str());
        return names;
    }
};

const char* const THREE_GAMES = "[Result \"1-0\"]\n1. e4 e5 2. Nf3 Nc6 1-0\n\n"
                                "[Result \"1/2-1/2\"]\n1. e4 e5 2. Nf3 Nf6 1/2-1/2\n\n"
                                "[Result \"0-1\"]\n1. e4 c5 0-1\n";

TEST_F(MakeBook, WritesTheExactBookAndReportsEachPhase) {
    write("games.pgn", THREE_GAMES);
    ProgramRun r = run("make-book -pgn games.pgn -bin out.bin -min-game 1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "inserting games ...\n3 games.\n6 entries.\n"
                     "filtering entries ...\n5 entries.\n"
                     "sorting entries ...\nsaving entries ...\nall done!\n");
    // Keys of the positions after 1.e4 e5, the start, 1.e4, 1.e4 e5 2.Nf3, and
    // the moves Nf3 (g1f3), e4 (e2e4), c5 (c7c5), e5 (e7e5) and Nf6 (g8f6).
    const char* expected = "0844931a6ef4b9a0"
                           "0195"
                           "0003"
                           "00000000"
                           "463b96181691fc9c"
                           "031c"
                           "0003"
                           "00000000"
                           "823c9b50fd114196"
                           "0ca2"
                           "0002"
                           "00000000"
                           "823c9b50fd114196"
                           "0d24"
                           "0001"
                           "00000000"
                           "d3207fec0612d89d"
                           "0fad"
                           "0001"
                           "00000000";
    std::string hex;
    for (unsigned char c : read("out.bin")) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    EXPECT_EQ(hex, expected);
    // The same facts by position: the loser's moves (Nc6) are gone.
    std::vector<Entry> b = book("out.bin");
    EXPECT_EQ(book_moves(b, ""), "e4 3");
    EXPECT_EQ(book_moves(b, "e4"), "c5 2, e5 1");
    EXPECT_EQ(book_moves(b, "e4 e5 Nf3"), "Nf6 1");
}

TEST_F(MakeBook, RunThatKeepsNoEntryFailsAndKeepsTheBook) {
    write("book.bin", "earlier book");
    write("book.pgn", "");
    ProgramRun r = run("make-book");
    EXPECT_EQ(r.out, "inserting games ...\n0 game.\n0 entries.\n"
                     "filtering entries ...\n0 entries.\n");
    EXPECT_EQ(r.err, "book_make(): no entry to save, \"book.bin\" is not written\n");
    EXPECT_EQ(read("book.bin"), "earlier book");
    // Games whose moves all fall to the filter.
    write("book.pgn", "1. e4 e5 1-0\n1. d4 d5 0-1\n");
    r = run("make-book -min-game 3");
    EXPECT_EQ(r.out, "inserting games ...\n2 games.\n4 entries.\n"
                     "filtering entries ...\n0 entries.\n");
    EXPECT_EQ(r.err, "book_make(): no entry to save, \"book.bin\" is not written\n");
    EXPECT_EQ(read("book.bin"), "earlier book");
    EXPECT_EQ(listing(), "book.bin\nbook.pgn\n");
}

TEST_F(MakeBook, FilterOptions) {
    // 1.e4 four times for 4 points (50%), 1.d4 four times for 3 points, 1.c4
    // lost twice, 1.Nf3 drawn once, 1.b3 won twice; Black's replies score from
    // Black's side.
    write("games.pgn", "[Result \"1-0\"] 1. e4 e5 1-0\n[Result \"0-1\"] 1. e4 e5 0-1\n"
                       "[Result \"1/2-1/2\"] 1. e4 c5 1/2-1/2\n[Result \"1/2-1/2\"] 1. e4 c5 *\n"
                       "[Result \"1-0\"] 1. d4 d5 1-0\n[Result \"0-1\"] 1. d4 d5 0-1\n"
                       "[Result \"1/2-1/2\"] 1. d4 d5 1/2-1/2\n[Result \"0-1\"] 1. d4 d5 0-1\n"
                       "[Result \"0-1\"] 1. c4 0-1\n[Result \"0-1\"] 1. c4 0-1\n"
                       "[Result \"1/2-1/2\"] 1. Nf3 1/2-1/2\n"
                       "[Result \"1-0\"] 1. b3 1-0\n[Result \"1-0\"] 1. b3 1-0\n");
    struct Case {
        const char* options;
        const char* start; // entries of the start position
        const char* after_d4;
    } cases[] = {
        {"", "e4 4, d4 3", "d5 5"},
        {"-min-game 1", "b3 4, e4 4, d4 3, Nf3 1", "d5 5"},
        {"-min-game 2", "b3 4, e4 4, d4 3", "d5 5"},
        {"-min-game 1 -min-score 50", "b3 4, e4 4, Nf3 1", "d5 5"},
        {"-min-game 1 -min-score 100", "b3 4", ""},
        {"-min-game 1 -uniform", "Nf3 1, b3 1, d4 1, e4 1", "d5 1"},
        {"-min-game 1 -only-white", "b3 4, e4 4, d4 3, Nf3 1", ""},
        {"-min-game 1 -only-black", "", "d5 5"},
        {"-min-game 1 -only-white -only-black", "", "d5 5"},
        {"-min-game 1 -only-black -only-white", "b3 4, e4 4, d4 3, Nf3 1", ""},
    };
    for (const Case& c : cases) {
        ProgramRun r = run(std::string("make-book -pgn games.pgn ") + c.options);
        ASSERT_EQ(r.status, 0) << c.options << r.err;
        std::vector<Entry> b = book();
        expect_book_order(b);
        EXPECT_EQ(book_moves(b, ""), c.start) << c.options;
        EXPECT_EQ(book_moves(b, "d4"), c.after_d4) << c.options;
    }
}

TEST_F(MakeBook, PlyLimitStopsParsing) {
    // The third move is illegal; with two plies it is never looked at.
    write("games.pgn", "[Result \"1/2-1/2\"]\n1. e4 e5 2. Qxh7 *\n");
    ProgramRun r = run("make-book -pgn games.pgn -min-game 1 -max-ply 2");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Entry> b = book();
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(book_moves(b, ""), "e4 1");
    EXPECT_EQ(book_moves(b, "e4"), "e5 1");

    write("book.bin", "earlier book");
    r = run("make-book -pgn games.pgn -min-game 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "book_insert(): illegal move \"Qxh7\" at line 2, column 12 in game 1 of "
                     "\"games.pgn\"\n");
    EXPECT_EQ(r.out, "inserting games ...\n");
    EXPECT_EQ(read("book.bin"), "earlier book");
    EXPECT_EQ(listing(), "book.bin\ngames.pgn\n");
}

TEST_F(MakeBook, FailuresLeaveTheEarlierBook) {
    write("book.bin", "earlier book");
    struct Case {
        const char* pgn;
        const char* arguments;
        const char* err;
    } cases[] = {
        {"1. e4 e5 2. Nf3 {unended", "make-book",
         "pgn_skip_blanks(): EOF in comment at line 1, column 24 in game 1 of \"book.pgn\"\n"},
        {"1. e4 e5 2. Ke3 *", "make-book",
         "book_insert(): illegal move \"Ke3\" at line 1, column 12 in game 1 of \"book.pgn\"\n"},
        {"1. e4 *\n1. e4 e4 *", "make-book",
         "book_insert(): illegal move \"e4\" at line 2, column 6 in game 2 of \"book.pgn\"\n"},
        {"1. e4 *", "make-book -pgn book.pgn -memory 10",
         "book_make(): no entry to save, \"book.bin\" is not written\n"},
        {"1. e4 *", "make-book -pgn missing.pgn",
         "pgn_open(): can't open file \"missing.pgn\": No such file or directory\n"},
        {"1. e4 *", "make-book -min-game 1 -pgn book.pgn -pgn missing.pgn",
         "pgn_open(): can't open file \"missing.pgn\": No such file or directory\n"},
        {"1. e4 *", "make-book -pgn .",
         "pgn_char_read(): fgetc(): Is a directory in game 1 of \".\"\n"},
        {"1. e4 *", "make-book -min-game 1 -bin no/folder/book.bin",
         "book_save(): can't open file \"no/folder/book.bin\" for writing: No such file or "
         "directory\n"},
    };
    for (const Case& c : cases) {
        write("book.pgn", c.pgn);
        ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, c.err) << c.arguments;
        EXPECT_EQ(r.out.find("all done!"), std::string::npos) << c.arguments;
        EXPECT_EQ(read("book.bin"), "earlier book") << c.arguments;
        EXPECT_EQ(listing(), "book.bin\nbook.pgn\n") << c.arguments;
    }
}

TEST_F(MakeBook, ModeWordMayStandAnywhere) {
    write("g.pgn", "1. e4 1/2-1/2\n");
    ProgramRun r = run("make-book -min-game 1 make-book -pgn g.pgn -bin make-book");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("inserting games ...\n1 game.\n1 entries.\n")) << r.out;
    EXPECT_EQ(book_moves(book("make-book"), ""), "e4 1");
}

TEST_F(MakeBook, GamesFromAnotherPositionAreSkipped) {
    write("g.pgn",
          "[Result \"1-0\"]\n[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n1. Rh8# 1-0\n\n"
          "[Result \"1-0\"]\n[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 "
          "1\"]\n1. d4 1-0\n\n"
          "[Result \"0-1\"]\n[FEN \"8/8/8/8/8/8/k7/7K b - - 0 1\"]\n1... Kb2 0-1\n\n"
          "[Result \"1-0\"]\n1. e4 1-0\n");
    ProgramRun r = run("make-book -pgn g.pgn -min-game 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(
        "inserting games ...\n4 games.\n2 games skipped (FEN tag).\n2 entries.\n"))
        << r.out;
    EXPECT_EQ(book_moves(book(), ""), "d4 2, e4 2");

    write("g.pgn", "[FEN \"8/8/8/8/8/8/k7/7K w - - 0 1\"]\n1. Kg1 *\n");
    r = run("make-book -pgn g.pgn -min-game 1");
    EXPECT_TRUE(
        r.out.starts_with("inserting games ...\n1 game.\n1 game skipped (FEN tag).\n0 entries.\n"))
        << r.out;
}

TEST_F(MakeBook, PairPlayed16384TimesHalvesItsPosition) {
    // 10 wins with 1.d4 and 1 draw with 1.c4 first; then 1.e4 e5 drawn 16384
    // times; then 3 more wins with 1.e4.
    std::string pgn;
    for (int i = 0; i < 10; i++) pgn += "[Result \"1-0\"] d4 1-0\n";
    pgn += "[Result \"1/2-1/2\"] c4 1/2-1/2\n";
    for (int i = 0; i < 16384; i++) pgn += "[Result \"1/2-1/2\"] e4 e5 1/2-1/2\n";
    for (int i = 0; i < 3; i++) pgn += "[Result \"1-0\"] e4 1-0\n";
    write("g.pgn", pgn);
    ProgramRun r = run("make-book -pgn g.pgn -min-game 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("10000 games ...\n16398 games.\n4 entries.\n"), std::string::npos)
        << r.out;
    // e4: 16384 games and points halved to 8192, then 6 points more; d4's 20
    // points halved to 10, c4's 1 rounded up to 1; e5 halved by its own count.
    std::vector<Entry> b = book();
    EXPECT_EQ(book_moves(b, ""), "e4 8198, d4 10, c4 1");
    EXPECT_EQ(book_moves(b, "e4"), "e5 8192");
    // With 16383 games nothing is halved.
    pgn.clear();
    for (int i = 0; i < 16383; i++) pgn += "e4 1/2-1/2\n";
    write("g.pgn", pgn);
    r = run("make-book -pgn g.pgn -min-game 1");
    EXPECT_EQ(book_moves(book(), ""), "e4 16383");
}

TEST_F(MakeBook, CountsOfAThousandGamesAndMoreStayExact) {
    // The store keeps small counts narrower than large ones: a pair's games
    // and points must come out exact on either side of the change, with a
    // smaller pair of its position beside it, on one thread, several and
    // within a memory limit. Each case: the games of 1.e4, two in three won
    // by White and the others lost, and the weight of e4 (its points).
    struct Case {
        int games;
        int points;
    };
    const Case cases[] = {{1022, 1364}, {1023, 1364}, {1024, 1366}, {1025, 1368}, {3000, 4000}};
    for (const Case& c : cases) {
        std::string pgn = "[Result \"1-0\"] d4 1-0\n";
        for (int i = 0; i < c.games; i++)
            pgn += i % 3 == 2 ? "[Result \"0-1\"] e4 0-1\n" : "[Result \"1-0\"] e4 1-0\n";
        write("g.pgn", pgn);
        std::string e4 = "e4 " + std::to_string(c.points);
        for (const char* mode : {"-threads 1", "-threads 3", "-threads 2 -memory 1"}) {
            ProgramRun r = run(std::string("make-book -pgn g.pgn -min-game 1 ") + mode);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(book_moves(book(), ""), e4 + ", d4 2") << c.games << " " << mode;
            // The games decide -min-game: e4 is kept at its own count, dropped
            // at one more.
            for (int min_game : {c.games, c.games + 1}) {
                r = run("make-book -pgn g.pgn -min-game " + std::to_string(min_game) + " " + mode);
                bool kept = min_game == c.games;
                ASSERT_EQ(r.status, kept ? 0 : 1) << r.err;
                if (kept) {
                    EXPECT_EQ(book_moves(book(), ""), e4) << c.games << " " << mode;
                }
            }
        }
    }
}

TEST_F(MakeBook, ManyPositionsGrowTheStore) {
    // 40000 games of four plies, taking the legal moves in generation order:
    // enough distinct pairs to grow the store past 1.5 MB.
    std::vector<std::string> games;
    auto walk = [&](auto&& self, const Board& board, int depth, const std::string& text) -> void {
        if (depth == 4) {
            games.push_back(text);
            return;
        }
        MoveList list;
        gen_legal(&list, &board);
        for (int i = 0; i < list_size(&list) && games.size() < 40000; i++) {
            char san[256];
            ASSERT_TRUE(move_to_san(list_move_at(&list, i), &board, san, sizeof san));
            Board next = board;
            move_play(&next, list_move_at(&list, i));
            self(self, next, depth + 1, text + " " + san);
        }
    };
    Board start;
    board_set_start(&start);
    walk(walk, start, 0, "");
    ASSERT_EQ(games.size(), 40000u);

    // The expected output: the store grows to 65536 entries (1.5 MB) while
    // inserting the game that brings the 32769th pair. Games without moves
    // come first, as many as bring that game to 40000: the line must come
    // before "40000 games ...", exactly at the end of that game.
    using PairSet = std::set<std::pair<uint64_t, Move>>;
    auto add_pairs = [&start](const std::string& game, PairSet* pairs) {
        Board board = start;
        std::istringstream words(game);
        for (std::string word; words >> word;) {
            Move move = move_from_text(word.c_str(), &board);
            pairs->insert({board.key, move});
            move_play(&board, move);
        }
    };
    size_t crossing = 0;
    PairSet seen;
    for (size_t g = 0; g < games.size() && crossing == 0; g++) {
        add_pairs(games[g], &seen);
        if (seen.size() > 32768) crossing = g + 1;
    }
    ASSERT_GT(crossing, 0u);
    ASSERT_LE(crossing, 40000u);
    games.insert(games.begin(), 40000 - crossing, "");
    std::string pgn, progress;
    PairSet pairs;
    for (size_t g = 0; g < games.size(); g++) {
        pgn += games[g] + " 1/2-1/2\n";
        size_t before = pairs.size();
        add_pairs(games[g], &pairs);
        if (before <= 32768 && pairs.size() > 32768) progress += "allocating 1.5MB ...\n";
        if ((g + 1) % 10000 == 0) progress += std::to_string(g + 1) + " games ...\n";
    }
    ASSERT_NE(progress.find("allocating 1.5MB ...\n40000 games ...\n"), std::string::npos);
    ASSERT_GT(pairs.size(), 32768u);
    ASSERT_LE(pairs.size(), 65536u);
    write("g.pgn", pgn);
    // One thread counts the games many thousands at a time, so that the line
    // falls within one batch; several threads take a piece of text at a time.
    for (const char* threads : {"-threads 1", "-threads 4"}) {
        ProgramRun r = run(std::string("make-book -pgn g.pgn -min-game 1 ") + threads);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string count = std::to_string(pairs.size());
        EXPECT_EQ(r.out, "inserting games ...\n" + progress + std::to_string(games.size()) +
                             " games.\n" + count + " entries.\nfiltering entries ...\n" + count +
                             " entries.\nsorting entries ...\nsaving entries ...\nall done!\n")
            << threads;
        std::vector<Entry> b = book();
        ASSERT_EQ(b.size(), pairs.size());
        expect_book_order(b);
        for (const Entry& e : b) EXPECT_TRUE(pairs.count({e.key, e.move})) << e.key;
    }
}

TEST_F(MakeBook, TiesComeOutTheSameWay) {
    // Three replies of equal weight come out by move, whatever the games' order.
    write("g.pgn", "1. e4 Nc6 1/2-1/2\n1. e4 a6 1/2-1/2\n1. e4 e5 1/2-1/2\n");
    ASSERT_EQ(run("make-book -pgn g.pgn -min-game 1").status, 0);
    std::string first = read("book.bin");
    EXPECT_EQ(book_moves(parse_book(first), "e4"), "a6 1, e5 1, Nc6 1");
    write("g.pgn", "1. e4 e5 1/2-1/2\n1. e4 a6 1/2-1/2\n1. e4 Nc6 1/2-1/2\n");
    ASSERT_EQ(run("make-book -pgn g.pgn -min-game 1").status, 0);
    EXPECT_EQ(read("book.bin"), first);
}

// A real file that no one here wrote: the ECO classification file of Debian's
// pgn-extract, with a leading comment, short games and every result "*". The
// weights below were counted from its move texts by hand: with "*" every move
// scores one point, so a weight is the number of lines that play the move.
TEST_F(MakeBook, ReadsTheEcoFileOfPgnExtract) {
    const char* eco = "/usr/share/pgn-extract/eco.pgn";
    if (!std::ifstream(eco).good()) {
        const char* ci = getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << eco << " is missing under CI";
        GTEST_SKIP() << "pgn-extract is not installed (" << eco << " not found)";
    }
    ProgramRun r = run(std::string("make-book -min-game 1 -pgn ") + eco + " -bin eco.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("inserting games ...\n2014 games.\n")) << r.out;
    std::vector<Entry> b = book("eco.bin");
    expect_book_order(b);
    std::string start = book_moves(b, "");
    EXPECT_TRUE(start.starts_with("e4 1155, d4 681, c4 100, Nf3 28, f4 10, b3 8, ")) << start;
    EXPECT_EQ(std::count(start.begin(), start.end(), ','), 19) << start; // 20 first moves
    EXPECT_EQ(book_moves(b, "b4"), "c6 1, Nh6 1");
    EXPECT_EQ(book_moves(b, "f4"), "d5 4, e5 3, f5 1, g5 1");
    EXPECT_TRUE(book_moves(b, "e4").starts_with("e5 689, c5 195, e6 115, c6 45, Nf6 41, d6 21"))
        << book_moves(b, "e4");
}

// However the games come in (one file or several, standard input, gzip or
// zstd, any number of threads), the book and the output are those of the
// one-thread run on one plain file. The games pass the halving threshold in
// the middle, between random games whose order matters to it.
TEST_F(MakeBook, SameBookWhateverTheWayGamesAreRead) {
    std::string part1 = random_games(300, 1), part3 = random_games(300, 3);
    std::string part2;
    for (int i = 0; i < 16500; i++) {
        part2 += i % 3 == 0 ? "[Result \"1-0\"] 1. e4 e5 2. Nf3 1-0\n"
                            : "[Result \"1/2-1/2\"] 1. e4 c5 1/2-1/2\n";
        if (i % 100 == 0) part2 += random_games(1, uint64_t(i) + 7);
    }
    write("all.pgn", part1 + part2 + part3);
    write("part1.pgn", part1);
    write("part2.pgn", part2);
    write("part3.pgn", part3);
    write("part1.pgn.gz", gzip_bytes(part1));
    write("part3.pgn.zst", zstd_bytes(part3));
    write("all.pgn.gz", gzip_bytes(part1 + part2 + part3));

    ProgramRun reference = run("make-book -threads 1 -min-game 1 -pgn all.pgn -bin reference.bin");
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_NE(reference.out.find("\n17265 games.\n"), std::string::npos) << reference.out;
    std::string expected = read("reference.bin");
    ASSERT_GT(expected.size(), 16u * 10000);
    // The halving happened: e4 is counted far below its 16500 + games.
    std::vector<Entry> b = parse_book(expected);
    expect_book_order(b);
    std::string start = book_moves(b, "");
    EXPECT_TRUE(start.starts_with("e4 ")) << start;
    EXPECT_LT(std::stoi(start.substr(3)), 16384) << start;

    const char* const variants[] = {
        "-threads 2 -pgn all.pgn",
        "-threads 5 -pgn all.pgn",
        "-pgn all.pgn", // as many threads as cores
        "-threads 1 -pgn part1.pgn -pgn part2.pgn -pgn part3.pgn",
        "-threads 3 -pgn part1.pgn -pgn part2.pgn -pgn part3.pgn",
        "-threads 1 -pgn all.pgn.gz",
        "-threads 4 -pgn part1.pgn.gz -pgn - -pgn part3.pgn.zst",
        "-threads 1 -memory 1 -pgn all.pgn",
        "-threads 6 -memory 1 -pgn part1.pgn.gz -pgn - -pgn part3.pgn.zst",
    };
    // The pairs on disk are never one table: no "allocating" lines then.
    auto without_allocating = [](const std::string& out) {
        std::string kept;
        for (const std::string& line : test_lines(out)) {
            if (!line.starts_with("allocating ")) kept += line + "\n";
        }
        return kept;
    };
    std::string expected_out =
        ProgramFolderTest::run("make-book -threads 1 -min-game 1 -pgn all.pgn", "", 60).out;
    for (const char* options : variants) {
        std::remove(path("book.bin").c_str());
        // Standard input is part2.pgn.
        ProgramRun r = ProgramFolderTest::run(std::string("make-book -min-game 1 ") + options,
                                              "sh -c 'exec \"$0\" \"$@\" <part2.pgn'", 60);
        ASSERT_EQ(r.status, 0) << options << r.err;
        if (strstr(options, "-memory") != nullptr) {
            EXPECT_EQ(r.out, without_allocating(expected_out)) << options;
            EXPECT_NE(expected_out, without_allocating(expected_out));
        } else {
            EXPECT_EQ(r.out, expected_out) << options;
        }
        EXPECT_TRUE(read("book.bin") == expected) << options;
    }
}

TEST_F(MakeBook, SkipBadSkipsBrokenGamesWithAWarning) {
    // Game 2 of b.pgn plays an illegal move after two good ones: none of its
    // pairs may count.
    write("a.pgn", "1. e4 e5 1-0\n");
    write("b.pgn", "1. d4 d5 1-0\n1. c4 c5 2. Kxe8 *\n1. Nf3 e5 2. Bb5 1-0\n1. d4 d5 0-1\n");
    ProgramRun r = run("make-book -min-game 1 -pgn a.pgn -pgn b.pgn");
    EXPECT_EQ(r.err, "book_insert(): illegal move \"Kxe8\" at line 2, column 12 in game 2 of "
                     "\"b.pgn\"\n");
    EXPECT_EQ(r.out, "inserting games ...\n");

    for (const char* threads : {"-threads 1", "-threads 3"}) {
        r = run(std::string("make-book -min-game 1 -skip-bad -pgn a.pgn -pgn b.pgn ") + threads);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "book_insert(): illegal move \"Kxe8\" at line 2, column 12 in game 2 of "
                         "\"b.pgn\": game skipped\n"
                         "book_insert(): illegal move \"Bb5\" at line 3, column 13 in game 3 of "
                         "\"b.pgn\": game skipped\n");
        EXPECT_TRUE(
            r.out.starts_with("inserting games ...\n5 games.\n2 bad games skipped.\n4 entries.\n"))
            << r.out;
        std::vector<Entry> b = book();
        EXPECT_EQ(book_moves(b, ""), "d4 2, e4 1");
        EXPECT_EQ(book_moves(b, "d4"), "d5 2");
        EXPECT_EQ(book_moves(b, "c4"), "");
        EXPECT_EQ(book_moves(b, "Nf3"), "");
    }
}

TEST_F(MakeBook, SkipBadDropsTheMovesBeforeASyntaxError) {
    // Game 2 plays two good moves before its malformed NAG: they are played
    // as they are read, and none of them may count once the game is skipped.
    write("g.pgn", "[Event \"a\"]\n\n1. e4 e5 1-0\n\n[Event \"b\"]\n\n1. c4 c5 2. Nc3 $ *\n\n"
                   "[Event \"c\"]\n\n1. d4 d5 0-1\n");
    for (const char* threads : {"-threads 1", "-threads 3", "-threads 2 -memory 1"}) {
        ProgramRun r = run(std::string("make-book -min-game 1 -skip-bad -pgn g.pgn ") + threads);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "pgn_read_token(): malformed NAG at line 7, column 17 in game 2 of "
                         "\"g.pgn\": game skipped\n")
            << threads;
        std::vector<Entry> b = book();
        EXPECT_EQ(book_moves(b, ""), "d4 1, e4 1") << threads;
        EXPECT_EQ(book_moves(b, "c4"), "") << threads;
    }
}

// The first error in file order is the one reported, as when each move is
// tried as soon as it is read: an illegal move before a syntax error, even in
// the same game, and a syntax error before a later illegal move.
TEST_F(MakeBook, FirstErrorInTheFilesIsReported) {
    // Enough games that the bad one lies beyond the first piece of the file.
    std::string games = random_games(2000, 9);
    struct Case {
        std::string pgn;
        const char* err;
    } cases[] = {
        {games + "1. e4 e5 2. Ke3 Nc6 3. {open",
         "book_insert(): illegal move \"Ke3\" at line 1, column 12 in game 2001 of \"g.pgn\"\n"},
        {games + "1. e4 e4 *\n" + games + "1. e4 $ *",
         "book_insert(): illegal move \"e4\" at line 1, column 6 in game 2001 of \"g.pgn\"\n"},
        {games + "1. e4 $ *\n1. e4 e4 *",
         "pgn_read_token(): malformed NAG at line 1, column 7 in game 2001 of \"g.pgn\"\n"},
    };
    for (const Case& c : cases) {
        // The bad game is the first of its line: count the lines before it.
        size_t lines = size_t(std::count(games.begin(), games.end(), '\n'));
        std::string err = c.err;
        err.replace(err.find("line 1,"), 7, "line " + std::to_string(lines + 1) + ",");
        write("g.pgn", c.pgn);
        for (const char* threads :
             {"-threads 1", "-threads 4", "-threads 8", "-threads 3 -memory 1"}) {
            write("book.bin", "earlier book");
            ProgramRun r = run(std::string("make-book -min-game 1 -pgn g.pgn ") + threads);
            EXPECT_EQ(r.err, err) << threads;
            EXPECT_EQ(read("book.bin"), "earlier book");
            EXPECT_EQ(listing(), "book.bin\ng.pgn\n");
        }
    }
}

// Games decorated with comments, strings and escape lines that hold what
// looks like the start of a game ("[" at the start of a line) give the book
// of the same games bare, on one thread and on several.
TEST_F(MakeBook, GameStartsInsideCommentsAndStringsAreNoGameStarts) {
    std::string bare = random_games(3000, 11);
    std::string decorated;
    size_t at = 0;
    int n = 0;
    static const char* const decorations[] = {
        "{ a comment\n[Event \"not a game\"]\n1. e4 e5 *\n}\n",
        "; a line comment with { and \" in it\n",
        "%escape line with { and \" in it\n",
        "{ \"\n[Site \"x\"]\n}\n",
    };
    for (size_t next; (next = bare.find("\n\n[Event", at)) != std::string::npos; at = next + 2) {
        decorated += bare.substr(at, next + 2 - at);
        decorated += decorations[n++ % 4];
    }
    decorated += bare.substr(at);
    // A tag value with an escaped quote and a line that begins with "[".
    decorated = "[Event \"a \\\" b\n[Round \\\"1\\\"]\"]\n" + decorated;
    ASSERT_GT(decorated.size(), size_t(4 * 262144));
    write("bare.pgn", bare);
    write("decorated.pgn", decorated);
    ASSERT_EQ(run("make-book -threads 1 -min-game 1 -pgn bare.pgn -bin bare.bin").status, 0);
    for (const char* threads : {"-threads 1", "-threads 4"}) {
        ProgramRun r = run(
            std::string("make-book -min-game 1 -pgn decorated.pgn -bin decorated.bin ") + threads);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read("decorated.bin") == read("bare.bin")) << threads;
    }
}

// Games whose comments and strings hold what looks most like the start of a
// game (a "[" at the start of a line after a blank line) are cut there by
// no thread count. In a mapped file a chunk's end is such a place, found
// without going through the text before it; one that lies in a comment or a
// string is told by the reading of the chunk, and the chunks from it on are
// cut again. The second half of the games has them, between games
// (where the next chunk's end is looked for, whatever the chunk's size) and
// in a tag's string: the book is that of the bare games, and an illegal move
// after them is told at its true line.
TEST_F(MakeBook, GuessedGameStartsInsideCommentsAndStringsAreCutAgain) {
    std::string bare = random_games(3000, 12);
    std::string decorated;
    size_t at = 0;
    int n = 0;
    for (size_t next; (next = bare.find("\n\n[Event", at)) != std::string::npos; at = next + 2) {
        decorated += bare.substr(at, next + 2 - at);
        if (++n < 1500) continue;
        decorated += "{ a comment\n\n[Event \"not a game\"]\n\n1. e4 e5 *\n}\n";
        size_t tags_end = bare.find("]\n", next + 2) + 2;
        decorated += bare.substr(next + 2, tags_end - next - 2);
        decorated += "[Annotator \"a string\n\n[Site \\\"not a game\\\"]\"]\n";
        next = tags_end - 2;
    }
    decorated += bare.substr(at);
    ASSERT_GT(n, 2900);
    write("bare.pgn", bare);
    ASSERT_EQ(run("make-book -threads 1 -min-game 1 -pgn bare.pgn -bin bare.bin").status, 0);
    size_t lines = size_t(std::count(decorated.begin(), decorated.end(), '\n'));
    std::string err = "book_insert(): illegal move \"Ke3\" at line " + std::to_string(lines + 1) +
                      ", column 12 in game 3001 of \"bad.pgn\"\n";
    write("decorated.pgn", decorated);
    write("bad.pgn", decorated + "1. e4 e5 2. Ke3 *\n");
    for (const char* threads : {"-threads 1", "-threads 4", "-threads 8", "-threads 8 -memory 1"}) {
        ProgramRun r = run(
            std::string("make-book -min-game 1 -pgn decorated.pgn -bin decorated.bin ") + threads);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read("decorated.bin") == read("bare.bin")) << threads;
        EXPECT_EQ(run(std::string("make-book -min-game 1 -pgn bad.pgn ") + threads).err, err)
            << threads;
    }
}

// Games with faults and decorations between them, one kind to a file (the
// kinds that end in no fault together): read through a mapping, where the
// pieces are guessed and their reading checks them, the file gives the book,
// the warnings of -skip-bad and, without it, the first error that the same
// games give compressed, whose pieces are cut exactly. The kinds are those
// where the reading of a piece and the cut may see the text differently: a
// game start in a comment or a string, a section of tags alone before a
// comment, comments and escape lines after a result, quotes in the moves,
// strings with escapes, CR LF lines, tags right after the moves.
TEST_F(MakeBook, GuessedCutsReadAsExactCuts) {
    std::vector<std::string> games = random_game_texts(1500, 13);
    std::string crlf = games[7];
    for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2)
        crlf.replace(at, 1, "\r\n");
    const std::vector<std::vector<std::string>> files = {
        {"; a line comment { [\n\n", "%escape line {\n\n", "{ a comment }\n\n", crlf,
         "[Event \"a \\\" b \\\\\"]\n[Site \"c\\\\\"]\n\n1. e4 *\n\n", "1. d4 d5 *\n"},
        {"{ a comment\n\n[Event \"not a game\"]\n}\n\n"},
        {"[Annotator \"x\"]\n{ tags alone }\n\n"},
        {"[Annotator \"x\"]\n; tags alone\n\n"},
        {"1. e4 \"a string\n\n[Event \\\"x\\\"]\" e5 *\n\n"},
        {"1. e4 e5 2. Ke3 *\n\n"},
        {"1. e4 @ e5 *\n\n"},
        {"\n" + std::string(5000, ' ') + "\n\n",
         "{\n\n" + std::string(5000, '\n') + "[Event \"x\"]}\n\n"},
    };
    for (size_t f = 0; f < files.size(); f++) {
        std::string text;
        for (size_t g = 0; g < games.size(); g++) {
            text += games[g];
            if (g % 2 == 1) text += files[f][g / 2 % files[f].size()];
        }
        write("g.pgn", text);
        write("g.pgn.gz", gzip_bytes(text));
        for (const char* options :
             {"-threads 1", "-threads 4", "-threads 1 -skip-bad", "-threads 4 -skip-bad"}) {
            std::string common = std::string("make-book -min-game 1 ") + options;
            ProgramRun guessed = run(common + " -pgn g.pgn -bin guessed.bin");
            ProgramRun exact = run(common + " -pgn g.pgn.gz -bin exact.bin");
            for (size_t at; (at = exact.err.find("g.pgn.gz")) != std::string::npos;)
                exact.err.replace(at, 8, "g.pgn");
            EXPECT_EQ(guessed.status, exact.status) << f << options;
            EXPECT_EQ(guessed.out, exact.out) << f << options;
            EXPECT_EQ(guessed.err, exact.err) << f << options;
            if (exact.status == 0) {
                EXPECT_TRUE(read("guessed.bin") == read("exact.bin")) << f << options;
            }
        }
    }
}

// A file cut short by another program while make-book reads it ends the run
// with a message naming it, whether its bytes are read through its mapping
// (one thread) or by positioned reads (several): never a crash, nor a book
// of what was read before.
TEST_F(MakeBook, FileCutShortWhileReadIsAClearError) {
    std::vector<std::string> games = random_game_texts(1000, 29);
    std::string some;
    for (const std::string& game : games) some += game;
    std::string text;
    while (text.size() < (size_t(48) << 20)) text += some;
    for (const char* threads : {"1", "4"}) {
        write("g.pgn", text);
        std::string pgn = path("g.pgn");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (freopen(path("stderr.txt").c_str(), "w", stderr) == nullptr ||
                freopen("/dev/null", "w", stdout) == nullptr)
                _exit(99);
            execl(QUENDRIX_BIN, QUENDRIX_BIN, "make-book", "-threads", threads, "-pgn", pgn.c_str(),
                  "-bin", path("book.bin").c_str(), (char*)nullptr);
            _exit(98);
        }
        // Once the file is mapped its size is taken: cut it short then.
        std::string maps = "/proc/" + std::to_string(child) + "/maps";
        bool mapped = false;
        for (int wait = 0; wait < 30000 && !mapped; wait++) {
            mapped = test_read_file(maps).find(pgn) != std::string::npos;
            if (!mapped) usleep(1000);
        }
        EXPECT_TRUE(mapped) << threads;
        std::filesystem::resize_file(pgn, text.size() / 16);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << threads << " signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << threads;
        EXPECT_EQ(read("stderr.txt"),
                  "pgn_read(): \"" + pgn + "\": the file was cut short while read\n")
            << threads;
        EXPECT_TRUE(read("book.bin").empty()) << threads;
    }
}

// A write that fails on the way (here the file size limit, as a full disk
// would) removes the new file and leaves the earlier book.
TEST_F(MakeBook, FailingWriteKeepsTheEarlierBook) {
    write("g.pgn", random_games(200, 5));
    write("book.bin", "earlier book");
    // In memory the book's write fails; under -memory already the pairs' files.
    for (const char* options : {"", "-memory 1"}) {
        ProgramRun r =
            ProgramFolderTest::run(std::string("make-book -min-game 1 -pgn g.pgn ") + options,
                                   "trap '' XFSZ; ulimit -f 8;", 60);
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << options << r.err;
        EXPECT_EQ(r.out.find("all done!"), std::string::npos) << options << r.out;
        EXPECT_EQ(read("book.bin"), "earlier book") << options;
        EXPECT_EQ(listing(), "book.bin\ng.pgn\n") << options;
    }
}

} // namespace

// A compressed file whose first game plays an illegal move, with enough
// games after it that the cutter is still reading when counting stops: the
// run ends with the error alone, the file's decoder closed (a sanitizer
// build reports any stream left behind).
TEST_F(MakeBook, IllegalMoveInACompressedFileEndsTheRunCleanly) {
    std::string games = "1. e4 e4 *\n" + random_games(4000, 3);
    write("g.pgn.gz", gzip_bytes(games));
    write("g.pgn.zst", zstd_bytes(games));
    for (const char* file : {"g.pgn.gz", "g.pgn.zst"}) {
        for (const char* threads : {"-threads 1", "-threads 2", "-threads 4 -memory 1"}) {
            ProgramRun r = run(std::string("make-book -min-game 1 -pgn ") + file + " " + threads);
            EXPECT_EQ(r.status, 1) << file << " " << threads;
            EXPECT_EQ(r.err, std::string("book_insert(): illegal move \"e4\" at line 1, column 6 "
                                         "in game 1 of \"") +
                                 file + "\"\n")
                << file << " " << threads;
        }
    }
}

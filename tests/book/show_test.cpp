// book-show through the built program: the table of a position's moves, the
// tree below it, its usage and file errors, and a real book built by another
// program, read the same way as the adapter's "bk" listing reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "chess/chess_test_setup.h"
#include "notation/san.h"
#include "support/program_folder.h"

namespace {

struct Entry {
    uint64_t key;
    Move move;
    uint16_t weight, games, points;
};

constexpr const char* BANNER = "Quendrix " QUENDRIX_VERSION " by Zeltrane\n";

// Start position moves by their squares, and one never legal (e2e5).
constexpr Move E2E4 = 0x031C, D2D4 = 0x02DB, G1F3 = 0x0195, E2E5 = 0x0324;
constexpr Move E7E5 = 0x0D24, C7C5 = 0x0CA2;
constexpr Move D7D5 = 0x0CE3, E4E5 = 0x0724, F7F5 = 0x0D65, E5F6 = 0x092D;

// The key of the position after the moves (coordinates) from the start.
uint64_t key_after(std::vector<Move> moves) {
    Board board = board_of(FEN_START);
    for (Move move : moves) move_play(&board, move);
    return board.key;
}

class BookShow : public ProgramFolderTest {
  protected:
    // Writes the entries sorted by key, each position's in the given order.
    void write_book(const std::string& name, std::vector<Entry> entries) const {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
        FILE* file = book_file_open(path(name).c_str(), "wb");
        for (const Entry& e : entries) {
            BookEntry entry = {e.key, e.move, e.weight, e.games, e.points};
            book_file_put(file, &entry);
        }
        book_file_close(file);
    }

    // A small book: in the start position d4 and e4 weigh the same (d4 comes
    // first in the file and stays first), Nf3 weighs 0, and two entries are
    // no move here (e2e5 and move 0); 13 in all.
    void write_small_book() const {
        uint64_t start = key_after({});
        uint64_t e4 = key_after({E2E4});
        write_book("book.bin", {{start, D2D4, 5, 0, 0},
                                {start, E2E5, 2, 0, 0},
                                {start, G1F3, 0, 7, 3},
                                {start, E2E4, 5, 12, 15},
                                {start, NoMove, 1, 0, 0},
                                {e4, C7C5, 1, 0, 0},
                                {e4, E7E5, 3, 1, 2},
                                {key_after({E2E4, E7E5}), G1F3, 9, 0, 0},
                                {key_after({E2E4, D7D5, E4E5, F7F5}), E5F6, 4, 0, 0}});
    }
};

TEST_F(BookShow, TablesAndTrees) {
    write_small_book();
    const std::string header = "move      weight   share  games  points\n";
    const std::string start = header + "d4             5   38.5%      0       0\n"
                                       "e4             5   38.5%     12      15\n"
                                       "Nf3            0    0.0%      7       3\n"
                                       "(2 entries not legal here: weight 3, 23.1%)\n";
    const std::string after_e4 = header + "e5             3   75.0%      1       2\n"
                                          "c5             1   25.0%      0       0\n";
    const struct {
        std::string arguments;
        std::string out;
    } cases[] = {
        {"-bin book.bin", start},
        {"-bin book.bin -moves e4", after_e4},
        // Coordinates and move numbers, and a FEN, name the same position;
        // a FEN's en-passant cell that no pawn could take on is not part of it.
        {"-bin book.bin -moves '1. e2e4'", after_e4},
        {"-bin book.bin -fen 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1'",
         after_e4},
        {"-bin book.bin -fen 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1'",
         after_e4},
        {"--bin=book.bin -moves '1.e4 1...e5'",
         header + "Nf3            9  100.0%      0       0\n"},
        // Here a pawn could take en passant: the cell stays.
        {"-bin book.bin -fen 'rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3'",
         header + "exf6           4  100.0%      0       0\n"},
        {"-bin book.bin -depth 3", "move          weight   share  games  points\n"
                                   "d4                 5   38.5%      0       0\n"
                                   "e4                 5   38.5%     12      15\n"
                                   "  e5               3   75.0%      1       2\n"
                                   "    Nf3            9  100.0%      0       0\n"
                                   "  c5               1   25.0%      0       0\n"
                                   "Nf3                0    0.0%      7       3\n"
                                   "(2 entries not legal here: weight 3, 23.1%)\n"},
        {"-bin book.bin -moves 'e4 e5 Nf3'", "no book moves for this position\n"},
    };
    for (const auto& c : cases) {
        ProgramRun r = run("book-show " + c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments;
        EXPECT_EQ(r.out, BANNER + c.out) << c.arguments;
        EXPECT_EQ(r.err, "") << c.arguments;
    }
}

// A mistake on the command line is a usage error (status 2); a book that
// cannot be read or fails the adapter's checks is a bad file (status 1).
// Either is one line on standard error, with nothing listed.
TEST_F(BookShow, ErrorsAreOneLineWithTheirStatus) {
    write_small_book();
    write("cut.bin", read("book.bin").substr(0, 40));
    write_book("unsorted.bin", {{~0ull, E2E4, 1, 0, 0}});
    write("unsorted.bin", read("unsorted.bin") + read("book.bin"));
    const struct {
        const char* arguments;
        int status;
        const char* err; // a regular expression
    } cases[] = {
        {"", 2,
         "quendrix book-show: option \"-bin\" is missing \\(see quendrix book-show --help\\)\n"},
        {"-bin book.bin -fen 'rnbqkbnr/pppppppp w'", 2,
         "quendrix book-show: option \"-fen\": bad FEN \"rnbqkbnr/pppppppp w\" \\(pos=\\d+\\)\n"},
        {"-bin book.bin -moves 'e4 e4'", 2,
         "quendrix book-show: option \"-moves\": move 2 \"e4\" is not legal\n"},
        {"-bin book.bin -moves '1.e4 2'", 2,
         "quendrix book-show: option \"-moves\": move 2 \"2\" is not legal\n"},
        {"-bin book.bin -moves 'e4 zz9'", 2,
         "quendrix book-show: option \"-moves\": move 2 \"zz9\" is not legal\n"},
        {"-bin book.bin -depth 0", 2,
         "quendrix book-show: option \"-depth\" needs a whole number from 1 to 64, not \"0\"\n"},
        {"-bin book.bin -depth x", 2, "quendrix book-show: .*-depth.*\n"},
        {"-bin book.bin -colour white", 2, "quendrix book-show: .*-colour.*\n"},
        {"-bin none.bin", 1,
         "book_open\\(\\): can't open file \"none.bin\": No such file or directory\n"},
        {"-bin .", 1, "book_open\\(\\): can't open file \".\": Is a directory\n"},
        {"-bin cut.bin", 1,
         "book_check\\(\\): \"cut.bin\": entry 2 \\(bytes 32-47\\) is cut short: the file "
         "ends after 40 bytes\n"},
        {"-bin unsorted.bin", 1,
         "book_check\\(\\): \"unsorted.bin\": entry 1 \\(bytes 16-31\\) is out of order: .*\n"},
    };
    for (const auto& c : cases) {
        ProgramRun r = run(std::string("book-show ") + c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_EQ(r.out, BANNER) << c.arguments;
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << c.arguments << ": " << r.err;
    }
}

// The book file of Debian's gnuchess-book package, which scripts/setup.sh
// unpacks into the source tree's .cache (or the package itself installed).
std::string real_book_path() {
    for (std::string path : {std::string(QUENDRIX_SOURCE_DIR) +
                                 "/.cache/gnuchess-book/usr/share/games/gnuchess/book.bin",
                             std::string("/usr/share/games/gnuchess/book.bin")}) {
        if (std::filesystem::is_regular_file(path)) return path;
    }
    return "";
}

// The "bk" listing of the open book for the position: SAN and rounded share.
std::set<std::string> bk_listing(const Board& board) {
    testing::internal::CaptureStdout();
    book_print_moves(&board);
    std::istringstream lines(testing::internal::GetCapturedStdout());
    std::set<std::string> moves;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) moves.insert(line);
    }
    return moves;
}

// On a real book of the format, written by another program, the tables show
// the moves that "bk" lists with the same shares, heaviest first, and the
// tree below a line of the main opening reads through.
TEST_F(BookShow, RealBookAgreesWithTheAdaptersListing) {
    std::string book = real_book_path();
    if (book.empty())
        GTEST_SKIP() << "Debian's gnuchess-book package is missing (scripts/setup.sh)";
    std::regex row(R"((\S+) +(\d+) +(\d+\.\d)% +(\d+) +(\d+))");
    option_defaults();
    book_reset();
    book_open(book.c_str());
    for (const char* moves : {"", "e4 c5", "d4 Nf6 c4 e6", "Nf3"}) {
        ProgramRun r = run("book-show -bin '" + book + "' -moves '" + moves + "'");
        ASSERT_EQ(r.status, 0) << moves << r.err;
        std::vector<std::string> lines = test_lines(r.out);
        ASSERT_GE(lines.size(), 4u) << moves; // the banner, the header and a few moves
        EXPECT_EQ(lines[1], "move      weight   share  games  points");
        Board board = board_of(FEN_START);
        std::istringstream words(moves);
        for (std::string word; words >> word;)
            move_play(&board, move_from_text(word.c_str(), &board));
        // The rows, and the weight of the entries that are no move here.
        std::vector<std::pair<std::string, long>> rows;
        long total = 0;
        long previous = 65536;
        std::regex other(R"(\(\d+ entr(y|ies) not legal here: weight (\d+), .*)");
        for (size_t i = 2; i < lines.size(); i++) {
            std::smatch m;
            if (std::regex_match(lines[i], m, other)) {
                total += std::stol(m[2]);
                continue;
            }
            ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
            long weight = std::stol(m[2]);
            EXPECT_LE(weight, previous) << lines[i];
            previous = weight;
            total += weight;
            rows.push_back({m[1].str(), weight});
        }
        std::set<std::string> shown;
        for (const auto& [san, weight] : rows) {
            if (weight == 0) continue; // "bk" lists moves of some weight only
            char line[64];
            snprintf(line, sizeof line, " %s (%.0f%%)", san.c_str(),
                     double(weight) / double(total) * 100.0);
            shown.insert(line);
        }
        EXPECT_EQ(shown, bk_listing(board)) << moves;
    }
    book_close();
    ProgramRun tree = run("book-show -bin '" + book + "' -moves 'e4 e5' -depth 3");
    ASSERT_EQ(tree.status, 0) << tree.err;
    EXPECT_NE(tree.out.find("\nNf3 "), std::string::npos);
    EXPECT_NE(tree.out.find("\n  Nc6 "), std::string::npos);
    EXPECT_NE(tree.out.find("\n    Bb5 "), std::string::npos);
}

} // namespace

// The opening book on small book files written byte by byte here: the file
// format, lookup, move choice, the "bk" listing, learning and the safe writer.
#include "book/book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "chess/chess_test_setup.h"
#include "foundation/option.h"
#include "foundation/util.h"
#include "support/program_folder.h"

namespace {

struct Entry {
    uint64_t key;
    uint16_t move, weight;
    uint16_t games = 0, points = 0;
};

// The 16 bytes of one entry, every field big-endian.
std::string entry_bytes(const Entry& e) {
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes += char((e.key >> shift) & 0xFF);
    for (uint16_t field : {e.move, e.weight, e.games, e.points}) {
        bytes += char(field >> 8);
        bytes += char(field & 0xFF);
    }
    return bytes;
}

std::string book_bytes(const std::vector<Entry>& entries) {
    std::string bytes;
    for (const Entry& e : entries) bytes += entry_bytes(e);
    return bytes;
}

// Keys and moves of the shared format, as other programs write them.
constexpr uint64_t KEY_START = 0x463B96181691FC9Cull; // the start position
constexpr uint64_t KEY_E4 = 0x823C9B50FD114196ull;    // after 1. e4
constexpr Move E2E4 = 0x031C, D2D4 = 0x02DB, G1F3 = 0x0195, B1C3 = 0x0052;
constexpr Move E7E5 = 0x0D24, E2E5 = 0x0324; // E2E5 is never legal
constexpr Move E1H1 = 0x0107, E7E8Q = 0x4D3C;

class BookTest : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        option_defaults();
        book_reset();
        book = path("book.bin");
        start = board_of(FEN_START);
    }

    void TearDown() override {
        book_close();
        ProgramFolderTest::TearDown();
    }

    void write_book(const std::string& bytes) { test_write_file(book, bytes); }

    void open(const std::vector<Entry>& entries) {
        write_book(book_bytes(entries));
        book_open(book.c_str());
    }

    std::string listing(const Board& board) {
        testing::internal::CaptureStdout();
        book_print_moves(&board);
        return testing::internal::GetCapturedStdout();
    }

    // The names in the test's folder, sorted, one per line.
    std::string folder_listing() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(dir)) {
            names.push_back(item.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names) text += name + "\n";
        return text;
    }

    std::string book;
    Board start;
};

TEST_F(BookTest, EntriesAreBigEndianOnStreams) {
    FILE* file = fopen(book.c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    BookEntry written = {0x0123456789ABCDEFull, 0xFEDC, 0x1234, 0x0102, 0xFFFE};
    book_file_put(file, &written);
    rewind(file);
    BookEntry read = {};
    book_file_get(file, &read);
    fclose(file);
    EXPECT_EQ(read.key, written.key);
    EXPECT_EQ(read.move, written.move);
    EXPECT_EQ(read.weight, written.weight);
    EXPECT_EQ(read.learn_games, written.learn_games);
    EXPECT_EQ(read.learn_points, written.learn_points);
    EXPECT_EQ(test_read_file(book),
              std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE\xDC\x12\x34\x01\x02\xFF\xFE", 16));
}

TEST_F(BookTest, StreamErrorsAreFatal) {
    write_book(std::string("\x01\x02\x03", 3));
    FILE* file = fopen(book.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    BookEntry entry = {};
    EXPECT_EXIT(book_file_get(file, &entry), testing::ExitedWithCode(1),
                "^read_integer\\(\\): fgetc\\(\\): EOF reached\n");
    EXPECT_EXIT(book_file_put(file, &entry), testing::ExitedWithCode(1),
                "^write_integer\\(\\): fputc\\(\\): Bad file descriptor\n");
    EXPECT_EXIT(book_file_seek_entry(file, -1, "read_entry"), testing::ExitedWithCode(1),
                "^read_entry\\(\\): fseek\\(\\): Invalid argument\n");
    fclose(file);
}

TEST_F(BookTest, EntriesReadInFileOrder) {
    write_book(std::string("\x46\x3B\x96\x18\x16\x91\xFC\x9C\x03\x1C\x00\x05\x01\x02\xFF\xFE", 16) +
               std::string(16, '\xFF'));
    book_open(book.c_str());
    EXPECT_EQ(book_entry_count(), 2);
    BookEntry entry;
    book_entry_at(0, &entry);
    EXPECT_EQ(entry.key, KEY_START);
    EXPECT_EQ(entry.move, E2E4);
    EXPECT_EQ(entry.weight, 5);
    EXPECT_EQ(entry.learn_games, 0x0102);
    EXPECT_EQ(entry.learn_points, 0xFFFE);
}

// The format is shared: a book written by another program, with its keys and
// move encoding, gives the moves it names, castling and promotion included.
TEST_F(BookTest, ForeignBookBytesGiveTheirMoves) {
    Board castle = board_of("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    Board promote = board_of("7k/4P3/8/8/8/8/8/K7 w - - 0 1");
    std::vector<Entry> entries = {
        {KEY_START, E2E4, 1, 0, 0},
        {KEY_E4, E7E5, 1, 0, 0},
        {castle.key, E1H1, 1, 0, 0},
        {promote.key, E7E8Q, 1, 0, 0},
    };
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    open(entries);
    Board after_e4 = start;
    move_play(&after_e4, E2E4);
    EXPECT_EQ(after_e4.key, KEY_E4);
    EXPECT_EQ(book_pick_move(&start, false), E2E4);
    EXPECT_EQ(book_pick_move(&after_e4, true), E7E5);
    EXPECT_EQ(listing(castle), " O-O (100%)\n\n");
    EXPECT_EQ(listing(promote), " e8=Q+ (100%)\n\n");
}

TEST_F(BookTest, FindFirstIsALowerBound) {
    const uint64_t high = 0x8000000000000000ull; // above every signed 64-bit value
    open({{5, 1, 1, 0, 0},
          {5, 2, 1, 0, 0},
          {9, 3, 1, 0, 0},
          {12, 4, 1, 0, 0},
          {12, 5, 1, 0, 0},
          {12, 6, 1, 0, 0},
          {high, 7, 1, 0, 0},
          {high + 40, 8, 1, 0, 0}});
    const int absent = 8;
    struct Case {
        uint64_t key;
        int index;
    } cases[] = {
        {0, absent},    {4, absent},
        {5, 0},         {7, absent},
        {9, 2},         {12, 3},
        {13, absent},   {high - 1, absent},
        {high, 6},      {high + 1, absent},
        {high + 40, 7}, {~0ull, absent},
    };
    for (const Case& c : cases) EXPECT_EQ(book_find_first(c.key), c.index) << c.key;
}

TEST_F(BookTest, OneEntryBook) {
    open({{KEY_START, E2E4, 1, 0, 0}});
    EXPECT_TRUE(book_has_position(&start));
    EXPECT_EQ(book_find_first(KEY_START - 1), 1);
    EXPECT_EQ(book_find_first(KEY_START + 1), 1);
}

TEST_F(BookTest, AbsentPosition) {
    open({{KEY_E4, E7E5, 1, 0, 0}});
    EXPECT_FALSE(book_has_position(&start));
    EXPECT_EQ(book_pick_move(&start, false), NoMove);
    EXPECT_EQ(book_pick_move(&start, true), NoMove);
    EXPECT_EQ(listing(start), "\n");
}

TEST_F(BookTest, BestWeightModeTakesTheFirstOfTheBest) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        Move best;
    } cases[] = {
        {"1 1 2", {{KEY_START, E2E4, 1}, {KEY_START, D2D4, 1}, {KEY_START, G1F3, 2}}, G1F3},
        {"3 3", {{KEY_START, E2E4, 3}, {KEY_START, D2D4, 3}}, E2E4},
        {"illegal and move 0 heaviest",
         {{KEY_START, E2E5, 9}, {KEY_START, NoMove, 9}, {KEY_START, D2D4, 1}},
         D2D4},
        {"only weight 0", {{KEY_START, E2E4, 0}, {KEY_START, D2D4, 0}}, NoMove},
        {"only illegal", {{KEY_START, E2E5, 4}}, NoMove},
    };
    for (const Case& c : cases) {
        open(c.entries);
        EXPECT_EQ(book_pick_move(&start, false), c.best) << c.what;
        if (c.best == NoMove) {
            EXPECT_EQ(book_pick_move(&start, true), NoMove) << c.what;
        }
        book_close();
    }
}

TEST_F(BookTest, RandomModeDrawsInProportionToWeight) {
    open({{KEY_START, E2E4, 1},
          {KEY_START, E2E5, 50}, // illegal: never drawn, its weight not counted
          {KEY_START, D2D4, 1},
          {KEY_START, B1C3, 0}, // weight 0: never drawn
          {KEY_START, G1F3, 2}});
    srand(12345);
    const int draws = 20000;
    int e4 = 0, d4 = 0, nf3 = 0, other = 0;
    for (int i = 0; i < draws; i++) {
        Move move = book_pick_move(&start, true);
        if (move == E2E4) {
            e4++;
        } else if (move == D2D4) {
            d4++;
        } else if (move == G1F3) {
            nf3++;
        } else {
            other++;
        }
    }
    EXPECT_EQ(other, 0);
    // Expected 5000, 5000, 10000; the standard deviation is about 61 and 71.
    EXPECT_NEAR(e4, draws / 4, 400);
    EXPECT_NEAR(d4, draws / 4, 400);
    EXPECT_NEAR(nf3, draws / 2, 400);
}

TEST_F(BookTest, ListingCountsEveryWeightButShowsOnlyPlayableMoves) {
    Board after_e4 = start;
    move_play(&after_e4, E2E4);
    std::vector<Entry> entries = {
        {KEY_START, E2E4, 5}, {KEY_START, E2E5, 2}, {KEY_START, NoMove, 1}, {KEY_START, G1F3, 0},
        {KEY_START, D2D4, 2}, {KEY_E4, E7E5, 2},    {KEY_E4, 0x0D1C, 1}, // e7e4: illegal
    };
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    open(entries);
    EXPECT_EQ(listing(start), " e4 (50%)\n d4 (20%)\n\n");
    EXPECT_EQ(listing(after_e4), " e5 (67%)\n\n");
}

TEST_F(BookTest, LearningRewritesOnlyTheCountersOfOneEntry) {
    option_store("BookLearn", "true");
    std::vector<Entry> entries = {
        {KEY_START, E2E4, 7, 10, 12},
        {KEY_START, D2D4, 3, 1, 2},
        {KEY_START, D2D4, 3, 5, 5},
        {KEY_E4, E7E5, 4, 65535, 65534},
    };
    open(entries);
    Board after_e4 = start;
    move_play(&after_e4, E2E4);
    book_learn_update(&start, D2D4, +1);    // the first of two D2D4 entries only
    book_learn_update(&start, E2E4, 0);     // a draw, then a loss read back over it
    book_learn_update(&start, E2E4, -1);    // (13 points, not 12: the lookup saw the write)
    book_learn_update(&start, G1F3, +1);    // not in the book
    book_learn_update(&after_e4, E7E5, +1); // the counters stop at 65535
    book_flush();
    entries[0].games = 12;
    entries[0].points = 13;
    entries[1].games = 2;
    entries[1].points = 4;
    entries[3].games = 65535;
    entries[3].points = 65535;
    EXPECT_EQ(test_read_file(book), book_bytes(entries));
    EXPECT_EQ(book_pick_move(&start, false), E2E4); // weights untouched
    BookEntry entry;
    book_entry_at(1, &entry);
    EXPECT_EQ(entry.learn_games, 2);
    EXPECT_EQ(entry.learn_points, 4);
}

// Learning switched on after a read-only open reopens the book by name; when
// the book was rebuilt meanwhile (a new file renamed onto it), the move's entry
// is the one in the new file, wherever it now stands.
TEST_F(BookTest, LearningAfterTheBookWasReplacedUpdatesTheNewFile) {
    open({{KEY_START, E2E4, 1, 0, 0}});
    std::vector<Entry> rebuilt = {
        {1, B1C3, 4, 0, 0},
        {KEY_START, D2D4, 3, 0, 0},
        {KEY_START, E2E4, 5, 0, 0},
    };
    write("rebuilt.bin", book_bytes(rebuilt));
    ASSERT_EQ(rename(path("rebuilt.bin").c_str(), book.c_str()), 0);
    option_store("BookLearn", "true");
    book_learn_update(&start, E2E4, +1);
    book_flush();
    rebuilt[2].games = 1;
    rebuilt[2].points = 2;
    EXPECT_EQ(test_read_file(book), book_bytes(rebuilt));
    // Lookups now read the new file too.
    EXPECT_EQ(book_entry_count(), 3);
    EXPECT_EQ(book_pick_move(&start, false), E2E4);
    BookEntry entry;
    book_entry_at(2, &entry);
    EXPECT_EQ(entry.learn_points, 2);
}

// A book cut short by another program while it is open (copied over in
// place, say) ends the program with a message naming it, not with a crash.
TEST_F(BookTest, BookCutShortWhileOpenIsAClearError) {
    std::vector<Entry> entries;
    for (uint64_t k = 0; k < 2000; k++) entries.push_back({k * 1000, E2E4, 1});
    open(entries);
    EXPECT_EXIT(
        {
            std::filesystem::resize_file(book, 0);
            book_find_first(1999000);
            fprintf(stderr, "looked up\n");
            exit(0);
        },
        testing::ExitedWithCode(1),
        "^read_entry\\(\\): \".*/book.bin\": the file was cut short while open\n$");
}

TEST_F(BookTest, OpenErrors) {
    std::filesystem::create_directory(path("folder.bin"));
    const struct {
        const char* name;
        const char* error; // a regular expression over standard error
    } cases[] = {
        {"none.bin",
         "^book_open\\(\\): can't open file \".*/none.bin\": No such file or directory\n"},
        {"folder.bin", "^book_open\\(\\): can't open file \".*/folder.bin\": Is a directory\n"},
    };
    for (const auto& c : cases) {
        for (const char* learn : {"false", "true"}) {
            option_store("BookLearn", learn);
            EXPECT_EXIT(book_open(path(c.name).c_str()), testing::ExitedWithCode(1), c.error)
                << c.name << " learning " << learn;
        }
    }
}

// A book whose size is not a whole number of entries, or whose keys fall
// somewhere (compared unsigned), is refused when it is opened, naming the file
// and the first bad entry; equal keys are one position and fine.
TEST_F(BookTest, DamagedOrUnsortedBookIsRefusedNamingTheFirstBadEntry) {
    const uint64_t high = 0x8000000000000000ull;
    std::vector<Entry> long_book; // the fault lies in the second block the reader reads
    for (uint64_t k = 0; k < uint64_t(BOOK_READER_BLOCK) + 5; k++) long_book.push_back({k, 1, 1});
    long_book[BOOK_READER_BLOCK + 1].key = 7;
    const struct {
        const char* what;
        std::string bytes;
        const char* error; // after "^book_check\(\): \"<path>\": "
    } cases[] = {
        {"15 bytes", std::string(15, '\x01'),
         "entry 0 \\(bytes 0-15\\) is cut short: the file ends after 15 bytes\n"},
        {"40 bytes", book_bytes({{1, 1, 1}, {2, 1, 1}}) + "12345678",
         "entry 2 \\(bytes 32-47\\) is cut short: the file ends after 40 bytes\n"},
        {"falling key", book_bytes({{5, 1, 1}, {9, 1, 1}, {9, 2, 1}, {7, 1, 1}, {3, 1, 1}}),
         "entry 3 \\(bytes 48-63\\) is out of order: its key 0000000000000007 is below the key "
         "0000000000000009 of the entry before it\n"},
        {"above 2^63 first", book_bytes({{high, 1, 1}, {1, 1, 1}}),
         "entry 1 \\(bytes 16-31\\) is out of order: its key 0000000000000001 is below the key "
         "8000000000000000 of the entry before it\n"},
        {"second block", book_bytes(long_book),
         "entry 8193 \\(bytes 131088-131103\\) is out of order: its key 0000000000000007 is below "
         "the key 0000000000002000 of the entry before it\n"},
    };
    for (const auto& c : cases) {
        write_book(c.bytes);
        for (const char* learn : {"false", "true"}) {
            option_store("BookLearn", learn);
            EXPECT_EXIT(book_open(book.c_str()), testing::ExitedWithCode(1),
                        std::string("^book_check\\(\\): \".*/book.bin\": ") + c.error)
                << c.what << " learning " << learn;
        }
        EXPECT_EQ(test_read_file(book), c.bytes) << c.what;
    }
    // Keys that only rise or stay, the highest last, open as they are.
    open({{1, 1, 1}, {1, 2, 1}, {high, 1, 1}, {~0ull, 1, 1}, {~0ull, 2, 1}});
    EXPECT_EQ(book_entry_count(), 5);
}

// An empty book has no moves: nothing to play, list or learn, and no error.
TEST_F(BookTest, EmptyBookIsABookWithoutMoves) {
    option_store("BookLearn", "true");
    write_book("");
    book_open(book.c_str());
    EXPECT_EQ(book_entry_count(), 0);
    EXPECT_FALSE(book_has_position(&start));
    EXPECT_EQ(book_pick_move(&start, true), NoMove);
    EXPECT_EQ(book_pick_move(&start, false), NoMove);
    EXPECT_EQ(listing(start), "\n");
    book_learn_update(&start, E2E4, +1);
    book_flush();
    EXPECT_EQ(test_read_file(book), "");
}

// A learning write that fails (the file size limit stands in for a failing
// disk) ends the program with the write's error, and the book keeps its size,
// its order and every byte it had.
TEST_F(BookTest, FailedLearningWriteKeepsTheBook) {
    std::vector<Entry> entries;
    for (uint64_t k = 0; k < 200; k++) entries.push_back({k, E2E4, 1, 3, 4});
    entries.push_back({KEY_START, E2E4, 7, 1, 1});
    entries.push_back({KEY_START, D2D4, 5, 0, 0});
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    write_book(book_bytes(entries));
    option_store("BookLearn", "true");
    EXPECT_EXIT(
        {
            // The entries of the start position lie beyond the first 1024 bytes.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
            book_open(book.c_str());
            book_learn_update(&start, D2D4, +1);
            book_flush();
            fprintf(stderr, "learnt\n");
            exit(0);
        },
        testing::ExitedWithCode(1), "^write_entry\\(\\): fflush\\(\\): File too large\n");
    EXPECT_EQ(test_read_file(book), book_bytes(entries));
    book_open(book.c_str());
    EXPECT_EQ(book_pick_move(&start, false), E2E4);
}

// A book the user may only read opens when learning is off; with learning on
// (from the start, or switched on later) it is the open error. Root may write
// any file, so the checks run as an ordinary user then.
TEST_F(BookTest, ReadOnlyBook) {
    write_book(book_bytes({{KEY_START, E2E4, 1, 0, 0}}));
    ASSERT_EQ(chmod(book.c_str(), 0444), 0);
    auto as_user = [] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            fprintf(stderr, "cannot drop privileges\n");
            exit(2);
        }
    };
    EXPECT_EXIT(
        {
            as_user();
            book_open(book.c_str());
            fprintf(stderr, "picked %d\n", book_pick_move(&start, false));
            exit(0);
        },
        testing::ExitedWithCode(0), "^picked 796\n");
    EXPECT_EXIT(
        {
            as_user();
            option_store("BookLearn", "true");
            book_open(book.c_str());
        },
        testing::ExitedWithCode(1),
        "^book_open\\(\\): can't open file \".*/book.bin\": Permission denied\n");
    EXPECT_EXIT(
        {
            as_user();
            book_open(book.c_str());
            option_store("BookLearn", "true");
            book_learn_update(&start, E2E4, 1);
        },
        testing::ExitedWithCode(1),
        "^book_open\\(\\): can't open file \".*/book.bin\": Permission denied\n");
    EXPECT_EQ(test_read_file(book), book_bytes({{KEY_START, E2E4, 1, 0, 0}}));
}

TEST_F(BookTest, WriterReplacesTheBookOnlyWhenFinished) {
    write_book("old");
    BookWriter writer;
    ASSERT_TRUE(book_writer_open(&writer, book.c_str()));
    BookEntry entry = {KEY_START, E2E4, 3, 1, 2};
    book_writer_put(&writer, &entry);
    EXPECT_EQ(test_read_file(book), "old");
    book_writer_finish(&writer);
    EXPECT_EQ(test_read_file(book), book_bytes({{KEY_START, E2E4, 3, 1, 2}}));

    // A fatal error anywhere while the book is written leaves the old book and no temporary.
    EXPECT_EXIT(
        {
            BookWriter failing;
            book_writer_open(&failing, book.c_str());
            book_writer_put(&failing, &entry);
            my_fatal_error("elsewhere(): failed\n");
        },
        testing::ExitedWithCode(1), "^elsewhere\\(\\): failed\n");
    EXPECT_EQ(folder_listing(), "book.bin\n");
    EXPECT_EQ(test_read_file(book), book_bytes({{KEY_START, E2E4, 3, 1, 2}}));
}

// Entries put in mapped room (several threads at once in make-book) and
// through the stream, before and after it, come out in their order; the
// room's first byte is no page boundary here, since 2 entries come first.
TEST_F(BookTest, WriterRoomAndStreamKeepTheirOrder) {
    std::vector<BookEntry> entries;
    for (int i = 0; i < 300; i++) entries.push_back({uint64_t(i) * 7, E2E4, uint16_t(i), 0, 0});
    BookWriter writer;
    ASSERT_TRUE(book_writer_open(&writer, book.c_str()));
    book_writer_put(&writer, &entries[0]);
    book_writer_put(&writer, &entries[1]);
    unsigned char* room = book_writer_map(&writer, 297);
    ASSERT_NE(room, nullptr);
    for (int i = 0; i < 297; i++) book_entry_to_bytes(&entries[size_t(i) + 2], room + 16 * i);
    book_writer_unmap(&writer);
    book_writer_put(&writer, &entries[299]);
    EXPECT_EQ(writer.count, 300);
    book_writer_finish(&writer);
    std::vector<Entry> expected;
    for (const BookEntry& e : entries) expected.push_back({e.key, e.move, e.weight});
    EXPECT_EQ(test_read_file(book), book_bytes(expected));
}

} // namespace

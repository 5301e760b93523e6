// merge-book through the built program, on small book files.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "book/book.h"
#include "support/program_folder.h"

namespace {

struct Entry {
    uint64_t key;
    uint16_t move, weight, games, points;
};

// Book files here are written with the book module's own entry writer; its
// byte layout is checked byte by byte in the book tests.
class MergeBook : public ProgramFolderTest {
  protected:
    void write_book(const std::string& name, const std::vector<Entry>& entries) const {
        FILE* file = book_file_open(path(name).c_str(), "wb");
        for (const Entry& e : entries) {
            BookEntry entry = {e.key, e.move, e.weight, e.games, e.points};
            book_file_put(file, &entry);
        }
        book_file_close(file);
    }

    // The bytes of a book of these entries.
    std::string book_bytes(const std::vector<Entry>& entries) const {
        write_book("expected.bin", entries);
        std::string bytes = read("expected.bin");
        std::filesystem::remove(path("expected.bin"));
        return bytes;
    }

    // The folder's file names but the run's output files, sorted, one per line.
    std::string listing() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(dir)) {
            std::string name = item.path().filename().string();
            if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names) text += name + "\n";
        return text;
    }
};

// The report lines after the banner (the banner is the first line).
std::string report(const std::string& out) {
    size_t end = out.find('\n');
    return end == std::string::npos ? out : out.substr(end + 1);
}

// Book A: three positions, keys 0x10, 0x30 (two moves) and 0x50, with learning data.
const std::vector<Entry> BOOK_A = {
    {0x10, 796, 10, 3, 4},
    {0x30, 405, 8, 0, 0},
    {0x30, 263, 2, 65535, 1},
    {0x50, 256, 1, 7, 7},
};

// Book B: keys before (0x08), between (0x20), equal to (0x30, other moves) and
// after (0xF000000000000000, above 2^63: the comparison is unsigned) those of A.
const std::vector<Entry> BOOK_B = {
    {0x08, 1, 5, 1, 2},
    {0x20, 2, 6, 0, 0},
    {0x30, 3, 9, 9, 9},
    {0x30, 405, 4, 0, 0},
    {0xF000000000000000ull, 4, 7, 2, 3},
};

TEST_F(MergeBook, FirstBookKeepsItsPositionsWholeAndOrderIsByKey) {
    write_book("a.bin", BOOK_A);
    write_book("b.bin", BOOK_B);
    ProgramRun r = run("merge-book -in1 a.bin -in2 b.bin -out c.bin");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(report(r.out), "skipped 2 entries.\ndone!\n");
    std::vector<Entry> expected = {BOOK_B[0], BOOK_A[0], BOOK_B[1], BOOK_A[1],
                                   BOOK_A[2], BOOK_A[3], BOOK_B[4]};
    EXPECT_EQ(read("c.bin"), book_bytes(expected));
}

TEST_F(MergeBook, EmptyInputs) {
    write_book("a.bin", BOOK_A);
    write("empty.bin", "");
    struct Case {
        const char* arguments;
        std::string output;
    } cases[] = {
        {"merge-book -in1 empty.bin -in2 a.bin -out c.bin", book_bytes(BOOK_A)},
        {"merge-book -in1 a.bin -in2 empty.bin -out c.bin", book_bytes(BOOK_A)},
        {"merge-book -in1 empty.bin -in2 empty.bin -out c.bin", ""},
    };
    for (const Case& c : cases) {
        ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments;
        EXPECT_EQ(report(r.out), "done!\n") << c.arguments;
        EXPECT_EQ(read("c.bin"), c.output) << c.arguments;
    }
}

TEST_F(MergeBook, SameFileTwiceSkipsEverySecondCopy) {
    write_book("one.bin", {BOOK_A[0]});
    write_book("a.bin", BOOK_A);
    ProgramRun r = run("merge-book -in1 one.bin -in2 one.bin -out c.bin");
    EXPECT_EQ(report(r.out), "skipped 1 entry.\ndone!\n");
    EXPECT_EQ(read("c.bin"), book_bytes({BOOK_A[0]}));
    r = run("merge-book -in1 a.bin -in2 a.bin -out c.bin");
    EXPECT_EQ(report(r.out), "skipped 4 entries.\ndone!\n");
    EXPECT_EQ(read("c.bin"), book_bytes(BOOK_A));
}

TEST_F(MergeBook, OutputMayBeAnInputAndDefaultsToOutBin) {
    write_book("a.bin", BOOK_A);
    write_book("b.bin", BOOK_B);
    ProgramRun r = run("merge-book -in2 b.bin -in1 a.bin");
    EXPECT_EQ(r.status, 0);
    std::string merged = read("out.bin");
    EXPECT_EQ(merged.size(), 7u * 16);
    r = run("merge-book -in1 a.bin -in2 b.bin -out a.bin");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("a.bin"), merged);
    EXPECT_EQ(listing(), "a.bin\nb.bin\nout.bin\n");
}

// A damaged or unsorted input is refused with the message naming it and its
// first bad entry: no "done!", the earlier output survives, no temporary is
// left, also when the fault lies far into a book and blocks were written.
TEST_F(MergeBook, DamagedOrUnsortedInputIsRefusedAndTheOutputKept) {
    std::vector<Entry> long_sorted;
    for (uint64_t k = 0; k < 20000; k++) long_sorted.push_back({k * 2, 796, 1, 0, 0});
    std::vector<Entry> long_unsorted = long_sorted;
    long_unsorted[19000].key = 5;
    write_book("a.bin", BOOK_A);
    write_book("b.bin", BOOK_B);
    write_book("long.bin", long_sorted);
    write_book("unsorted.bin", {BOOK_A[0], BOOK_A[3], BOOK_A[1]});
    write_book("long_unsorted.bin", long_unsorted);
    write("cut.bin", book_bytes(BOOK_A) + "12345678");
    write("short.bin", std::string(15, '\x7F'));
    const std::string earlier = book_bytes({BOOK_B[1]});
    write("c.bin", earlier);
    const std::string unsorted_fault =
        "entry 2 (bytes 32-47) is out of order: its key 0000000000000030 is below the key "
        "0000000000000050 of the entry before it\n";
    struct Case {
        const char* arguments;
        std::string error;
    } cases[] = {
        {"-in1 cut.bin -in2 b.bin",
         "book_check(): \"cut.bin\": entry 4 (bytes 64-79) is cut short: the file ends after 72 "
         "bytes\n"},
        {"-in1 a.bin -in2 short.bin",
         "book_check(): \"short.bin\": entry 0 (bytes 0-15) is cut short: the file ends after 15 "
         "bytes\n"},
        {"-in1 unsorted.bin -in2 b.bin", "book_check(): \"unsorted.bin\": " + unsorted_fault},
        {"-in1 b.bin -in2 unsorted.bin", "book_check(): \"unsorted.bin\": " + unsorted_fault},
        {"-in1 long.bin -in2 long_unsorted.bin",
         "book_check(): \"long_unsorted.bin\": entry 19000 (bytes 304000-304015) is out of "
         "order: its key 0000000000000005 is below the key 000000000000946e of the entry before "
         "it\n"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run(std::string("merge-book ") + c.arguments + " -out c.bin");
        EXPECT_EQ(r.err, c.error) << c.arguments;
        EXPECT_EQ(report(r.out), "") << c.arguments;
        EXPECT_EQ(read("c.bin"), earlier) << c.arguments;
    }
    // An input that is also the output is left as it was.
    ProgramRun r = run("merge-book -in1 a.bin -in2 long_unsorted.bin -out long_unsorted.bin");
    EXPECT_NE(r.err, "");
    EXPECT_EQ(read("long_unsorted.bin"), book_bytes(long_unsorted));
    EXPECT_EQ(listing(), "a.bin\nb.bin\nc.bin\ncut.bin\nlong.bin\nlong_unsorted.bin\nshort.bin\n"
                         "unsorted.bin\n");
}

// Books of several blocks: the output is the whole merge, byte for byte.
TEST_F(MergeBook, LongBooksMergeWhole) {
    std::vector<Entry> first, second, expected;
    for (uint64_t k = 0; k < 30000; k++) {
        if (k % 3 != 2) first.push_back({k, 1, uint16_t(k), 0, 0});
        if (k % 3 != 0) second.push_back({k, 2, uint16_t(k), 1, 1});
        expected.push_back(k % 3 != 2 ? first.back() : second.back());
    }
    write_book("a.bin", first);
    write_book("b.bin", second);
    ProgramRun r = run("merge-book -in1 a.bin -in2 b.bin -out c.bin");
    EXPECT_EQ(report(r.out), "skipped 10000 entries.\ndone!\n");
    EXPECT_EQ(read("c.bin"), book_bytes(expected));
}

TEST_F(MergeBook, ErrorsAreFatalAndWriteNothing) {
    write_book("a.bin", BOOK_A);
    std::filesystem::create_directory(path("dir.bin"));
    struct Case {
        const char* arguments;
        const char* error;
    } cases[] = {
        {"merge-book -in1 a.bin -in2 none.bin -out c.bin",
         "book_open(): can't open file \"none.bin\": No such file or directory\n"},
        {"merge-book -in1 a.bin -in2 a.bin -out no/c.bin",
         "book_open(): can't open file \"no/c.bin\": No such file or directory\n"},
        {"merge-book -in1 dir.bin -in2 a.bin -out c.bin",
         "book_open(): can't open file \"dir.bin\": Is a directory\n"},
        {"merge-book -in1 a.bin -in2 a.bin -out dir.bin",
         "book_writer_finish(): can't rename onto \"dir.bin\": Is a directory\n"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, c.error) << c.arguments;
        EXPECT_EQ(report(r.out), "") << c.arguments;
    }
    EXPECT_EQ(listing(), "a.bin\ndir.bin\n");
}

// A write that fails (here the file size limit, with its signal ignored so the
// write returns an error) is fatal, removes the temporary file and leaves the
// earlier book untouched.
TEST_F(MergeBook, FailedWriteKeepsTheEarlierBook) {
    std::vector<Entry> big;
    for (uint64_t k = 0; k < 4096; k++) big.push_back({k, 796, 1, 0, 0});
    write_book("big.bin", big);
    write_book("c.bin", {BOOK_A[0]});
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ProgramRun r = run("merge-book -in1 big.bin -in2 big.bin -out c.bin", "ulimit -f 16 &&");
    signal(SIGXFSZ, previous);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "write_integer(): fputc(): File too large\n");
    EXPECT_EQ(report(r.out), "");
    EXPECT_EQ(read("c.bin"), book_bytes({BOOK_A[0]}));
    EXPECT_EQ(listing(), "big.bin\nc.bin\n");
}

} // namespace

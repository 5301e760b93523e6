// merge-book through the built program, on book files written byte by byte here.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Entry {
    uint64_t key;
    uint16_t move, weight, games, points;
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

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

class MergeBook : public testing::Test {
  protected:
    void SetUp() override {
        dir = std::string(testing::TempDir()) + "quendrix_merge_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << bytes;
    }

    std::string read(const std::string& name) { return slurp(dir + "/" + name); }

    // Runs the program in the test's folder; prefix is shell text put before it.
    ProgramRun run(const std::string& arguments, const std::string& prefix = "") {
        std::string command = "cd '" + dir + "' && " + prefix + " timeout 20 '" QUENDRIX_BIN "' " +
                              arguments + " </dev/null >stdout.txt 2>stderr.txt";
        int status = system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + "/stdout.txt"),
                slurp(dir + "/stderr.txt")};
    }

    // The folder's file names, one per line, sorted.
    std::string listing() {
        std::string command = "cd '" + dir + "' && ls | grep -v '^std' > ../listing_" +
                              testing::UnitTest::GetInstance()->current_test_info()->name();
        if (system(command.c_str()) != 0) return "";
        return slurp(dir + "/../listing_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::string dir;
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
    write("a.bin", book_bytes(BOOK_A));
    write("b.bin", book_bytes(BOOK_B));
    ProgramRun r = run("merge-book -in1 a.bin -in2 b.bin -out c.bin");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(report(r.out), "skipped 2 entries.\ndone!\n");
    std::vector<Entry> expected = {BOOK_B[0], BOOK_A[0], BOOK_B[1], BOOK_A[1],
                                   BOOK_A[2], BOOK_A[3], BOOK_B[4]};
    EXPECT_EQ(read("c.bin"), book_bytes(expected));
}

TEST_F(MergeBook, EmptyInputs) {
    write("a.bin", book_bytes(BOOK_A));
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
    write("one.bin", entry_bytes(BOOK_A[0]));
    write("a.bin", book_bytes(BOOK_A));
    ProgramRun r = run("merge-book -in1 one.bin -in2 one.bin -out c.bin");
    EXPECT_EQ(report(r.out), "skipped 1 entry.\ndone!\n");
    EXPECT_EQ(read("c.bin"), entry_bytes(BOOK_A[0]));
    r = run("merge-book -in1 a.bin -in2 a.bin -out c.bin");
    EXPECT_EQ(report(r.out), "skipped 4 entries.\ndone!\n");
    EXPECT_EQ(read("c.bin"), book_bytes(BOOK_A));
}

TEST_F(MergeBook, OutputMayBeAnInputAndDefaultsToOutBin) {
    write("a.bin", book_bytes(BOOK_A));
    write("b.bin", book_bytes(BOOK_B));
    ProgramRun r = run("merge-book -in2 b.bin -in1 a.bin");
    EXPECT_EQ(r.status, 0);
    std::string merged = read("out.bin");
    EXPECT_EQ(merged.size(), 7u * 16);
    r = run("merge-book -in1 a.bin -in2 b.bin -out a.bin");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("a.bin"), merged);
    EXPECT_EQ(listing(), "a.bin\nb.bin\nout.bin\n");
}

TEST_F(MergeBook, TrailingBytesOfAnInputAreIgnored) {
    write("a.bin", book_bytes({BOOK_A[0], BOOK_A[1]}) + "12345678");
    write("short.bin", std::string(15, '\x7F'));
    ProgramRun r = run("merge-book -in1 a.bin -in2 short.bin -out c.bin");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(report(r.out), "done!\n");
    EXPECT_EQ(read("c.bin"), book_bytes({BOOK_A[0], BOOK_A[1]}));
}

TEST_F(MergeBook, ErrorsAreFatalAndWriteNothing) {
    write("a.bin", book_bytes(BOOK_A));
    struct Case {
        const char* arguments;
        const char* error;
    } cases[] = {
        {"merge-book -in1 a.bin -in2 a.bin -bogus", "book_merge(): unknown option \"-bogus\"\n"},
        {"merge-book -in1 a.bin -in2", "book_merge(): missing argument\n"},
        {"merge-book -in2 a.bin -out c.bin", "book_merge(): missing option \"-in1\"\n"},
        {"merge-book -in1 a.bin -out c.bin", "book_merge(): missing option \"-in2\"\n"},
        {"merge-book -in1 a.bin -in2 none.bin -out c.bin",
         "book_open(): can't open file \"none.bin\": No such file or directory\n"},
        {"merge-book -in1 a.bin -in2 a.bin -out no/c.bin",
         "book_open(): can't open file \"no/c.bin\": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments;
        EXPECT_EQ(r.err, c.error) << c.arguments;
        EXPECT_EQ(report(r.out), "") << c.arguments;
    }
    EXPECT_EQ(listing(), "a.bin\n");
}

// A write that fails (here the file size limit, with its signal ignored so the
// write returns an error) is fatal, removes the temporary file and leaves the
// earlier book untouched.
TEST_F(MergeBook, FailedWriteKeepsTheEarlierBook) {
    std::vector<Entry> big;
    for (uint64_t k = 0; k < 4096; k++) big.push_back({k, 796, 1, 0, 0});
    write("big.bin", book_bytes(big));
    write("c.bin", entry_bytes(BOOK_A[0]));
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ProgramRun r = run("merge-book -in1 big.bin -in2 big.bin -out c.bin", "ulimit -f 16 &&");
    signal(SIGXFSZ, previous);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "write_integer(): fputc(): File too large\n");
    EXPECT_EQ(report(r.out), "");
    EXPECT_EQ(read("c.bin"), entry_bytes(BOOK_A[0]));
    EXPECT_EQ(listing(), "big.bin\nc.bin\n");
}

} // namespace

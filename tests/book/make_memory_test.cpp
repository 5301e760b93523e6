// make-book's memory stays bounded whatever the input: a game whose text
// runs on for a GiB (blank space after it, or one huge comment) is an error
// naming the game, or skipped with -skip-bad, and the run stays within a
// cap on its address space far below the size of that text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include <zlib.h>

#include "support/program_folder.h"

namespace {

// A piece of a generated file: its text, written times times over.
struct Piece {
    std::string text;
    long times;
};

// Writes the pieces one after the other as one gzip member, compressed on
// the fly (run-length matches: the long stretches shrink to almost nothing).
void write_gzip(const std::string& path, const std::vector<Piece>& pieces) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    z_stream stream = {};
    ASSERT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_RLE), Z_OK);
    std::vector<unsigned char> out(1 << 16);
    auto put = [&](const std::string& text, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = uInt(text.size());
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            fwrite(out.data(), 1, out.size() - stream.avail_out, file);
        } while (stream.avail_out == 0);
    };
    for (const Piece& piece : pieces) {
        // Repeated up to about a MiB at a time, so that the calls stay few.
        long per_block = std::max<long>(1, (1 << 20) / long(piece.text.size() + 1));
        std::string block;
        for (long i = 0; i < std::min(per_block, piece.times); i++) block += piece.text;
        long done = 0;
        for (; done + per_block <= piece.times; done += per_block) put(block, Z_NO_FLUSH);
        for (; done < piece.times; done++) put(piece.text, Z_NO_FLUSH);
    }
    put("", Z_FINISH);
    deflateEnd(&stream);
    fclose(file);
}

size_t line_count(const std::string& text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

class MakeBookMemory : public ProgramFolderTest {};

// The address space a run may take: far below the GiB of text it reads, well
// above what the threads' stacks and allocator arenas reserve. The
// sanitizers reserve terabytes of shadow memory up front and run uncapped.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const char* const MEMORY_CAP = "";
#else
const char* const MEMORY_CAP = "ulimit -v 786432 &&";
#endif

TEST_F(MakeBookMemory, GameTextBeyondTheLimitIsAnErrorOrSkipped) {
    const std::string before = "[Result \"1-0\"]\n1. e4 e5 2. Nf3 Nc6 1-0\n\n"
                               "[Result \"0-1\"]\n1. e4 c5 0-1\n\n"
                               "[Result \"1/2-1/2\"]\n1. d4 d5 1/2-1/2\n\n";
    // Game 7, after the long one, plays an illegal move: its line tells that
    // the lines of the long text are counted while it is passed over.
    const std::string after = "[Result \"1-0\"]\n1. c4 e5 1-0\n\n"
                              "[Result \"0-1\"]\n1. e4 e5 2. Nf3 Nf6 0-1\n\n"
                              "[Result \"1-0\"]\n1. e4 e5 2. Ke3 1-0\n";
    test_write_file(path("reference.pgn"), before + after);
    ProgramRun reference =
        run("make-book -threads 1 -min-game 1 -skip-bad -pgn reference.pgn -bin ref.bin");
    ASSERT_EQ(reference.status, 0) << reference.err;
    size_t bad_line_in_after = line_count(after.substr(0, after.find("2. Ke3")));

    const long GIB_LINES = (1L << 30) / 64;
    struct Case {
        const char* what;
        std::vector<Piece> pieces; // the long game's text, after before and before after
    } cases[] = {
        {"a GiB of blank lines after a game",
         {{"[Result \"1-0\"]\n1. Nf3 d5 1-0\n", 1}, {std::string(63, ' ') + "\n", GIB_LINES}}},
        {"a GiB of comment inside a game",
         {{"[Result \"1-0\"]\n1. Nf3 {", 1},
          {std::string(64, 'x'), GIB_LINES},
          {"} d5 1-0\n\n", 1}}},
    };
    std::string line = std::to_string(line_count(before) + 1);
    for (const Case& c : cases) {
        std::vector<Piece> pieces = {{before, 1}};
        pieces.insert(pieces.end(), c.pieces.begin(), c.pieces.end());
        pieces.push_back({after, 1});
        write_gzip(path("long.pgn.gz"), pieces);
        std::string error = "book_insert(): game text longer than 8 MB from line " + line +
                            " in game 4 of \"long.pgn.gz\"";
        size_t lines = line_count(before) + bad_line_in_after + 1;
        for (const Piece& piece : c.pieces) lines += line_count(piece.text) * size_t(piece.times);
        std::string illegal = "book_insert(): illegal move \"Ke3\" at line " +
                              std::to_string(lines) + ", column 12 in game 7 of \"long.pgn.gz\"";
        for (const char* threads : {"-threads 1", "-threads 3", "-threads 2 -memory 1"}) {
            std::string options = std::string("make-book -min-game 1 -pgn long.pgn.gz ") + threads;
            write("book.bin", "earlier book");
            ProgramRun r = run(options, MEMORY_CAP, 120);
            EXPECT_EQ(r.status, 1) << c.what << ", " << threads;
            EXPECT_EQ(r.err, error + "\n") << c.what << ", " << threads;
            EXPECT_EQ(read("book.bin"), "earlier book") << c.what << ", " << threads;

            r = run(options + " -skip-bad", MEMORY_CAP, 120);
            EXPECT_EQ(r.status, 0) << c.what << ", " << threads << ": " << r.err;
            EXPECT_EQ(r.err, error + ": game skipped\n" + illegal + ": game skipped\n")
                << c.what << ", " << threads;
            EXPECT_NE(r.out.find("7 games.\n2 bad games skipped.\n"), std::string::npos) << r.out;
            EXPECT_TRUE(read("book.bin") == read("ref.bin")) << c.what << ", " << threads;
        }
    }
}

TEST_F(MakeBookMemory, APositionPlayedAMillionTimesCountsAsInMemory) {
    // Over a million games of one move from the start: within a memory
    // limit the start's range is counted a window of its pairs after the
    // other (below the limit it is also split again, its pairs all going to
    // one sub-range), and each halving at 16384 games must fall where it
    // falls in memory, its points too.
    const std::string cycle = "[Result \"1-0\"] e4 1-0\n[Result \"0-1\"] d4 0-1\n"
                              "[Result \"0-1\"] e4 0-1\n[Result \"1/2-1/2\"] e4 1/2-1/2\n"
                              "[Result \"1-0\"] d4 1-0\n[Result \"1-0\"] e4 1-0\n"
                              "[Result \"1-0\"] c4 1-0\n";
    write_gzip(path("many.pgn.gz"), {{cycle, 160000}});
    ProgramRun reference = run("make-book -threads 2 -min-game 1 -pgn many.pgn.gz -bin ref.bin");
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_NE(reference.out.find("\n1120000 games.\n"), std::string::npos) << reference.out;
    std::string expected = read("ref.bin");
    ASSERT_EQ(expected.size(), 3u * 16);
    for (const char* options :
         {"-threads 4 -memory 1000", "-threads 1 -memory 1000", "-threads 3 -memory 1"}) {
        ProgramRun r =
            run(std::string("make-book -min-game 1 -pgn many.pgn.gz ") + options, "", 120);
        ASSERT_EQ(r.status, 0) << options << ": " << r.err;
        EXPECT_TRUE(read("book.bin") == expected) << options;
    }
}

} // namespace

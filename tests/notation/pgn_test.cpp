// The PGN reader on real files: what a game file gives (tags, moves and their
// positions) and the fatal error, with its line and column, of each bad input;
// the quick paths against the token layer alone; reading on after a kept error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "notation/pgn.h"
#include "notation/pgn_compress.h"
#include "support/program_folder.h"

namespace {

// A new file of the test's own for each call.
std::string temp_file(const std::string& text) {
    static int count = 0;
    std::string path = std::string(testing::TempDir()) + "quendrix_pgn_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                       std::to_string(getpid()) + "_" + std::to_string(++count) + ".pgn";
    test_write_file(path, text);
    return path;
}

// Every game of the open reader as "[result|fen] move@line:column ...;",
// each move read into room bytes. With a limit, only the first moves of each
// game are read, and the next game is read from there.
std::string transcript_of_reader(PgnReader* reader, int room = 256, int limit = -1) {
    std::string out;
    while (pgn_next_game(reader)) {
        out += std::string("[") + reader->result_tag;
        if (reader->fen_tag[0] != '\0') out += std::string("|") + reader->fen_tag;
        out += "]";
        char move[256];
        for (int read = 0; read != limit && pgn_next_move(reader, move, room); read++) {
            out.append(" ").append(move).append("@");
            out += std::to_string(reader->last_move_line) + ":" +
                   std::to_string(reader->last_move_column);
        }
        out += ";";
    }
    return out;
}

std::string transcript_of_path(const std::string& path) {
    auto reader = std::make_unique<PgnReader>();
    pgn_open(reader.get(), path.c_str());
    std::string out = transcript_of_reader(reader.get());
    pgn_close(reader.get());
    return out;
}

std::string transcript(const std::string& text) {
    std::string path = temp_file(text);
    std::string out = transcript_of_path(path);
    std::remove(path.c_str());
    return out;
}

struct ReadCase {
    const char* what;
    std::string text;
    std::string expected;
};

TEST(PgnReader, ReadsGamesMovesAndPositions) {
    const std::string long_symbol(255, 'a');
    const ReadCase cases[] = {
        {"plain move text", "1.e4 e5 2.Nf3 *", "[*] e4@1:2 e5@1:5 Nf3@1:10;"},
        {"black move number with three dots", "1. e4 1... e5 *", "[*] e4@1:3 e5@1:11;"},
        {"nested variations skipped whole", "1. e4 (1. d4 d5 (1... Nf6) 2. c4) 1... e5 1-0",
         "[*] e4@1:3 e5@1:39;"},
        {"glyphs and both comment kinds", "1. e4!? $1 {brace} ; line\n1... e5?? $14 *",
         "[*] e4@1:3 e5@2:5;"},
        {"every glyph form", "e4 ! ? !! ?? !? ?! $0 $255 *", "[*] e4@1:0;"},
        {"escape line in column 0", "%escape 1. d4\n1. e4 *", "[*] e4@2:3;"},
        {"comment after every move, one over a tab and a newline",
         "1. e4 { [%eval 0.17] [%clk 0:02:59] } 1... e5 {a\tb\n\tc} 2. Nf3 *",
         "[*] e4@1:3 e5@1:43 Nf3@2:14;"},
        {"tabs move to the next multiple of 8", "\t1.\te4 ab\tc3 *",
         "[*] e4@1:16 ab@1:19 c3@1:24;"},
        {"CR LF line ends", "[Result \"0-1\"]\r\n\r\n1. e4 e5\r\n2. d4 0-1\r\n",
         "[0-1] e4@3:3 e5@3:6 d4@4:3;"},
        {"tag values kept, other tags ignored",
         "[Event \"x\"][Result \"1-0\"][FEN \"8/8 w\"] e4 1-0", "[1-0|8/8 w] e4@1:39;"},
        {"backslash rule in strings", "[FEN \"a\\\"b\\\\c\\d\"] *", "[*|a\"b\\c\\d];"},
        {"second game without tags is unfinished", "[Result \"1-0\"] e4 1-0\nd4 *",
         "[1-0] e4@1:15;[*] d4@2:0;"},
        {"empty file", "", ""},
        {"only blanks and comments", "  {c} ; d\n% e\n", ""},
        {"result at the very end of the file", "1. e4 1/2-1/2", "[*] e4@1:3;"},
        {"line comment at the end without newline", "1. e4 * ; the end", "[*] e4@1:3;"},
        {"escape line at the end without newline", "1. e4 *\n%the end", "[*] e4@1:3;"},
        {"symbol characters kept in the move", "e8=Q+ O-O-O# Nbd7:x/y_z *",
         "[*] e8=Q+@1:0 O-O-O#@1:6 Nbd7:x/y_z@1:13;"},
        {"castling with zeros is a move, not a result", "0-0 1-0", "[*] 0-0@1:0;"},
        {"255-character symbol fits", long_symbol + " *", "[*] " + long_symbol + "@1:0;"},
        {"byte order mark skipped",
         "\xEF\xBB\xBF"
         "1. e4 *",
         "[*] e4@1:3;"},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(transcript(c.text), c.expected) << c.what;
    }
}

TEST(PgnReader, ReadsTheFixtureFile) {
    std::string path = QUENDRIX_SOURCE_DIR "/tests/notation/data/games.pgn";
    EXPECT_EQ(transcript_of_path(path),
              "[1-0] e4@12:3 e5@12:30 Nf3@12:36 Nc6@12:40 Bb5@12:47 a6@12:51 Ba4@13:25 "
              "Nf6@13:32 O-O@13:39 Be7@13:45 Re1@14:3 b5@14:7 Bb3@14:13 d6@14:17 c3@14:23 "
              "O-O@14:26;"
              "[1/2-1/2|8/8/8/8/8/8/4K3/4k3 w - - 0 1] Kd3@21:3 Kd1@21:7;"
              "[*] d4@23:3 d5@23:6 c4@23:12 dxc4@23:15;");
}

struct ErrorCase {
    const char* what;
    std::string text;
    const char* message; // a regular expression over standard error
};

TEST(PgnReaderDeathTest, EveryErrorNamesItsPlace) {
    const ErrorCase cases[] = {
        {"brace comment open at the end", "1. e4 {open",
         "pgn_skip_blanks\\(\\): EOF in comment at line 1, column 11"},
        {"symbol of 256 characters", std::string(256, 'a') + " *",
         "pgn_read_token\\(\\): symbol too long at line 1, column 255"},
        {"string open at the end", "[Event \"abc",
         "pgn_read_token\\(\\): EOF in string at line 1, column 11"},
        {"string open after a backslash", "[Event \"abc\\",
         "pgn_read_token\\(\\): EOF in string at line 1, column 12"},
        {"string of 256 characters", "[Event \"" + std::string(256, 'x') + "\"]",
         "pgn_read_token\\(\\): string too long at line 1, column 263"},
        {"glyph of four digits", "1. e4 $1234 *",
         "pgn_read_token\\(\\): NAG too long at line 1, column 10"},
        {"dollar without digits", "1. e4 $ *",
         "pgn_read_token\\(\\): malformed NAG at line 1, column 7"},
        {"character that starts no token", "1. e4\n  @ *",
         "pgn_token_read\\(\\): lexical error at line 2, column 2"},
        {"percent sign outside column 0", "1. e4 % *",
         "pgn_token_read\\(\\): lexical error at line 1, column 6"},
        {"tag name made of digits", "[1 \"x\"]",
         "pgn_next_game\\(\\): malformed tag at line 1, column 1"},
        {"tag value not a string", "[Event x]",
         "pgn_next_game\\(\\): malformed tag at line 1, column 7"},
        {"tag without its bracket", "[Event \"x\" *",
         "pgn_next_game\\(\\): malformed tag at line 1, column 11"},
        {"closing parenthesis alone", "1. e4 ) *",
         "pgn_next_move\\(\\): malformed variation at line 1, column 6"},
        {"result inside a variation", "1. e4 (1. d4 *",
         "pgn_next_move\\(\\): malformed variation at line 1, column 13"},
        {"game without result before the next tags", "1. e4 e5\n[Event \"next\"]",
         "pgn_next_move\\(\\): malformed move at line 2, column 0"},
        {"game without result at the end", "1. e4 e5",
         "pgn_next_move\\(\\): malformed move at line 1, column 8"},
        {"string in the move text", "1. e4 \"x\" *",
         "pgn_next_move\\(\\): malformed move at line 1, column 6"},
        {"glyph before any move", "1. $1 e4 *",
         "pgn_next_move\\(\\): malformed move at line 1, column 3"},
        {"lone dot", "1. e4 . *", "pgn_next_move\\(\\): malformed move at line 1, column 6"},
        {"angle bracket", "1. e4 < *", "pgn_next_move\\(\\): malformed move at line 1, column 6"},
    };
    for (const ErrorCase& c : cases) {
        std::string path = temp_file(c.text);
        EXPECT_EXIT(transcript_of_path(path), testing::ExitedWithCode(1),
                    std::string(c.message) + " in game 1 of \"" + path + "\"\n")
            << c.what;
        std::remove(path.c_str());
    }
    // Games are counted from 1 in each file, the one being read included.
    std::string path = temp_file("1. e4 *\n[Result \"1-0\"]\n1. d4 1-0\n[Event \"x\" 1. c4 *");
    EXPECT_EXIT(transcript_of_path(path), testing::ExitedWithCode(1),
                "pgn_next_game\\(\\): malformed tag at line 4, column 11 in game 3 of \"" + path +
                    "\"\n");
    std::remove(path.c_str());
}

TEST(PgnReaderDeathTest, MoveLongerThanTheCallersBuffer) {
    std::string path = temp_file("\n  Nbd7 *");
    auto reader = std::make_unique<PgnReader>();
    pgn_open(reader.get(), path.c_str());
    ASSERT_TRUE(pgn_next_game(reader.get()));
    char move[4];
    EXPECT_EXIT(pgn_next_move(reader.get(), move, sizeof move), testing::ExitedWithCode(1),
                "pgn_next_move\\(\\): move too long at line 2, column 2 in game 1 of \"" + path +
                    "\"\n");
    pgn_close(reader.get());
    std::remove(path.c_str());
}

TEST(PgnReaderDeathTest, FilesThatCannotBeRead) {
    auto reader = std::make_unique<PgnReader>();
    EXPECT_EXIT(
        pgn_open(reader.get(), "no/such/file.pgn"), testing::ExitedWithCode(1),
        "pgn_open\\(\\): can't open file \"no/such/file.pgn\": No such file or directory\n");
    // A folder opens for reading but every read of it fails.
    std::string folder = temp_file("") + ".d";
    std::filesystem::create_directory(folder);
    EXPECT_EXIT(transcript_of_path(folder), testing::ExitedWithCode(1),
                "pgn_char_read\\(\\): fgetc\\(\\): Is a directory in game 1 of \"" + folder +
                    "\"\n");
    std::filesystem::remove(folder);
    std::remove(folder.substr(0, folder.size() - 2).c_str());
}

TEST(PgnReader, ReadsAcrossBufferBoundaries) {
    // Games long enough to span several of the reader's blocks, so that tokens,
    // comments and positions are cut at every kind of place.
    std::string text, expected;
    int line = 1;
    for (int game = 0; game < 6000; game++) {
        text += "[Result \"1-0\"]\n{comment " + std::to_string(game) + "}\n1. e4 e5 2. Nf3 1-0\n";
        line += 2;
        expected += "[1-0] e4@" + std::to_string(line) + ":3 e5@" + std::to_string(line) +
                    ":6 Nf3@" + std::to_string(line) + ":12;";
        line++;
    }
    ASSERT_GT(text.size(), size_t(3 * PGN_BUFFER_SIZE));
    EXPECT_EQ(transcript(text), expected);
    // A symbol cut by the end of the first block at each of its places.
    for (int shift = 0; shift <= 6; shift++) {
        int column = PGN_BUFFER_SIZE - shift;
        std::string cut = std::string(size_t(column), ' ') + "Nbd7+ e4 *";
        EXPECT_EQ(transcript(cut), "[*] Nbd7+@1:" + std::to_string(column) +
                                       " e4@1:" + std::to_string(column + 6) + ";")
            << shift;
    }
}

// Every game of the bytes, read in memory as one block, in transcript's form.
std::string transcript_of_bytes(const std::string& text) {
    auto reader = std::make_unique<PgnReader>();
    pgn_open_bytes(reader.get(), reinterpret_cast<const unsigned char*>(text.data()),
                   int(text.size()), 1, "bytes", nullptr);
    std::string out = transcript_of_reader(reader.get());
    EXPECT_FALSE(reader->failed) << reader->error;
    return out;
}

TEST(PgnReader, EveryCutByTheBlockEndReadsAsOneBlock) {
    // Blanks, tabs, comments, strings with escapes and NAGs, then a plain
    // game as most files have them, each cut by the end of the file's first
    // block at every place: the moves and their positions are those of the
    // same text read as one block.
    const std::string game = "[FEN \"ab\\\"c\td\"]\t[Result \"0-1\"] {one}  e4 {t\two}\tNf3 $12 "
                             "{x}\n{two\nlines} 2.\t..c5 !? Nc6 ; rest\n%x\n3...d4 0-1\n\n"
                             "[Event \"Club\"]\n[Result \"1-0\"]\n\n1. e4 {[%clk 0:00:38]} e5 "
                             "{ [%eval 0.17] [%clk 0:02:59] } 2. Nf3 { longer than a block,\tthen "
                             "a tab\nand a newline } Nc6\n3.Bb5 a6 1-0\n";
    for (int shift = 1; shift <= int(game.size()) + 1; shift++) {
        std::string text = std::string(size_t(PGN_BUFFER_SIZE - shift), ' ') + game;
        std::string expected = transcript_of_bytes(text);
        ASSERT_NE(expected.find("d4@"), std::string::npos) << expected;
        ASSERT_NE(expected.find("[1-0] e4@"), std::string::npos) << expected;
        ASSERT_NE(expected.find("a6@"), std::string::npos) << expected;
        EXPECT_EQ(transcript(text), expected) << shift;
    }
}

TEST(PgnReader, ReadsGzipAndZstdFilesAsTheirText) {
    // Long enough to need several blocks of both the file and its content.
    std::string text;
    for (int game = 0; game < 20000; game++) {
        text += "[Result \"1-0\"]\n{game " + std::to_string(game) + "}\n1. e4 e5 2. Nf3 1-0\n\n";
    }
    ASSERT_GT(text.size(), size_t(4 * PGN_BUFFER_SIZE));
    std::string plain = transcript(text);
    EXPECT_EQ(transcript(gzip_bytes(text)), plain);
    EXPECT_EQ(transcript(zstd_bytes(text)), plain);
    // Concatenated members and frames are one text.
    std::string half = text.substr(0, text.size() / 2), rest = text.substr(text.size() / 2);
    EXPECT_EQ(transcript(gzip_bytes(half) + gzip_bytes(rest)), plain);
    EXPECT_EQ(transcript(zstd_bytes(half) + zstd_bytes(rest)), plain);
}

TEST(PgnReaderDeathTest, DamagedCompressedFiles) {
    std::string text;
    for (int game = 0; game < 3000; game++) text += "[Result \"1-0\"]\n1. e4 e5 2. Nf3 1-0\n\n";
    std::string gz = gzip_bytes(text), zst = zstd_bytes(text);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"gzip cut short", gz.substr(0, gz.size() / 2),
         "pgn_char_read\\(\\): damaged gzip data: unexpected end of file in game [0-9]+ of"},
        {"gzip with bad bytes", gz.substr(0, 20) + std::string(200, 'x') + gz.substr(220),
         "pgn_char_read\\(\\): damaged gzip data: .* in game 1 of"},
        {"zstd cut short", zst.substr(0, zst.size() / 2),
         "pgn_char_read\\(\\): damaged zstd data: unexpected end of file in game [0-9]+ of"},
        {"zstd with bad bytes", zst.substr(0, 4) + std::string(40, '\xff'),
         "pgn_char_read\\(\\): damaged zstd data: .* in game 1 of"},
    };
    for (const Case& c : cases) {
        std::string path = temp_file(c.bytes);
        EXPECT_EXIT(transcript_of_path(path), testing::ExitedWithCode(1), c.message) << c.what;
        std::remove(path.c_str());
    }
}

// Every game of the bytes, read in memory by a reader that keeps its errors,
// in transcript's form, each kept error as "!message in game N;". With resume
// the reading goes on at the next game after each error.
std::string kept_transcript(const std::string& text, bool quick, bool resume,
                            const char* end_error = nullptr, int room = 256, int limit = -1) {
    auto reader = std::make_unique<PgnReader>();
    pgn_open_bytes(reader.get(), reinterpret_cast<const unsigned char*>(text.data()),
                   int(text.size()), 1, "bytes", end_error);
    reader->quick = quick;
    std::string out;
    while (true) {
        out += transcript_of_reader(reader.get(), room, limit);
        if (!reader->failed) return out;
        out += std::string("!") + reader->error + " in game " + std::to_string(reader->error_game) +
               ";";
        if (!resume || !pgn_resume(reader.get())) return out;
    }
}

// Texts made of the pieces of real game files and of broken ones, in random
// order, so that every quick path meets every neighbour, the end of the data
// and errors.
std::vector<std::string> mixed_texts(int count) {
    const std::string pieces[] = {
        "[Event \"Club\"]\n",
        "[Result \"1-0\"]",
        "[FEN \"a\\\"b\"]",
        "[Site \"t\tab\"]",
        "[White \"\"X Y\"\"]",
        "[Black \"open",
        "1.",
        "12.",
        "1...",
        "..",
        ".",
        " ",
        "  ",
        "\t",
        "\n",
        "\r\n",
        "\n\n",
        "e4",
        "Nf3",
        "exd8=Q+",
        "O-O-O#",
        "0-0",
        "a1b2c3d4e5",
        "Qa1b2c3d4e5f6g7h8",
        "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 ",
        "12... Qxd8+ { [%clk 0:01:02] } 13. Kxd8 $1 ",
        "{c}",
        "{two\nlines}",
        "{t\tab}",
        "{a\x0b\x08 longer than one block of sixteen bytes}",
        "{ [%eval 0.17] [%clk 0:02:59] }",
        "{ longer than a block,\tthen a tab\nand a newline }",
        "{open",
        "; rest\n",
        "\n%esc\n",
        "%",
        "$12",
        "$",
        "$1234",
        "!?",
        "??",
        "!",
        "(",
        ")",
        "1-0",
        "0-1",
        "1/2-1/2",
        "*",
        "\"str\"",
        "@",
        "[",
        "]",
        "<",
        ">",
        "\\",
        "\xEF\xBB\xBF",
        "\xff",
        std::string(260, 'a'),
        // Tags and move numbers at the edges of the usual shapes.
        "\n[" + std::string(31, 'N') + " \"v\"]",
        "\n[" + std::string(32, 'N') + " \"v\"]",
        "\n[Date \"" + std::string(253, 'x') + "\"]",
        "\n[Date \"" + std::string(254, 'x') + "\"]",
        "\n[9Name \"v\"]",
        "\n[12 \"v\"]",
        "\n[Name \"v\\]",
        "\n[Name \"v\t]",
        "\n[Name  \"v\"]",
        "\n[Name \"v\" ]",
        "\n[Name \"v\"]\r\n",
        "12345678. e4 ",
        "123456789. e4 ",
        "1.. e4 ",
        "1..x e4 ",
        "1... 0-0 ",
        "Nf3+{c}\n",
        "e4 {a\x0b\x08 comment longer than two blocks of sixteen bytes} e5 ",
        "e4 {a comment over two lines,\nlonger than two blocks of sixteen bytes}\ne5 ",
        "e4 {a comment with a\ttab, longer than two blocks of sixteen bytes} e5 ",
        "1. e4 { [%eval 0.17] [%clk 0:02:59] } 1... e5 { [%eval 0.19] [%clk 0:02:58] } 2. Nf3 ",
        "e4\n{[%clk 0:01:39]} e5 {[%clk 0:01:38]}\nNf3 ",
        "exd6e.p. ",
        "Qa1b2c3d4e5f6g ",
    };
    const int piece_nb = int(sizeof pieces / sizeof pieces[0]);
    std::vector<std::string> texts;
    uint64_t seed = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < count; i++) {
        std::string text;
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        int length = int(seed >> 58);
        for (int j = 0; j < length; j++) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            text += pieces[(seed >> 33) % uint64_t(piece_nb)];
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(PgnReader, QuickPathsLeaveTheReaderWhereTheTokenLayerWould) {
    // Games, moves with their places, tags and errors with theirs are the
    // same read with the quick paths or through the token layer alone, both
    // to the first error and resumed after every error; also with a room
    // that some moves do not fit, and when each game is left after its
    // first moves, while the quick paths still hold moves read ahead.
    std::vector<std::string> texts = mixed_texts(20000);
    std::string fixture = test_read_file(QUENDRIX_SOURCE_DIR "/tests/notation/data/games.pgn");
    texts.push_back(fixture);
    const struct {
        int room;
        int limit;
    } readings[] = {{256, -1}, {12, -1}, {256, 3}};
    // Each text also with blank lines after it, so that the quick paths that
    // need a few hundred bytes ahead of them are taken within it too.
    const std::string blank_lines(300, '\n');
    for (const std::string& mixed : texts) {
        for (const std::string& text : {mixed, mixed + blank_lines}) {
            for (bool resume : {false, true}) {
                for (const auto& r : readings) {
                    ASSERT_EQ(kept_transcript(text, true, resume, nullptr, r.room, r.limit),
                              kept_transcript(text, false, resume, nullptr, r.room, r.limit))
                        << (resume ? "resumed: " : "") << "room " << r.room << ", limit " << r.limit
                        << ": " << text;
                }
            }
        }
    }
    // On a file, whose blocks end inside every kind of step.
    std::string text;
    for (int i = 0; i < 400; i++) text += fixture;
    std::string path = temp_file(text);
    auto reader = std::make_unique<PgnReader>();
    pgn_open(reader.get(), path.c_str());
    reader->quick = false;
    std::string by_tokens = transcript_of_reader(reader.get());
    pgn_close(reader.get());
    ASSERT_GT(text.size(), size_t(3 * PGN_BUFFER_SIZE));
    EXPECT_EQ(transcript_of_path(path), by_tokens);
    std::remove(path.c_str());
}

TEST(PgnReader, ResumesAtTheNextGamesTags) {
    const std::string next = "\n[Event \"next\"]\n[Result \"0-1\"]\n\n1. d4 d5 0-1\n";
    const std::string at = "[0-1] d4@"; // the next game's first move, after its line number
    const ReadCase cases[] = {
        {"tag with quotes inside its value: the whole tag section is passed over",
         "[Event \"a\"]\n[White \"\"Socrates Expert\"\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n" + next,
         "!pgn_next_game(): malformed tag at line 2, column 9 in game 1;" + at + "10:3 d5@10:6;"},
        {"string running on into the next tag",
         "[White \"abc]\n[Black \"x\"]\n\n1. e4 e5 *\n" + next,
         "!pgn_next_game(): malformed tag at line 2, column 8 in game 1;" + at + "9:3 d5@9:6;"},
        {"stray character in the move text: the moves before it are kept",
         "1. e4 e5 2. @ Nf3 3. Bb5\n4. Ba4 *\n" + next,
         "[*] e4@1:3 e5@1:6;!pgn_token_read(): lexical error at line 1, column 12 in game 1;" + at +
             "7:3 d5@7:6;"},
        {"game without its result: the next game begins at its first tag", "1. e4 e5" + next,
         "[*] e4@1:3 e5@1:6;!pgn_next_move(): malformed move at line 2, column 0 in game 1;" + at +
             "5:3 d5@5:6;"},
        {"games without tags after a bad one are passed over with it",
         "[A \"x\" y]\n1. e4 *\n\n1. d4 *" + next,
         "!pgn_next_game(): malformed tag at line 1, column 7 in game 1;" + at + "8:3 d5@8:6;"},
        {"tag line without its bracket: the next tag begins a game",
         "[White \"x\" junk\n[Result \"1/2-1/2\"]\n1. c4 *\n",
         "!pgn_next_game(): malformed tag at line 1, column 11 in game 1;[1/2-1/2] c4@3:3;"},
        {"brace comment open to the end: nothing more to read", "1. e4 {open" + next,
         "[*] e4@1:3;!pgn_skip_blanks(): EOF in comment at line 6, column "
         "0 in game 1;"},
        {"error in the last game", "1. e4 *\n1. d4 $ *\n",
         "[*] e4@1:3;[*] d4@2:3;!pgn_read_token(): malformed NAG at line 2, column 7 in game 2;"},
        {"two bad games in a row are counted apart",
         "[A \"x\" y]\n1. e4 *\n\n[Result \"1-0\"]\n1. d4 )" + next,
         "!pgn_next_game(): malformed tag at line 1, column 7 in game 1;[1-0] d4@5:3;"
         "!pgn_next_move(): malformed variation at line 5, column 6 in game 2;" +
             at + "9:3 d5@9:6;"},
        {"symbol too long", std::string(300, 'a') + "\n[Result \"1-0\"] e4 1-0",
         "!pgn_read_token(): symbol too long at line 1, column 255 in game 1;[1-0] e4@2:15;"},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(kept_transcript(c.text, true, true), c.expected) << c.what;
    }
    // A read error is not a syntax error: there is nothing to read on from.
    auto reader = std::make_unique<PgnReader>();
    const std::string text = "1. e4 *\n";
    pgn_open_bytes(reader.get(), reinterpret_cast<const unsigned char*>(text.data()),
                   int(text.size()), 1, "bytes", "damaged gzip data: bad");
    EXPECT_EQ(transcript_of_reader(reader.get()), "[*] e4@1:3;");
    EXPECT_TRUE(reader->failed);
    EXPECT_FALSE(pgn_resume(reader.get()));
    EXPECT_TRUE(reader->failed);
    EXPECT_STREQ(reader->error, "pgn_char_read(): damaged gzip data: bad");
}

// The bytes gzip itself writes for the text.
std::string gzip_tool_bytes(const std::string& text) {
    std::string path = temp_file(text);
    std::string command = "gzip -c -n '" + path + "' >'" + path + ".gz'";
    EXPECT_EQ(system(command.c_str()), 0);
    std::string bytes = test_read_file(path + ".gz");
    std::remove(path.c_str());
    std::remove((path + ".gz").c_str());
    return bytes;
}

TEST(PgnReaderDeathTest, GzipFilesAreReadAsGzipReadsThem) {
    // What follows a member: gzip -t accepts zero padding (also longer than a
    // block of the file) and further members, and refuses anything else. The
    // reader accepts the same files, reading the whole text, and refuses the
    // others as damaged.
    std::string text, rest;
    for (int game = 0; game < 3000; game++) text += "[Result \"1-0\"]\n1. e4 e5 2. Nf3 1-0\n\n";
    for (int game = 0; game < 10; game++) rest += "[Result \"0-1\"]\n1. d4 d5 0-1\n\n";
    const std::string gz = gzip_tool_bytes(text), gz_rest = gzip_tool_bytes(rest);
    const std::string zeros(1000, '\0'), long_zeros(3 * INPUT_RAW_SIZE, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected; // the text read, or a message over standard error
    } cases[] = {
        {"zero padding", gz + zeros, text},
        {"zero padding over several blocks", gz + long_zeros, text},
        {"one zero byte", gz + std::string(1, '\0'), text},
        {"two members", gz + gz_rest, text + rest},
        {"two members then zero padding", gz + gz_rest + zeros, text + rest},
        {"member after zero padding", gz + zeros + gz_rest,
         "damaged gzip data: incorrect header check"},
        {"trailing garbage", gz + "garbage", "damaged gzip data: incorrect header check"},
        {"garbage after zero padding", gz + zeros + "x",
         "damaged gzip data: incorrect header check"},
        {"garbage after long zero padding", gz + long_zeros + "x",
         "damaged gzip data: incorrect header check"},
        {"a member's first bytes alone", gz + "\x1f\x8b",
         "damaged gzip data: unexpected end of file"},
    };
    for (const Case& c : cases) {
        std::string path = temp_file(c.bytes);
        bool gzip_accepts = system(("gzip -t '" + path + "' 2>/dev/null").c_str()) == 0;
        bool read_whole = c.expected == text || c.expected == text + rest;
        EXPECT_EQ(gzip_accepts, read_whole) << c.what;
        if (read_whole) {
            // Errors kept, so that a refusal shows as a failed expectation.
            auto reader = std::make_unique<PgnReader>();
            pgn_open(reader.get(), path.c_str());
            reader->keep_errors = true;
            std::string read = transcript_of_reader(reader.get());
            pgn_close(reader.get());
            EXPECT_EQ(read + reader->error, transcript(c.expected)) << c.what;
        } else {
            EXPECT_EXIT(transcript_of_path(path), testing::ExitedWithCode(1),
                        "pgn_char_read\\(\\): " + c.expected + " in game [0-9]+ of")
                << c.what;
        }
        std::remove(path.c_str());
    }
}

} // namespace

// The PGN reader on real files: what a game file gives (tags, moves and their
// positions) and the fatal error, with its line and column, of each bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "notation/pgn.h"
#include "notation/pgn_compress.h"
#include "support/program_folder.h"

namespace {

std::string temp_file(const std::string& text) {
    std::string path = std::string(testing::TempDir()) + "quendrix_pgn_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                       std::to_string(getpid()) + ".pgn";
    test_write_file(path, text);
    return path;
}

// Every game of the open reader as "[result|fen] move@line:column ...;".
std::string transcript_of_reader(PgnReader* reader) {
    std::string out;
    while (pgn_next_game(reader)) {
        out += std::string("[") + reader->result_tag;
        if (reader->fen_tag[0] != '\0') out += std::string("|") + reader->fen_tag;
        out += "]";
        char move[256];
        while (pgn_next_move(reader, move, sizeof move)) {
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
                             "2. Nf3 Nc6\n3.Bb5 a6 1-0\n";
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

} // namespace

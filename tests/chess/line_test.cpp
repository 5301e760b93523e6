// Lines of moves: reading coordinate text and writing SAN.
#include <cstring>

#include "chess/chess_test_setup.h"
#include "chess/line.h"
#include "notation/san.h"

namespace {

// Exercises move lines, arrays of Move ended by NoMove, from coordinate text through to SAN and
// copying. Capacity counts the closing NoMove, so room for 3 holds two moves. Running out of room
// makes the parser return false, yet the moves that fit stay in a properly ended line; an illegal
// word merely ends the line and still returns true.
TEST(Line, ParseCoordinateText) {
    Board start = board_of(FEN_START);
    const struct {
        const char* text;
        int capacity;
        bool ok;
        int moves;
    } cases[] = {
        {"e2e4 e7e5 g1f3", 256, true, 3},
        {"e2e4 e2e4 g1f3", 256, true, 1}, // stops at the first illegal word
        {"   e2e4   e7e5   ", 256, true, 2},
        {"", 256, true, 0},
        {"e2e4 e7e5", 3, true, 2},
        {"e2e4 e7e5 g1f3", 3, false, 2},
        {"e2e4 e7e5 g1f3", 1, false, 0},
    };
    for (const auto& c : cases) {
        Move line[257];
        // The filler differs from NoMove, so a missing terminator or a write beyond the capacity
        // shows up; the 257th slot keeps line[c.capacity] inside the array at 256.
        for (Move& m : line) m = 0xFFFF;
        EXPECT_EQ(line_parse_can(line, &start, c.text, c.capacity), c.ok) << c.text;
        int n = 0;
        while (n < c.capacity && line[n] != NoMove) n++;
        EXPECT_EQ(n, c.moves) << c.text;
        EXPECT_EQ(line[c.capacity], 0xFFFF) << c.text; // nothing past the capacity
    }
    // Parsing has to follow the moves without changing the caller's board.
    EXPECT_EQ(fen_of(start), FEN_START);

    // Texts longer than any work area are read whole.
    std::string text;
    // The knights go out and back every four plies, so all 300 moves are legal and only the
    // capacity can stop the parser.
    for (int i = 0; i < 300; i++)
        text += i % 4 == 0 ? "g1f3 " : i % 4 == 1 ? "g8f6 " : i % 4 == 2 ? "f3g1 " : "f6g8 ";
    Move line[256];
    EXPECT_FALSE(line_parse_can(line, &start, text.c_str(), 256));
    EXPECT_EQ(line[255], NoMove);
    // Each word with its blank is 5 characters, so this is exactly 255 moves, which with NoMove
    // fill all 256 slots.
    EXPECT_TRUE(line_parse_can(line, &start, text.substr(0, 5 * 255).c_str(), 256));
}

TEST(Line, WriteSanAndAssign) {
    Board start = board_of(FEN_START);
    Move line[8];
    ASSERT_TRUE(line_parse_can(line, &start, "e2e4 e7e5 g1f3", 8));
    char text[1024];
    ASSERT_TRUE(line_write_san(line, &start, text, sizeof(text)));
    EXPECT_STREQ(text, "e4 e5 Nf3");
    memset(text, '#', sizeof(text));
    // One byte under 1024 is refused although this text needs only 10, and the first byte shows
    // that nothing was written at the front.
    EXPECT_FALSE(line_write_san(line, &start, text, 1023));
    EXPECT_EQ(text[0], '#');
    line[2] = line[0]; // illegal third move: the text ends with the blank written before it
    ASSERT_TRUE(line_write_san(line, &start, text, sizeof(text)));
    EXPECT_STREQ(text, "e4 e5 ");
    line_reset(line);
    ASSERT_TRUE(line_write_san(line, &start, text, sizeof(text)));
    EXPECT_STREQ(text, "");

    Move source[4] = {1, 2, 3, NoMove};
    Move destination[3] = {9, 9, 9};
    // Room for 3 takes two moves and the terminator, so the source's third move is dropped.
    line_assign(destination, source, 3);
    EXPECT_EQ(destination[1], 2);
    EXPECT_EQ(destination[2], NoMove);
}

} // namespace

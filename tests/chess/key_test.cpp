// Position keys: table entries, the castling table and the published examples.
#include "chess/chess_test_setup.h"

namespace {

// Pins position keys to fixed values, from single table entries up to whole boards set up from a
// FEN plus moves. Indexes 0 and 780 are real entries, while -1 and 781 fall just outside and give
// 0.
TEST(Key, TableAndCastlingKeys) {
    EXPECT_EQ(key_random(0), 0x9D39247E33776D41u);
    EXPECT_EQ(key_random(767), 0xD20D8C88C8FFE65Fu);
    EXPECT_EQ(key_random(772), 0x70CC73D90BC26E24u);
    EXPECT_EQ(key_random(780), 0xF8D626AAAF278509u);
    EXPECT_EQ(key_random(781), 0u);
    EXPECT_EQ(key_random(-1), 0u);
    EXPECT_EQ(key_castle(0), 0u);
    EXPECT_EQ(key_castle(15), 0x7B3A2DABD781AFE9u);
    // Set bit n brings in entry 768 + n by XOR: 5 has bits 0 and 2.
    EXPECT_EQ(key_castle(5), key_random(768) ^ key_random(770));
}

// An en-passant cell named in a FEN enters the key even with no pawn able to capture there, so the
// e3 row differs from the row with a dash, which e2e4 played from the start matches.
TEST(Key, PublishedPositions) {
    const struct {
        const char* fen;
        const char* moves;
        uint64_t key;
    } cases[] = {
        {FEN_START, "", 0x463B96181691FC9Cu},
        {FEN_START, "e2e4", 0x823C9B50FD114196u},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", "", 0x4D0DDE8EF7CC031Fu},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", "", 0x823C9B50FD114196u},
        {FEN_START, "e2e4 d7d5 e4e5 f7f5", 0x22A48B5A8E47FF78u},
    };
    for (const auto& c : cases) {
        Board board = board_after(c.fen, c.moves);
        EXPECT_EQ(board.key, c.key) << c.fen << " / " << c.moves;
        EXPECT_EQ(key_of_board(&board), c.key);
    }
}

} // namespace

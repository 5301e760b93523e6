// Cells, pieces, colours and the Board record's basics.
#include <climits>
#include <cstring>

#include "chess/chess_test_setup.h"

namespace {

// Covers the basics the other chess code stands on: cell numbers, piece codes and the empty,
// queried and copied Board. Cells lie in rows of 16 with a1 at 36, so a cell is 36 + file + 16 *
// rank, both from 0; e4 is 36 + 4 + 48 = 88. Text that is not exactly a lower-case file and a rank
// from 1 to 8 parses to 0.
TEST(Square, CellTextBothWays) {
    const struct {
        const char* text;
        int cell;
    } cases[] = {{"e4", 88}, {"a1", 36}, {"h8", 155}, {"i1", 0}, {"e9", 0},
                 {"e0", 0},  {"E4", 0},  {"e", 0},    {"", 0},   {"e44", 0}};
    for (const auto& c : cases) EXPECT_EQ(cell_parse(c.text), c.cell) << c.text;

    char buffer[3] = {'x', 'x', 'x'};
    // Two letters and the terminator need 3 bytes; with less, the buffer is left alone.
    EXPECT_FALSE(cell_write(88, buffer, 2));
    EXPECT_EQ(buffer[0], 'x');
    ASSERT_TRUE(cell_write(88, buffer, 3));
    EXPECT_STREQ(buffer, "e4");
}

TEST(Square, Geometry) {
    // 35 and 44 are the border cells on either side of the first rank, 36 to 43, and 156 follows
    // h8.
    for (int cell : {35, 44, 156, 191, 192, -1}) EXPECT_FALSE(cell_on_board(cell)) << cell;
    for (int cell : {36, 43, 148, 155}) EXPECT_TRUE(cell_on_board(cell)) << cell;
    // The arithmetic test agrees with the cell table on every cell and far
    // beyond the board's numbers either way.
    for (int cell : {INT_MIN, INT_MIN + 36, -1000, INT_MAX}) EXPECT_FALSE(cell_on_board(cell));
    for (int cell = -300; cell < 300; cell++) {
        // The range check must come first, since the loop runs beyond both ends of the table.
        bool listed = cell >= 0 && cell < CELL_NB && cell_index_table[cell] >= 0;
        EXPECT_EQ(cell_on_board(cell), listed) << cell;
    }
    for (int i = 0; i < 64; i++) EXPECT_EQ(cell_index(cell_of_index(i)), i);
    EXPECT_EQ(cell_at(4, 3), 88);
    // 136 is e7: rank 6 counted from White's side, 7 - 6 = 1 from Black's.
    EXPECT_EQ(cell_rank_for(136, SIDE_WHITE), 6);
    EXPECT_EQ(cell_rank_for(136, SIDE_BLACK), 1);
    // Both end ranks count, whichever side is moving.
    for (int cell : {36, 43, 148, 155}) EXPECT_TRUE(cell_on_last_rank(cell));
    for (int cell : {52, 139}) EXPECT_FALSE(cell_on_last_rank(cell));
    // The victim stands one row from the en-passant cell, towards the side that made the double
    // step: e3 (72) gives e4 (88), d6 (119) gives d5 (103).
    EXPECT_EQ(cell_ep_victim(72), 88);
    EXPECT_EQ(cell_ep_victim(119), 103);
    EXPECT_EQ(cell_shade(36), 0);
    EXPECT_EQ(cell_shade(155), 0);
    EXPECT_EQ(cell_shade(43), 1);
    EXPECT_EQ(cell_shade(148), 1);
}

TEST(Piece, LettersCodesAndSides) {
    EXPECT_EQ(piece_of_letter('K'), 0x82);
    EXPECT_EQ(piece_of_letter('p'), 0x05);
    // The null character is included because a strchr lookup would find the terminator of its
    // letter string and take it for a match.
    for (char c : {'x', '1', '/', '\0'}) EXPECT_EQ(piece_of_letter(c), 0) << int(c);
    EXPECT_EQ(piece_letter(0x61), 'q');
    EXPECT_EQ(piece_index12(0x22), 5);
    // 0x03 has both colour bits and no kind of piece, so it has no index.
    EXPECT_EQ(piece_index12(0x03), -1);
    // Black comes before White within each kind, so even indexes are black and odd ones white.
    for (int i = 0; i < 12; i++) EXPECT_EQ(piece_index12(piece_of_letter("pPnNbBrRqQkK"[i])), i);
    EXPECT_TRUE(is_san_piece_letter('N'));
    EXPECT_FALSE(is_san_piece_letter('n'));
    EXPECT_FALSE(is_san_piece_letter('\0'));
    EXPECT_TRUE(side_matches(0x42, SIDE_WHITE));
    EXPECT_FALSE(side_matches(0x42, SIDE_BLACK));
    EXPECT_FALSE(side_matches(CELL_EDGE, SIDE_WHITE));
    EXPECT_FALSE(side_matches(CELL_EDGE, SIDE_BLACK));
    EXPECT_EQ(side_other(SIDE_WHITE), SIDE_BLACK);
}

TEST(Board, EmptyAndQueries) {
    Board board;
    // Filling the record with junk first shows that board_empty sets these fields itself and does
    // not rely on zeroed memory.
    memset(&board, 0x5A, sizeof(board));
    board_empty(&board);
    for (int cell = 0; cell < CELL_NB; cell++) {
        EXPECT_EQ(board.cells[cell], cell_on_board(cell) ? 0 : CELL_EDGE) << cell;
    }
    for (int side = 0; side < 3; side++) {
        EXPECT_EQ(board.side_bb[side], 0u);
        EXPECT_EQ(board_king_cell(&board, side), CELL_NONE);
    }
    for (uint64_t pieces : board.piece_bb) EXPECT_EQ(pieces, 0u);
    EXPECT_EQ(board_castle_bits(&board), 0);
    EXPECT_EQ(board.key, 0u);

    Board start = board_of(FEN_START);
    EXPECT_EQ(board_castle_bits(&start), 15);
    EXPECT_EQ(board_king_cell(&start, SIDE_WHITE), 40);
    EXPECT_EQ(board_king_cell(&start, SIDE_BLACK), 152);
    Board queen_side = board_of("r3k3/8/8/8/8/8/8/4K3 w q - 0 1");
    // The black queen-side right alone is bit 3, value 8.
    EXPECT_EQ(board_castle_bits(&queen_side), 8);

    Board copy;
    board_duplicate(&copy, &start);
    // Playing on the copy must leave the source as it was, so the two boards may share no state.
    move_play(&copy, can_of("e2e4", copy));
    EXPECT_EQ(fen_of(start), FEN_START);
    EXPECT_NE(copy.key, start.key);
}

} // namespace

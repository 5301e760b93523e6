// The EPD runner's pieces that need no engine: reading operations from an EPD
// line, matching a move against a list, and deciding whether a move solves.
#include "epd/epd.h"

#include <gtest/gtest.h>

#include <string>

#include "chess/chess_test_setup.h"
#include "notation/san.h"

namespace {

constexpr const char* WAC_LINE = "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - "
                                 "acd 5; bm Qg6; id \"WAC.001\"; ce 32764; pv Qg6 h5 Qh7#;";

TEST(EpdGetOp, Table) {
    struct Case {
        const char* line;
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {WAC_LINE, "bm", true, "Qg6"},
        {WAC_LINE, "id", true, "\"WAC.001\""}, // quotes are part of the value
        {WAC_LINE, "pv", true, "Qg6 h5 Qh7#"}, // inner blanks stay
        {WAC_LINE, "am", false, ""},
        {WAC_LINE, "acd", true, "5"},
        {"8/8/8/8/8/8/8/K1k5 w - - bm  Ka2  Kb1 ; id x;", "bm", true, " Ka2  Kb1 "},
        {"8/8/8/8/8/8/8/K1k5 w - - bm Ka2", "bm", true, "Ka2"}, // the last, without ";"
        {"8/8/8/8/8/8/8/K1k5 w - - ; bm Kb1; id BK.01", "id", true, "BK.01"},
        {"8/8/8/8/8/8/8/K1k5 w - - xbm Ka2; bm Kb1;", "bm", true, "Kb1"}, // whole name only
        {"8/8/8/8/8/8/8/K1k5 w - - bm ;", "bm", true, ""},
        {"8/8/8/8/8/8/8/K1k5 w - - c0 \"not bm d4\"; bm Ka2;", "bm", true,
         "d4\""}, // the first occurrence wins, even inside another value
    };
    for (const Case& c : cases) {
        char value[EPD_LINE_SIZE] = "unchanged";
        bool found = epd_get_op(c.line, c.name, value, EPD_LINE_SIZE);
        EXPECT_EQ(found, c.found) << c.name << " in " << c.line;
        if (found) {
            EXPECT_STREQ(value, c.value) << c.name << " in " << c.line;
        }
    }
}

TEST(EpdGetOp, ValueFillingTheBufferExactly) {
    char value[4];
    EXPECT_TRUE(epd_get_op("x bm Qg6;", "bm", value, 4));
    EXPECT_STREQ(value, "Qg6");
}

TEST(EpdGetOpDeathTest, ValueLongerThanTheBuffer) {
    char value[3];
    EXPECT_EXIT(epd_get_op("x bm Qg6;", "bm", value, 3), testing::ExitedWithCode(1),
                "epd_get_op\\(\\): size < len\\+1\n");
}

// The queen on g2 checks from g7 (Qg7+) and not from b7 or e4; the knights on
// b1 and f1 both reach d2, so "Nd2" names no single move.
constexpr const char* QUEEN_FEN = "7k/8/8/8/8/8/6Q1/1N4K1 w - - 0 1";

TEST(EpdMoveListed, EntriesAreReadAsMoves) {
    Board board = board_of(QUEEN_FEN);
    Move qg7 = move_from_text("g2g7", &board);
    struct Case {
        const char* list;
        bool listed; // names Qg7
    } cases[] = {
        {"Qg7", true},          {"Qg7+", true}, // check and mate marks, glyphs, detached or not
        {"Qg7#", true},         {"Qg7!?", true},    {"Qd5 Qg7 +", true},
        {"  Qb7\tQg7  ", true}, {"qg7", false},     {"Qg", false},
        {"Qb7 +", false},       {"+ !! $1", false}, {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(epd_move_listed(&board, qg7, c.list), c.listed) << "\"" << c.list << "\"";
    }
    EXPECT_FALSE(epd_move_listed(&board, NoMove, "Qg7"));
}

TEST(EpdListBadEntry, TheFirstEntryThatIsNoLegalMove) {
    Board board = board_of("7k/8/8/8/8/8/6Q1/1N3NK1 w - - 0 1");
    struct Case {
        const char* list;
        const char* bad; // null: every entry is a legal move
    } cases[] = {
        {"Qg7 Qb7+ Nbd2 +", nullptr}, {"", nullptr},
        {"Qg7 Bcx3 + Qh9", "Bcx3"},   {"Nd2", "Nd2"}, // ambiguous
        {"Kh1 Qg1", "Qg1"},                           // the king's own square
        {"Kf2 Qf4+", "Qf4"},                          // shown without its marks
    };
    for (const Case& c : cases) {
        char entry[64] = "";
        bool bad = epd_list_bad_entry(&board, c.list, entry, sizeof entry);
        EXPECT_EQ(bad, c.bad != nullptr) << c.list;
        if (bad && c.bad != nullptr) {
            EXPECT_STREQ(entry, c.bad) << c.list;
        }
    }
}

TEST(EpdMoveSolves, Table) {
    Board board = board_of(QUEEN_FEN);
    Move qg7 = move_from_text("g2g7", &board);
    Move qb7 = move_from_text("g2b7", &board);
    struct Case {
        Move move;
        const char* am;
        const char* bm;
        bool solves;
    } cases[] = {
        {qg7, "", "Qg7+", true},
        {qg7, "", "Qg7", true}, // moves are compared, not texts
        {qb7, "", "Qe4 Qb7 Qg7+", true},
        {qb7, "", "Qe4 Qg7+", false},
        {qg7, "Qg7+", "", false},
        {qb7, "Qg7", "", true},
        {qb7, "Qb7", "Qb7", true}, // "bm" decides when both are given
        {qb7, "", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(epd_move_solves(&board, c.am, c.move, c.bm), c.solves)
            << "move " << c.move << " am \"" << c.am << "\" bm \"" << c.bm << "\"";
    }
}

TEST(EpdMoveSolves, NoMoveNeverSolves) {
    Board board = board_of(QUEEN_FEN);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(epd_move_solves(&board, "", NoMove, "Qg7+"));
    EXPECT_FALSE(epd_move_solves(&board, "Qg7+", NoMove, ""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\n\n\n");
}

} // namespace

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
        {"8/8/8/8/8/8/8/K1k5 w - - bm Ka2", "bm", false, ""},             // no ";" after it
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
    EXPECT_EXIT(epd_get_op("x bm Qg6;", "bm", value, 3), testing::ExitedWithCode(0),
                "epd_get_op\\(\\): size < len\\+1\n");
}

TEST(EpdMoveListed, Table) {
    struct Case {
        const char* san;
        const char* list;
        bool listed;
    } cases[] = {
        {"Qg7", "Qg7", true},
        {"Qg7", "Qg7+", false},
        {"Qg7+", "Qg7", false},
        {"Qg7+", "Rd1 Qg7+ Nf3", true},
        {"Nf3", "  Rd1   Nf3  ", true},
        {"nf3", "Nf3", false},
        {"Qg7", "", false},
        {"Qg", "Qg7", false},
        {"e4", "e4 d4", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(epd_move_listed(c.san, c.list), c.listed)
            << "\"" << c.san << "\" in \"" << c.list << "\"";
    }
}

TEST(EpdMoveSolves, Table) {
    // The queen on g2 checks from g7 (Qg7+) and not from b7 or e4.
    Board board = board_of("7k/8/8/8/8/8/6Q1/6K1 w - - 0 1");
    Move qg7 = move_from_text("g2g7", &board);
    Move qb7 = move_from_text("g2b7", &board);
    struct Case {
        Move move;
        const char* am;
        const char* bm;
        bool solves;
    } cases[] = {
        {qg7, "", "Qg7+", true},
        {qg7, "", "Qg7", false}, // the check sign is part of the text
        {qb7, "", "Qe4 Qb7 Qg7+", true},
        {qb7, "", "Qe4 Qg7+", false},
        {qg7, "Qg7+", "", false},
        {qb7, "Qg7+", "", true},
        {qb7, "Qb7", "Qb7", true}, // "bm" decides when both are given
        {qb7, "", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(epd_move_solves(&board, c.am, c.move, c.bm), c.solves)
            << "move " << c.move << " am \"" << c.am << "\" bm \"" << c.bm << "\"";
    }
}

TEST(EpdMoveSolves, NoMoveNeverSolves) {
    Board board = board_of("7k/8/8/8/8/8/6Q1/6K1 w - - 0 1");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(epd_move_solves(&board, "", NoMove, "Qg7+"));
    EXPECT_FALSE(epd_move_solves(&board, "Qg7+", NoMove, ""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\n\n\n");
}

} // namespace

// The EPD runner's pieces that need no engine: reading operations from an EPD
// line, matching a move against a list, and deciding whether a move solves.
#include "epd/epd.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "chess/chess_test_setup.h"
#include "notation/san.h"

namespace {

constexpr const char* WAC_LINE = "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - "
                                 "acd 5; bm Qg6; id \"WAC.001\"; ce 32764; pv Qg6 h5 Qh7#;";

// Operations are found as operations: after the FEN's four fields, each an
// opcode and its value up to a ";" outside quotes. Move counters after the
// FEN are skipped, and an opcode's name inside another value is no opcode.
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
        {"8/8/8/8/8/8/8/K1k5 w - - bm;", "bm", true, ""},
        {"8/8/8/8/8/8/8/K1k5 w - - c0 \"not bm d4; am Kb2\"; bm Ka2;", "bm", true, "Ka2"},
        {"8/8/8/8/8/8/8/K1k5 w - - c0 \"not bm d4; am Kb2\"; bm Ka2;", "am", false, ""},
        {"8/8/8/8/8/8/8/K1k5 w - - c0 \"a; b\"; bm Ka2;", "c0", true, "\"a; b\""},
        {"8/8/8/8/8/8/8/K1k5 w - - 0 1 bm Kb1;", "bm", true, "Kb1"},  // move counters
        {"8/8/8/8/8/8/8/K1k5 w - -1 12 ; bm Kb1", "bm", true, "Kb1"}, // as a real suite has them
        {"8/8/8/8/8/8/8/K1k5 w - -;bm Kb1", "bm", true, "Kb1"},
        {"8/8/8/8/8/8/8/K1k5 w bm Kb1;", "bm", false, ""}, // "bm" stands among the FEN's fields
        {"8/8/8/8/8/8/8/K1k5 w - - c0 \"open; bm Kb1", "bm", false, ""}, // an unended quote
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

constexpr const char* SHORT_LINE = "8/8/8/8/8/8/8/K1k5 w - - bm Qg6;";

TEST(EpdGetOp, ValueFillingTheBufferExactly) {
    char value[4];
    EXPECT_TRUE(epd_get_op(SHORT_LINE, "bm", value, 4));
    EXPECT_STREQ(value, "Qg6");
}

TEST(EpdGetOpDeathTest, ValueLongerThanTheBuffer) {
    char value[3];
    EXPECT_EXIT(epd_get_op(SHORT_LINE, "bm", value, 3), testing::ExitedWithCode(1),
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

// A search without a move solves nothing, and writes nothing to the report.
TEST(EpdMoveSolves, NoMoveNeverSolves) {
    Board board = board_of(QUEEN_FEN);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(epd_move_solves(&board, "", NoMove, "Qg7+"));
    EXPECT_FALSE(epd_move_solves(&board, "Qg7+", NoMove, ""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Points come from a comment "MOVE=POINTS, ..." in SAN, or from c8's numbers
// for c9's moves in coordinates; a comment of any other form gives none, and
// an entry that names no legal move gets none and is named.
TEST(EpdReadPoints, BothFormsAndWhatIsNoPointsList) {
    const std::string fen = QUEEN_FEN;
    Board board = board_of(QUEEN_FEN);
    Move qg7 = move_from_text("g2g7", &board);
    Move qb7 = move_from_text("g2b7", &board);
    Move qe4 = move_from_text("g2e4", &board);
    Move nc3 = move_from_text("b1c3", &board);
    struct Case {
        const char* operations;
        std::vector<std::pair<Move, int>> points; // in the list's order
        const char* problem;
    } cases[] = {
        {"bm Qg7; c0 \"Qg7+=10, Qb7=3,Nc3 = 1\";", {{qg7, 10}, {qb7, 3}, {nc3, 1}}, ""},
        {"c8 \"10 3\"; c9 \"g2g7 g2b7\";", {{qg7, 10}, {qb7, 3}}, ""},
        {"c0 \"Qg7=10\"; c8 \"1\"; c9 \"g2b7\";", {{qg7, 10}}, ""}, // the comment first
        {"c0 \"a comment\"; c8 \"1\"; c9 \"g2b7\";", {{qb7, 1}}, ""},
        {"c0 \"Qg7=10, and more\";", {}, ""}, // not every entry has the form
        {"c0 \"Qg7=ten\";", {}, ""},
        {"c0 \"=10\";", {}, ""},
        {"c0 \"Qg7=10,\";", {}, ""}, // an empty last entry
        {"c0 \"\";", {}, ""},
        {"c8 \"10 x\"; c9 \"g2g7 g2b7\";", {}, ""},
        {"c8 \"10\";", {}, ""}, // no moves for the points
        {"c0 \"Qg7=10, Qh9=2, Qe4=1\";",
         {{qg7, 10}, {qe4, 1}},
         "c0 entry \"Qh9\" is not a legal move"},
        {"c8 \"10 3 1\"; c9 \"g2g7 g2b7\";",
         {},
         "c8 gives 3 points for 2 moves of c9 (no points used)"},
        {"c8 \"10 3\"; c9 \"g2g7 a1a2\";", {{qg7, 10}}, "c9 entry \"a1a2\" is not a legal move"},
    };
    for (const Case& c : cases) {
        std::string line = fen + " " + c.operations;
        EpdPoints points;
        char problem[256] = "unchanged";
        epd_read_points(line.c_str(), &board, &points, problem, sizeof problem);
        std::vector<std::pair<Move, int>> read;
        int max = 0;
        for (int i = 0; i < points.count; i++) {
            read.push_back({points.move[i], points.points[i]});
            if (points.points[i] > max) max = points.points[i];
        }
        EXPECT_EQ(read, c.points) << c.operations;
        EXPECT_EQ(points.max, max) << c.operations;
        EXPECT_STREQ(problem, c.problem) << c.operations;
        if (!c.points.empty()) {
            EXPECT_EQ(epd_points_of(&points, c.points[0].first), c.points[0].second);
            EXPECT_EQ(epd_points_of(&points, move_from_text("g1h1", &board)), 0); // not named
        }
    }
}

} // namespace

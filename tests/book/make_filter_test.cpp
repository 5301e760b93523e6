// make-book's game filters: the rules that read a game's tags, the tags the
// PGN reader hands to its hook (the same on its quick paths and through its
// token layer), and whole builds: a filtered build writes the book of a file
// that holds only the kept games (under -player, only the player's moves),
// on every thread count and with -memory, and its summary tells what each
// filter dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "book/make_filter.h"
#include "book/random_games.h"
#include "chess/chess_test_setup.h"
#include "notation/pgn.h"
#include "support/program_folder.h"

namespace {

// A length in seconds is the sum over the stages of the base time plus 40 times the increment. So
// "180+2" gives 180 + 40 * 2 = 260, and "40/5400+30:1800+30" gives (5400 + 1200) + (1800 + 1200) =
// 9600. The move count before the slash adds nothing.
TEST(MakeFilter, TimeControlLength) {
    struct Case {
        const char* value;
        // INT64_MAX stands for "no clock", which passes any minimum; -1 means the value can't be
        // read; -2 is this table's own mark and is not a result of the function.
        int64_t seconds;
    } cases[] = {
        {"180+2", 260},
        {"600", 600},
        {"0+1", 40},
        {"-", INT64_MAX},
        {"40/7200:3600", 10800},
        {"40/5400+30:1800+30", 9600},
        {"*180", 180},
        {"?", -1},
        {"", -1},
        {"180+", -1},
        {"+2", -1},
        {"300:", -1},
        {"5 min", -1},
        {"1.5+0", -1},
        {"--", -1},
        {"*", -1},
        {"40/", -1},
        // Held at the cap, however long: no overflow.
        {"99999999999999999999999+99999999999999999999:99999999999999999999", -2},
    };
    for (const Case& c : cases) {
        int64_t got = filter_time_control_seconds(c.value, int(strlen(c.value)));
        // The exact cap is left open: the sum must stay positive, so it has not wrapped, and below
        // INT64_MAX, so a huge clock is not taken for "-".
        if (c.seconds == -2) {
            EXPECT_GT(got, 0) << c.value;
            EXPECT_LT(got, INT64_MAX) << c.value;
        } else {
            EXPECT_EQ(got, c.seconds) << c.value;
        }
    }
}

TEST(MakeFilter, DateOptionAndNames) {
    struct DateCase {
        const char* text;
        int date; // 0: refused
    } dates[] = {
        {"2020.01.31", 20200131}, {"1851.12.01", 18511201}, {"2020.1.31", 0},  {"2020-01-31", 0},
        {"2020.13.01", 0},        {"2020.00.10", 0},        {"2020.01.32", 0}, {"2020.01.00", 0},
        {"2020.??.??", 0},        {"2020.01.311", 0},       {"", 0},           {"abcd.ef.gh", 0},
    };
    for (const DateCase& c : dates) {
        int date = 0;
        bool read = filter_parse_date(c.text, &date);
        // A refused text is compared as 0, whatever the function left in date.
        EXPECT_EQ(read ? date : 0, c.date) << c.text;
    }
    // Letter case and blanks around either name don't count, but blanks inside do, and the whole
    // name must agree: neither a longer nor a shorter one matches.
    struct NameCase {
        const char* value;
        const char* name;
        bool same;
    } names[] = {
        {"Erin Test", "erin test", true},
        {"  ERIN TEST\t", "Erin Test", true},
        {"Erin Test", " Erin Test ", true},
        {"Erin  Test", "Erin Test", false},
        {"Erin Tester", "Erin Test", false},
        {"Erin", "Erin Test", false},
        {"", "Erin", false},
    };
    for (const NameCase& c : names) {
        EXPECT_EQ(filter_name_matches(c.value, int(strlen(c.value)), c.name), c.same)
            << c.value << " / " << c.name;
    }
}

// The verdict on a game with the given tags ("Name=value" items) under the
// filters.
FilterVerdict judge(const MakeFilters& filters, const std::vector<std::string>& tags) {
    GameTags game;
    // The filters are handed over here, before the first tag; filter_judge later gets the game
    // alone.
    filter_game_begin(&game, &filters);
    for (const std::string& tag : tags) {
        // The split is at the first '=', so a value may hold more of them. An item without one
        // would give a negative name length, so each item in the tables must have it.
        size_t equal = tag.find('=');
        filter_tag(&game, tag.data(), int(equal), tag.data() + equal + 1,
                   int(tag.size() - equal - 1));
    }
    return filter_judge(&game);
}

TEST(MakeFilter, JudgesGamesByTheirTags) {
    MakeFilters filters;
    filter_init(&filters);
    // A bound counts when its switch in on[] is set too, so each filter needs both lines.
    filters.on[FILTER_MIN_RATING] = true;
    filters.min_rating = 2000;
    filters.on[FILTER_AFTER] = true;
    filters.after = 20150310;
    filters.on[FILTER_BEFORE] = true;
    filters.before = 20221120;
    const std::vector<std::string> rated = {"WhiteElo=2000", "BlackElo=2500"};
    struct Case {
        const char* what;
        std::vector<std::string> tags;
        // The filter that drops the game, or -1 when it is kept. A game without a usable date
        // fails both date filters and is reported under FILTER_AFTER, which is judged first.
        int dropped_by;
    } cases[] = {
        {"rated and dated", {"WhiteElo=2000", "BlackElo=2500", "Date=2018.??.??"}, -1},
        {"the first day", {"WhiteElo=2000", "BlackElo=2500", "Date=2015.03.10"}, -1},
        {"the last day", {"WhiteElo=2000", "BlackElo=2500", "Date=2022.11.20"}, -1},
        {"one rating low",
         {"WhiteElo=1999", "BlackElo=2500", "Date=2018.01.01"},
         FILTER_MIN_RATING},
        {"a rating unknown", {"WhiteElo=?", "BlackElo=2500"}, FILTER_MIN_RATING},
        {"a rating -", {"WhiteElo=2100", "BlackElo=-"}, FILTER_MIN_RATING},
        {"a rating missing", {"WhiteElo=2100"}, FILTER_MIN_RATING},
        {"a rating with blanks", {"WhiteElo= 2100", "BlackElo=2100"}, FILTER_MIN_RATING},
        {"a day early", {"WhiteElo=2000", "BlackElo=2500", "Date=2015.03.09"}, FILTER_AFTER},
        {"the month is needed",
         {"WhiteElo=2000", "BlackElo=2500", "Date=2015.??.??"},
         FILTER_AFTER},
        {"no date", {"WhiteElo=2000", "BlackElo=2500"}, FILTER_AFTER},
        {"a date of another shape",
         {"WhiteElo=2000", "BlackElo=2500", "Date=2018-01-01"},
         FILTER_AFTER},
        {"a day late", {"WhiteElo=2000", "BlackElo=2500", "Date=2022.11.21"}, FILTER_BEFORE},
        {"the day is needed", {"WhiteElo=2000", "BlackElo=2500", "Date=2022.11.??"}, FILTER_BEFORE},
        {"UTCDate before Date",
         {"WhiteElo=2000", "BlackElo=2500", "UTCDate=2019.01.01", "Date=2010.01.01"},
         -1},
        {"UTCDate after Date",
         {"WhiteElo=2000", "BlackElo=2500", "Date=2019.01.01", "UTCDate=2010.01.01"},
         FILTER_AFTER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judge(filters, c.tags).dropped_by, c.dropped_by) << c.what;
    }

    // Clock: "-" is no clock and kept; a missing tag is dropped.
    filter_init(&filters);
    filters.on[FILTER_MIN_TC] = true;
    // The bound is inclusive: "180+2" is exactly 260 seconds and stays, while "180+1" is 180 + 40
    // = 220 and goes.
    filters.min_seconds = 260;
    EXPECT_EQ(judge(filters, {"TimeControl=180+2"}).dropped_by, -1);
    EXPECT_EQ(judge(filters, {"TimeControl=180+1"}).dropped_by, FILTER_MIN_TC);
    EXPECT_EQ(judge(filters, {"TimeControl=-"}).dropped_by, -1);
    EXPECT_EQ(judge(filters, {"TimeControl=?"}).dropped_by, FILTER_MIN_TC);
    EXPECT_EQ(judge(filters, {"Event=Blitz"}).dropped_by, FILTER_MIN_TC);

    // Players: the sides they played, met with -only-white / -only-black.
    filter_init(&filters);
    // sides is left as filter_init set it, which accepts a listed player on either side; the
    // verdict's sides then tells which of them matched.
    filters.on[FILTER_PLAYER] = true;
    filters.players[0] = "Erin Test";
    filters.players[1] = "zed";
    filters.player_nb = 2;
    FilterVerdict white = judge(filters, {"White=erin test", "Black=Someone"});
    EXPECT_EQ(white.dropped_by, -1);
    EXPECT_EQ(white.sides, FILTER_SIDE_WHITE);
    EXPECT_EQ(judge(filters, {"White=Zed", "Black= ERIN TEST "}).sides, FILTER_SIDES_BOTH);
    EXPECT_EQ(judge(filters, {"White=Someone", "Black=Other"}).dropped_by, FILTER_PLAYER);
    // With the sides narrowed to Black, a listed player who has White no longer saves the game,
    // and it is -player that counts the drop.
    filters.sides = FILTER_SIDE_BLACK;
    EXPECT_EQ(judge(filters, {"White=erin test", "Black=Someone"}).dropped_by, FILTER_PLAYER);
    EXPECT_EQ(judge(filters, {"White=Someone", "Black=zed"}).sides, FILTER_SIDE_BLACK);
}

// The reader's tags through its hook, as "Name=value;" items, with the
// quick paths on or off.
void note_tag(void* context, const char* name, int name_len, const char* value, int value_len) {
    // The context is the string that hooked_tags stores in tag_context. Name and value come with
    // their lengths, and the copies are made from those.
    std::string* out = static_cast<std::string*>(context);
    *out += std::string(name, size_t(name_len)) + "=" + std::string(value, size_t(value_len)) + ";";
}

std::string hooked_tags(const std::string& text, bool quick) {
    auto reader = std::make_unique<PgnReader>();
    pgn_open_bytes(reader.get(), reinterpret_cast<const unsigned char*>(text.data()),
                   int(text.size()), 1, "bytes", nullptr);
    // The mode and the hook are set after the open and before the first pgn_next_game, so that the
    // first game's tags are reported as well.
    reader->quick = quick;
    std::string out;
    reader->tag_hook = note_tag;
    reader->tag_context = &out;
    char move[PGN_STRING_SIZE];
    while (pgn_next_game(reader.get())) {
        // The moves are read and thrown away to bring the reader to the end of the game; the "|"
        // after them shows a tag that was reported with the wrong game.
        while (pgn_next_move(reader.get(), move, sizeof move)) {
        }
        out += "|";
    }
    pgn_close(reader.get());
    return out;
}

TEST(MakeFilter, ReaderHandsEveryTagToItsHook) {
    // The tags cover escaped quotes, which the hook gets unescaped, a tab inside a value, blanks
    // around name and value, a long value and an empty one. The second game has no blank line
    // between its tag and its moves.
    const std::string long_name(200, 'n');
    const std::string text = "[Event \"Club\"]\n[White \"A \\\"B\\\" C\"]\n[Site \"t\tab\"]\n"
                             "[  WhiteElo   \"2100\"  ]\n[Black \"" +
                             long_name +
                             "\"]\n[Date \"\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n"
                             "[TimeControl \"180+2\"]\n1. d4 *\n";
    const std::string expected =
        "Event=Club;White=A \"B\" C;Site=t\tab;WhiteElo=2100;Black=" + long_name +
        ";Date=;Result=1-0;|TimeControl=180+2;|";
    EXPECT_EQ(hooked_tags(text, true), expected);
    EXPECT_EQ(hooked_tags(text, false), expected);
    // The reader's own fixture of real game files, tags of every shape.
    std::string fixture = test_read_file(QUENDRIX_SOURCE_DIR "/tests/notation/data/games.pgn");
    // Two empty texts would give equal tag lists, and the comparison below would prove nothing.
    ASSERT_FALSE(fixture.empty());
    // No expected text is written down for the fixture; the two ways of reading are checked
    // against each other.
    EXPECT_EQ(hooked_tags(fixture, true), hooked_tags(fixture, false));
}

// A tag variant of a generated game and whether it passes its filter.
struct TagVariant {
    const char* tags; // the tag lines, "" for none
    bool passes;
};

// The test's filters and the games they keep: -min-rating 2000 -min-tc 600
// -after 2015.03.10 -before 2022.11.20.
const char* const FILTERS = "-min-rating 2000 -min-tc 600 -after 2015.03.10 -before 2022.11.20";

// Here tags holds the bare rating, which rating_tag wraps into a line: "" gives a tag with an
// empty value and nullptr no tag at all. "21OO" ends in two letters O, so it is no number. The
// first entry must pass, because pick favours it.
const TagVariant RATINGS[] = {
    {"2450", true}, {"2000", true}, {"1999", false}, {"?", false},
    {"-", false},   {"", false},    {"21OO", false}, {nullptr, false},
};
// Measured against 600 seconds: "300+8" is 300 + 320 = 620, "480+3" is exactly 480 + 120 = 600,
// "180+2" is 260 and "40/300" is 300.
const TagVariant CLOCKS[] = {
    {"[TimeControl \"600\"]\n", true},
    {"[TimeControl \"300+8\"]\n", true},
    {"[TimeControl \"480+3\"]\n", true},
    {"[TimeControl \"180+2\"]\n", false},
    {"[TimeControl \"-\"]\n", true},
    {"[TimeControl \"?\"]\n", false},
    {"", false},
    {"[TimeControl \"40/7200:3600\"]\n", true},
    {"[TimeControl \"40/300\"]\n", false},
    {"[TimeControl \"*900\"]\n", true},
    {"[TimeControl \"abc\"]\n", false},
};
// Dates, with the filter each fails: 'a' -after, 'b' -before, 0 none.
struct DateVariant {
    const char* tags;
    char fails;
};
// A game with no usable date is marked 'a', since -after is judged before -before and takes the
// drop.
const DateVariant DATES[] = {
    {"[Date \"2018.??.??\"]\n", 0},
    {"[Date \"2015.03.10\"]\n", 0},
    {"[Date \"2022.11.20\"]\n", 0},
    {"[UTCDate \"2019.01.01\"]\n[Date \"2010.01.01\"]\n", 0},
    {"[Date \"2015.03.09\"]\n", 'a'},
    {"[Date \"2015.??.??\"]\n", 'a'},
    {"[Date \"????.??.??\"]\n", 'a'},
    {"", 'a'},
    {"[UTCDate \"2010.01.01\"]\n[Date \"2019.01.01\"]\n", 'a'},
    {"[Date \"2022.11.21\"]\n", 'b'},
    {"[Date \"2022.11.??\"]\n", 'b'},
    {"[Date \"2023.01.01\"]\n", 'b'},
};

// A pick among n variants, the first (a passing one) half the time, so that
// a good share of the games passes every filter.
int pick(uint64_t* seed, int n) {
    *seed = *seed * 6364136223846793005ull + 1442695040888963407ull;
    // The draw runs from 0 to 2n - 1 and its upper half maps to 0. With n = 8 the first variant
    // comes up 9 times in 16 and each other one once in 16. The shift drops the low bits, which
    // repeat with short periods in a generator of this kind.
    int at = int((*seed >> 33) % uint64_t(2 * n));
    return at >= n ? 0 : at;
}

std::string rating_tag(const char* side, const TagVariant& variant) {
    if (variant.tags == nullptr) return "";
    return std::string("[") + side + "Elo \"" + variant.tags + "\"]\n";
}

// Tests that run make-book itself. The reference goes to ref.bin and the builds under test to
// book.bin, so neither overwrites the other.
class MakeBookFilters : public ProgramFolderTest {
  protected:
    ProgramRun run(const std::string& arguments) {
        return ProgramFolderTest::run(arguments, "", 60);
    }

    // Builds the reference book from the named file with the options.
    std::string reference(const std::string& pgn, const std::string& options) {
        ProgramRun r =
            run("make-book -threads 1 -min-game 1 -pgn " + pgn + " -bin ref.bin " + options);
        // A plain EXPECT, because the ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_EQ(r.status, 0) << r.err;
        return read("ref.bin");
    }

    // Builds from the file with the options on every way of reading it: each
    // book must be expected, and the output must hold summary.
    void expect_every_build(const std::string& pgn, const std::string& options,
                            const std::string& expected, const std::string& summary) {
        // More than 100 entries of 16 bytes are required, so an empty or tiny book can't pass as a
        // match. A failed ASSERT here leaves this helper only; the calling test goes on.
        ASSERT_GT(expected.size(), 16u * 100);
        for (const char* way : {"-threads 1", "-threads 2", "-threads 3", "-threads 8",
                                "-threads 1 -memory 1", "-threads 4 -memory 1"}) {
            // Without this, a build that wrote nothing would be compared with the book of the
            // round before.
            std::remove(path("book.bin").c_str());
            ProgramRun r = run("make-book -min-game 1 -pgn " + pgn + " " + options + " " + way);
            ASSERT_EQ(r.status, 0) << options << way << r.err;
            EXPECT_NE(r.out.find(summary), std::string::npos) << options << way << r.out;
            // Compared with == inside EXPECT_TRUE so that a failure doesn't print two binary
            // books.
            EXPECT_TRUE(read("book.bin") == expected) << options << way;
        }
    }
};

TEST_F(MakeBookFilters, FilteredBuildIsTheBookOfTheKeptGames) {
    const int count = 900;
    uint64_t seed = 77;
    std::vector<bool> kept(count);
    int dropped[4] = {}; // by the first filter each game fails, in the options' order
    // Besides returning the tags, this records the expected verdict and advances the seed, so the
    // counts hold only if it is called exactly once for each game.
    auto tags = [&](int g) {
        // The numbers passed to pick are the lengths of the tables and must change with them: too
        // large reads past the end, too small leaves the last variants untested.
        const TagVariant& white = RATINGS[pick(&seed, 8)];
        const TagVariant& black = RATINGS[pick(&seed, 8)];
        const TagVariant& clock = CLOCKS[pick(&seed, 11)];
        const DateVariant& date = DATES[pick(&seed, 12)];
        // A game that fails several filters is counted once, under the first. With a rating of
        // 1999 and the clock "?" it adds to dropped[0] and not to dropped[1].
        int first = !white.passes || !black.passes ? 0
                    : !clock.passes                ? 1
                    : date.fails == 'a'            ? 2
                    : date.fails == 'b'            ? 3
                                                   : -1;
        if (first >= 0) dropped[first]++;
        kept[size_t(g)] = first < 0;
        return std::string("[White \"W\"]\n") + rating_tag("White", white) +
               rating_tag("Black", black) + clock.tags + date.tags;
    };
    std::vector<std::string> games = random_game_texts(count, 5, tags);
    std::string all, only_kept;
    for (int g = 0; g < count; g++) {
        all += games[size_t(g)];
        if (kept[size_t(g)]) only_kept += games[size_t(g)];
    }
    write("all.pgn", all);
    write("kept.pgn", only_kept);
    int kept_nb = int(std::count(kept.begin(), kept.end(), true));
    // The random draw must leave enough games to compare and give each of the four filters
    // something to drop.
    ASSERT_GT(kept_nb, 50);
    for (int drops : dropped) ASSERT_GT(drops, 5);

    // The plural is fixed because more than 5 drops per filter are asserted above; a count of 0 is
    // printed as "0 game", as the second check below expects.
    std::string summary = std::to_string(count) + " games.\n" + std::to_string(dropped[0]) +
                          " games dropped by -min-rating.\n" + std::to_string(dropped[1]) +
                          " games dropped by -min-tc.\n" + std::to_string(dropped[2]) +
                          " games dropped by -after.\n" + std::to_string(dropped[3]) +
                          " games dropped by -before.\n";
    std::string expected = reference("kept.pgn", "");
    expect_every_build("all.pgn", FILTERS, expected, summary);
    // On the kept games alone the filters drop nothing.
    expect_every_build("kept.pgn", FILTERS, expected,
                       "0 game dropped by -min-rating.\n0 game dropped by -min-tc.\n"
                       "0 game dropped by -after.\n0 game dropped by -before.\n");
}

// The book entries of two books, merged by key as one book; their keys are
// apart (positions with White to move and with Black to move).
std::string merge_books(const std::string& a, const std::string& b) {
    std::vector<std::string> entries;
    for (const std::string* book : {&a, &b}) {
        // Entries are cut out whole, 16 bytes at a time. Comparing their first 8 bytes as text
        // gives the numeric order of the keys, since std::string compares bytes as unsigned, and
        // the stable sort keeps the order of entries within a position.
        for (size_t at = 0; at + 16 <= book->size(); at += 16)
            entries.push_back(book->substr(at, 16));
    }
    // The key is the first 8 bytes, most significant first.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const std::string& x, const std::string& y) { return x.compare(0, 8, y, 0, 8) < 0; });
    std::string out;
    for (const std::string& entry : entries) out += entry;
    return out;
}

// The expected book is built without -player: her games as White under -only-white and her games
// as Black under -only-black, then merged. A game in which both names are hers goes into both
// files.
TEST_F(MakeBookFilters, PlayerKeepsOnlyThePlayersMoves) {
    // The player's names as the tags write them, and whether they name her
    // (-player "erin test" -player Zed).
    const TagVariant NAMES[] = {
        {"Erin Test", true},   {"  ERIN TEST ", true}, {"zed", true},
        {"Erin  Test", false}, {"Erin Tester", false}, {"Someone", false},
    };
    const int count = 700;
    uint64_t seed = 91;
    std::vector<bool> as_white(count), as_black(count);
    int neither = 0, not_black = 0;
    auto tags = [&](int g) {
        const TagVariant& white = NAMES[pick(&seed, 6)];
        // Black's name is drawn evenly, with the same generator step as in pick but without its
        // bias, so half the names are hers. White misses in 3 of 12 draws, which leaves about 1
        // game in 8, some 87 of 700, with neither side hers.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const TagVariant& black = NAMES[(seed >> 33) % 6];
        as_white[size_t(g)] = white.passes;
        as_black[size_t(g)] = black.passes;
        neither += !white.passes && !black.passes;
        not_black += !black.passes;
        return std::string("[White \"") + white.tags + "\"]\n[Black \"" + black.tags + "\"]\n";
    };
    std::vector<std::string> games = random_game_texts(count, 8, tags);
    std::string all, whites, blacks;
    for (int g = 0; g < count; g++) {
        all += games[size_t(g)];
        if (as_white[size_t(g)]) whites += games[size_t(g)];
        if (as_black[size_t(g)]) blacks += games[size_t(g)];
    }
    write("all.pgn", all);
    write("white.pgn", whites);
    write("black.pgn", blacks);
    ASSERT_GT(neither, 20);

    std::string white_book = reference("white.pgn", "-only-white");
    std::string black_book = reference("black.pgn", "-only-black");
    // The quotes keep the two-word name one argument. The letter case differs from the tags on
    // purpose, and the repeated option adds a second name.
    const std::string players = "-player 'erin test' -player Zed";
    expect_every_build("all.pgn", players, merge_books(white_book, black_book),
                       std::to_string(neither) + " games dropped by -player.\n");
    // Now a game in which she has only White is dropped too, so the count is not_black and no
    // longer neither.
    expect_every_build("all.pgn", players + " -only-black", black_book,
                       std::to_string(not_black) + " games dropped by -player.\n");
}

TEST_F(MakeBookFilters, BadFilterValueIsAUsageError) {
    // A valid game, so that the option value is the one thing that can make the run fail.
    write("g.pgn", "[Result \"1-0\"]\n1. e4 1-0\n");
    struct Case {
        const char* options;
        // How the option begins inside the quotes of the message. The form with "=" is named with
        // one hyphen, while "--before" with a separate value keeps both.
        const char* option;
    } cases[] = {
        {"-min-rating abc", "-min-rating"},  {"-min-rating -1", "-min-rating"},
        {"-min-rating 20.5", "-min-rating"}, {"-min-tc 1.5", "-min-tc"},
        {"--min-tc=-3", "-min-tc"},          {"-after 2020-01-01", "-after"},
        {"-after 2020.1.1", "-after"},       {"--before 2020.00.10", "--before"},
        {"-before 2020.??.??", "-before"},   {"-player ' '", "-player"},
    };
    for (const Case& c : cases) {
        std::remove(path("book.bin").c_str());
        ProgramRun r = run(std::string("make-book -min-game 1 -pgn g.pgn ") + c.options);
        EXPECT_EQ(r.status, 2) << c.options;
        EXPECT_EQ(test_lines(r.err).size(), 1u) << c.options << r.err;
        EXPECT_NE(r.err.find(std::string("\"") + c.option), std::string::npos)
            << c.options << r.err;
        // Together with the removal above, this shows that the value is refused before any book is
        // written.
        EXPECT_EQ(read("book.bin"), "") << c.options;
    }
}

} // namespace

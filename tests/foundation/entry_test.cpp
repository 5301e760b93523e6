// The program entry and the INI file, through the built program as a user runs it.
#include "foundation/ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/make.h"
#include "book/merge.h"
#include "epd/epd.h"
#include "foundation/args.h"
#include "support/program_folder.h"

namespace {

// The base fixture supplies run, write and read, so tests that start the program or touch its
// files need TEST_F. The two table tests call their subjects directly and use plain TEST.
class EntryTest : public ProgramFolderTest {};

// The rules the table pins: the first "=" splits, so "Arguments = a=b" gives the value "a=b"; ";"
// and "#" start a comment; blanks around name and value go, but inner blanks and tabs stay. An
// empty name or an empty value yields nothing, also when only a comment follows the "=".
TEST(IniSplitLine, Table) {
    struct Case {
        const char* line;
        bool yields;
        const char* name;
        const char* value;
    } cases[] = {
        {"  Log   =   true   ; keep a log", true, "Log", "true"},
        {"EngineCommand = engine  --uci  ", true, "EngineCommand", "engine  --uci"},
        {"Hash=64", true, "Hash", "64"},
        {"Move Overhead = 30 # milliseconds", true, "Move Overhead", "30"},
        {"Arguments = a=b", true, "Arguments", "a=b"},
        {"Path = \tdir\t", true, "Path", "\tdir\t"},
        {" = value", false, "", ""},
        {"name =   ", false, "", ""},
        {"name = ; value in comment", false, "", ""},
        {"no setting here", false, "", ""},
        {"[Program]", false, "", ""},
        {"; name = value", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        // The call takes a writable buffer, which a string literal can't be, so each case works on
        // its own copy, alive until the comparisons below are done.
        std::string copy = c.line;
        const char* name = nullptr;
        const char* value = nullptr;
        bool yields = ini_split_line(copy.data(), &name, &value);
        EXPECT_EQ(yields, c.yields) << "line \"" << c.line << "\"";
        // When the two disagree, the check above has already reported it, and there is no pair
        // worth comparing.
        if (yields && c.yields) {
            EXPECT_STREQ(name, c.name) << "line \"" << c.line << "\"";
            EXPECT_STREQ(value, c.value) << "line \"" << c.line << "\"";
        }
    }
}

TEST_F(EntryTest, WithoutIniFileEndsWithCannotOpen) {
    ProgramRun result = run("");
    EXPECT_EQ(result.status, 1);
    // rfind with position 0 tries only the start of the text, so 0 means "begins with"; a plain
    // find would also accept the banner further on.
    EXPECT_EQ(result.out.rfind("Quendrix ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(" by Zeltrane\n"), std::string::npos) << result.out;
    // A first start with nothing set is shown the way on.
    EXPECT_EQ(result.err, "Can't open file \"quendrix.ini\": No such file or directory\n"
                          "Start the engine without an INI file with \"quendrix --engine "
                          "COMMAND\"; \"quendrix --help\" lists every option.\n");
}

// The whole of stderr is compared, so this also shows that the hint about "--engine" belongs to
// the default file alone: a file the user named gets just the first line.
TEST_F(EntryTest, SingleArgumentNamesTheIniFile) {
    ProgramRun result = run("other.ini");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Can't open file \"other.ini\": No such file or directory\n");
}

// The error names the file, and the first heading that looks like a mistyped
// header; headings of the program's own part are not taken for one.
TEST_F(EntryTest, MissingEngineSectionIsFatal) {
    struct Case {
        const char* text;
        const char* err;
    } cases[] = {
        {"[Program]\nLog = true\n[Engine] ; not a header with a comment\n",
         "parse_option(): missing [Engine] section in \"my.ini\": is \"[Engine] ; not a header "
         "with a comment\" on line 3 meant to be \"[Engine]\"?\n"},
        {"[Quendrix]\nLog = true\n[Engines]\nHash = 64\n[Engine Options]\n",
         "warning: my.ini:4: unknown option \"Hash\" (ignored)\n"
         "parse_option(): missing [Engine] section in \"my.ini\": is \"[Engines]\" on line 3 "
         "meant to be \"[Engine]\"?\n"},
        {"[Enigne]\n", "parse_option(): missing [Engine] section in \"my.ini\": is \"[Enigne]\" "
                       "on line 1 meant to be \"[Engine]\"?\n"},
        {"[Quendrix]\n[Options]\nLog = true\n",
         "parse_option(): missing [Engine] section in \"my.ini\"\n"},
        {"", "parse_option(): missing [Engine] section in \"my.ini\"\n"},
    };
    for (const Case& c : cases) {
        write("my.ini", c.text);
        ProgramRun result = run("my.ini");
        EXPECT_EQ(result.status, 1) << c.text;
        EXPECT_EQ(result.err, c.err) << c.text;
    }
}

TEST_F(EntryTest, LogHoldsStartIniAndQuitRecords) {
    // The log is switched on and named by this file itself, so its first records can reach run.log
    // only after these lines have been read. The comment after the name must be cut off, or the
    // read below would look for the wrong file.
    write("settings.ini",
          "Log = yes\nNoSuchOption = 1\nLogFile = run.log ; relative to the working folder\n"
          "EngineCommand = ./no-such-engine\n[ENGINE]\n");
    ProgramRun result = run("settings.ini");
    EXPECT_EQ(result.status, 1);
    std::string log = read("run.log");
    EXPECT_EQ(log.rfind("QUENDRIX *** START ***\nQUENDRIX INI file \"settings.ini\"\n", 0), 0u)
        << log;
    // The quit record has to be there although the run ends with status 1: a failed start still
    // closes its log in the usual way.
    EXPECT_NE(log.find("QUENDRIX *** QUIT ***\n"), std::string::npos) << log;
    // Only the presence of an error is checked, not its wording.
    EXPECT_FALSE(result.err.empty());
}

// "epd-test" alone is the EPD test with its defaults, not an INI file name:
// it reads quendrix.ini (another file comes with "-ini"), starts the engine,
// finds no "wac.epd" and tells the engine to quit.
TEST_F(EntryTest, EpdTestAloneReadsTheDefaultIniFile) {
    // The fake engine gets two file names in the test folder: the script it follows and the
    // transcript that is read back below.
    write("quendrix.ini", std::string("EngineCommand = ") + FAKE_ENGINE_BIN +
                              " engine.script transcript.txt\n[Engine]\n");
    write("engine.script", "");
    ProgramRun result = run("epd-test");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "epd_test_file(): can't open file \"wac.epd\": No such file or directory\n");
    // Comparing the whole list also shows that nothing else, such as a position or a search,
    // reaches the engine between "isready" and "quit".
    EXPECT_EQ(test_lines(read("transcript.txt")),
              (std::vector<std::string>{"uci", "isready", "quit"}));
}

// No INI file is written here, so status 0 and an empty stderr show that neither option depends on
// one.
TEST_F(EntryTest, HelpAndVersionPrintAndSucceed) {
    ProgramRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("make-book"), std::string::npos);
    EXPECT_NE(help.out.find("README"), std::string::npos);
    EXPECT_EQ(help.err, "");
    ProgramRun version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("Quendrix ", 0), 0u);
    EXPECT_EQ(version.err, "");
}

// A number option of any mode without a range would take no value at all.
TEST(EntryModes, EveryNumberOptionHasARange) {
    // The modes are listed by hand: a new mode is covered only once its address is added here.
    for (const ArgMode* mode : {&book_make_arg_mode, &book_merge_arg_mode, &epd_arg_mode}) {
        for (int i = 0; i < mode->option_nb; i++) {
            const ArgOption& option = mode->options[i];
            if (option.kind != ARG_INTEGER && option.kind != ARG_REAL) continue;
            // Equal ends pass, as a range of one value.
            EXPECT_LE(option.min, option.max) << mode->word << " " << option.name;
        }
    }
}

TEST_F(EntryTest, BookToolsNeverReadTheIniFile) {
    // An INI file that would fail at once if it were read.
    write("quendrix.ini", "no header here\n");
    for (const char* tool : {"make-book", "merge-book"}) {
        ProgramRun result = run(tool);
        // The status alone proves little, since the tools, started without further arguments, fail
        // for reasons of their own.
        EXPECT_NE(result.status, 0) << tool;
        // "parse_option()" begins the error expected above for a file without an [Engine] header,
        // which this file is, so its absence shows the file was left alone.
        EXPECT_EQ(result.err.find("parse_option()"), std::string::npos) << tool << result.err;
    }
}

} // namespace

// The command-line reader on a mode of its own: every form an option may take,
// operands, repeats, and what the modes with an engine gather. Its mistakes
// (status 2, one line) are checked on the built program in cli_test.cpp.
#include "foundation/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/option.h"

namespace {

enum { T_NAME, T_COUNT, T_RATE, T_QUIET, T_OPTION_NB };

const ArgOption test_options[T_OPTION_NB] = {
    {"-name", ARG_TEXT, "TEXT", "a text"},
    {"-count", ARG_INTEGER, "N", "a whole number", -ARGS_INT_MAX - 1, ARGS_INT_MAX},
    {"-rate", ARG_REAL, "X", "a number", -1e9, 1e9},
    {"-quiet", ARG_FLAG, nullptr, "a flag"},
};

const ArgMode test_tool = {"tool", nullptr, "a tool", test_options, T_OPTION_NB, false, nullptr};
const ArgMode test_engine_mode = {
    .word = "run",
    .operand = "FILE",
    .summary = "a mode with an engine",
    .options = test_options,
    .option_nb = T_OPTION_NB,
    .program_options = true,
    .modes = nullptr,
};

// Every item of the walk, written as "index:value".
std::string walk(const ArgMode* mode, std::vector<std::string> arguments) {
    std::vector<char*> argv = {const_cast<char*>("quendrix")};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    ArgReader reader;
    args_begin(&reader, mode, int(argv.size()), argv.data());
    ArgItem item;
    std::string items;
    while (args_next(&reader, &item)) {
        if (!items.empty()) items += " ";
        items += std::to_string(item.index) + ":";
        if (item.index == T_COUNT) {
            items += std::to_string(item.integer);
        } else if (item.index == T_RATE) {
            items += std::to_string(item.real);
        } else if (item.index == ARGS_PROGRAM + ARGS_SET ||
                   item.index == ARGS_PROGRAM + ARGS_ENGINE_OPTION) {
            items += std::string(item.text, size_t(item.name_length)) + "|" + item.value;
        } else if (item.text != nullptr) {
            items += item.text;
        }
    }
    return items;
}

TEST(ArgsReader, FormsOfOptionsAndOperands) {
    struct Case {
        std::vector<std::string> arguments;
        const char* items;
    } cases[] = {
        {{}, ""},
        {{"tool"}, ""}, // the mode word
        {{"tool", "-name", "a b", "-count", "-12", "-rate", "2.5", "-quiet"},
         "0:a b 1:-12 2:2.500000 3:"},
        // Two dashes, and the value after "=": it may hold "=" and be empty.
        {{"--name", "x", "--name=y=z", "-name=", "--count=7"}, "0:x 0:y=z 0: 1:7"},
        // A value is taken as it is, even when it looks like an option.
        {{"-name", "-quiet", "-name", "tool"}, "0:-quiet 0:tool"},
        // Repeats come in order; the mode word is skipped wherever it stands.
        {{"-count", "1", "tool", "-count", "2"}, "1:1 1:2"},
        // Empty arguments are skipped (XBoard adds one after a quoted last word).
        {{"", "-quiet", ""}, "3:"},
        {{"-count", "2147483647", "-count", "-2147483648", "-rate", "1e3", "-rate", ".5"},
         "1:2147483647 1:-2147483648 2:1000.000000 2:0.500000"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(walk(&test_tool, c.arguments), c.items) << shown;
    }
}

// The text as a POSIX regular expression that matches it anywhere.
std::string literal(const std::string& text) {
    std::string pattern;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// A range's ends are taken; a number past either, or none, is the usage error.
TEST(ArgsReader, NumbersOutsideTheRangeAreUsageErrors) {
    // At the indexes of T_COUNT and T_RATE, which the walk shows as numbers.
    const ArgOption options[] = {{"-unset", ARG_INTEGER, "N", ""},
                                 {"-n", ARG_INTEGER, "N", "", 1, 256},
                                 {"-x", ARG_REAL, "X", "", 0, 100}};
    const ArgMode mode = {"t", nullptr, "", options, 3, false, nullptr};
    EXPECT_EQ(walk(&mode, {"-n", "1", "-n", "256", "-x", "0", "-x", "100", "-x", "1e2"}),
              "1:1 1:256 2:0.000000 2:100.000000 2:100.000000");
    struct Case {
        const char* option;
        const char* value;
        const char* message;
    } cases[] = {
        {"-n", "0", "quendrix t: option \"-n\" needs a whole number from 1 to 256, not \"0\""},
        {"-n", "257", "option \"-n\" needs a whole number from 1 to 256, not \"257\""},
        {"-n", " 5", "not \" 5\""},
        {"-n", "5 ", "not \"5 \""},
        {"-n", "0x10", "not \"0x10\""},
        {"-n", "99999999999999999999", "not \"99999999999999999999\""},
        {"-x", "-0.001", "option \"-x\" needs a number from 0 to 100, not \"-0.001\""},
        {"-x", "nan", "not \"nan\""},
        // A number option left without a range takes no value at all.
        {"-unset", "0", "needs a whole number from 0 to -1, not \"0\""},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(walk(&mode, {c.option, c.value}), testing::ExitedWithCode(ARGS_USAGE_STATUS),
                    literal(c.message))
            << c.option << " " << c.value;
    }
}

TEST(ArgsReader, ModesWithAnEngineAlsoTakeTheProgramOptions) {
    EXPECT_EQ(walk(&test_engine_mode, {"run", "x.ini", "--engine", "sf -q", "--engine-dir=/e",
                                       "--ini", "a.ini", "--log", "q.log", "-quiet"}),
              "-1:x.ini 1000:sf -q 1001:/e 1002:a.ini 1005:q.log 3:");
    EXPECT_EQ(walk(&test_engine_mode, {"--set", "Book=true", "--engine-option=Move Overhead=50",
                                       "--", "-file", "--quiet"}),
              "1003:Book|true 1004:Move Overhead|50 -1:-file -1:--quiet");
}

std::string settings(const ArgSetting* list, int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += std::string(list[i].name) + "=" + list[i].value + ";";
    return text;
}

TEST(ArgsReader, ProgramOptionsGatherInOrder) {
    option_defaults();
    struct Case {
        std::vector<std::string> arguments;
        const char* ini_file; // "" for none
        bool reads_ini;
        const char* settings;
        const char* engine_options;
    } cases[] = {
        {{}, "", true, "", ""},
        {{"my.ini"}, "my.ini", true, "", ""},
        {{"--engine", "sf", "--engine-dir", "e", "--log", "q.log"},
         "",
         false,
         "EngineCommand=sf;EngineDir=e;LogFile=q.log;Log=true;",
         ""},
        // An INI file named as well is read, the command line over it.
        {{"--engine", "sf", "--ini", "a.ini", "--ini", "b.ini"},
         "b.ini",
         true,
         "EngineCommand=sf;",
         ""},
        {{"--set", "enginecommand=sf", "--set", "KibitzCommand=a=b", "--set", "kibitzcommand=c"},
         "",
         false,
         "enginecommand=sf;KibitzCommand=a=b;kibitzcommand=c;",
         ""},
        {{"--set", "OptionFile=o.ini"}, "o.ini", true, "OptionFile=o.ini;", ""},
        {{"--engine-option", "Hash=64", "--engine-option", "Hash=32", "x.ini"},
         "x.ini",
         true,
         "",
         "Hash=64;Hash=32;"},
    };
    for (Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("quendrix")};
        for (std::string& argument : c.arguments) argv.push_back(argument.data());
        CommandLine line;
        args_read_program(&test_engine_mode, int(argv.size()), argv.data(), &line);
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(line.ini_file != nullptr ? line.ini_file : "", std::string(c.ini_file)) << shown;
        EXPECT_EQ(args_reads_ini(&line), c.reads_ini) << shown;
        EXPECT_EQ(settings(line.settings, line.setting_nb), c.settings) << shown;
        EXPECT_EQ(settings(line.engine_options, line.engine_option_nb), c.engine_options) << shown;
        args_clear(&line);
    }
}

} // namespace

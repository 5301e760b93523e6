// The command-line reader of every mode: one walk over main's arguments
// against a table of the mode's options, in "-name VALUE", "--name VALUE" and
// "--name=VALUE" forms, with numbers checked against their ranges. A mistake
// ends the program with one line on standard error and exit status 2;
// "--help" prints the mode's options and ends with status 0. It also gathers the options of the
// modes with an engine (--engine, --ini, --set, ...) into a CommandLine record.
#pragma once

constexpr int ARGS_USAGE_STATUS = 2; // exit status of a command-line mistake

enum ArgKind {
    ARG_FLAG,    // no value
    ARG_TEXT,    // any text
    ARG_INTEGER, // a whole number from min to max
    ARG_REAL,    // a finite decimal number from min to max
    ARG_SETTING, // NAME=VALUE, both not empty
};

struct ArgOption {
    const char* name; // as the help shows it: "-pgn", "--engine"
    ArgKind kind;
    const char* value_name; // "FILE", "N" in the help; null for a flag
    const char* help;
    // The numbers an ARG_INTEGER or ARG_REAL takes. Every number option gives
    // its range; the empty one left here by default takes nothing.
    double min = 0;
    double max = -1;
};

// The largest whole number an ARG_INTEGER can take, for a range without an upper end.
constexpr double ARGS_INT_MAX = 2147483647.0;

struct ArgMode {
    const char* word;    // the mode word after the program name; null for the adapter
    const char* operand; // the one argument that is no option ("INI-FILE"); null: none
    const char* summary; // one line on what the mode does
    const ArgOption* options;
    int option_nb;
    bool program_options;        // also takes the engine and INI options below
    const ArgMode* const* modes; // further modes the help lists (null-ended), or null
};

// Indexes of the options of the modes with an engine, after the mode's own.
enum ArgProgramOption {
    ARGS_ENGINE,
    ARGS_ENGINE_DIR,
    ARGS_INI,
    ARGS_SET,
    ARGS_ENGINE_OPTION,
    ARGS_LOG,
    ARGS_PROGRAM_NB,
};

constexpr int ARGS_OPERAND = -1;   // ArgItem.index of an argument that is no option
constexpr int ARGS_PROGRAM = 1000; // ArgItem.index of program option i is ARGS_PROGRAM + i

// One option (with its value, already checked) or operand found on the line.
struct ArgItem {
    int index;           // into the mode's options, ARGS_PROGRAM + i, or ARGS_OPERAND
    const char* written; // the argument as given ("--engine=sf"), for messages
    const char* text;    // the value or the operand; null for a flag
    int integer;         // ARG_INTEGER
    double real;         // ARG_REAL
    int name_length;     // ARG_SETTING: NAME is the first name_length bytes of text
    const char* value;   // ARG_SETTING: VALUE
};

struct ArgReader {
    const ArgMode* mode;
    int argc;
    char** argv;
    int pos;            // next argument to look at
    bool operands_only; // after "--" every argument is an operand
};

// Starts a walk after the program name and the mode word.
void args_begin(ArgReader* reader, const ArgMode* mode, int argc, char* argv[]);
// The next option or operand; false at the end. Empty arguments are skipped
// (XBoard adds one after a quoted last word), and so is the mode word.
bool args_next(ArgReader* reader, ArgItem* item);
// Ends the program with the usage error: "quendrix[ MODE]: " and the message.
[[noreturn]] void args_fail(const ArgMode* mode, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The usage error for the mode's option (by index) that must be given and was not.
void args_require(const ArgMode* mode, int index, bool given);
// Prints the mode's usage and options (with its further modes) to standard output.
void args_help(const ArgMode* mode);

// A NAME=VALUE pair of the command line, both owned texts.
struct ArgSetting {
    char* name;
    char* value;
};

// What a mode with an engine takes from the command line, in its order.
struct CommandLine {
    const char* ini_file; // named by --ini, the operand or --set OptionFile=; or null
    bool engine_given;    // --engine or --set EngineCommand= was given
    ArgSetting* settings; // Quendrix options, applied after the INI file
    int setting_nb;
    ArgSetting* engine_options; // the engine's options, sent after the INI file's
    int engine_option_nb;
};

// Walks the whole line of a mode with an engine: gathers the program options
// and checks the mode's own, which the mode reads in a walk of its own.
void args_read_program(const ArgMode* mode, int argc, char* argv[], CommandLine* line);
// Frees the lists; the line is then empty.
void args_clear(CommandLine* line);
// Whether the INI file is read: it is named, or no engine is given without it.
bool args_reads_ini(const CommandLine* line);

/*
 * Parses command lines from option tables and collects the settings that apply to the whole
 * program. An ArgReader walks argv, and each args_next call yields one checked item whose index
 * tells an operand, an option of the mode or a program option apart. args_read_program makes its
 * own pass with such a reader, keeps the program options in a CommandLine and passes over those of
 * the mode. Item texts point into argv, while the collected settings are copies that args_clear
 * frees. Mistakes end the program through args_fail.
 */
#include "foundation/args.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/option.h"
#include "foundation/util.h"

// The order matters: args_find returns ARGS_PROGRAM plus the position in this table, and
// args_read_program switches on ARGS_PROGRAM plus ARGS_ENGINE and its siblings. A new row needs
// its constant at the same position.
static const ArgOption args_program_options[ARGS_PROGRAM_NB] = {
    {"--engine", ARG_TEXT, "CMD", "the engine's command line (EngineCommand); no INI file needed"},
    {"--engine-dir", ARG_TEXT, "DIR", "folder the engine is started in (EngineDir)"},
    {"--ini", ARG_TEXT, "FILE", "INI file to read first (default quendrix.ini, unless --engine)"},
    {"--set", ARG_SETTING, "NAME=VALUE", "one of Quendrix's own options (repeatable)"},
    {"--engine-option", ARG_SETTING, "NAME=VALUE",
     "an engine option, sent after the INI file's (repeatable)"},
    {"--log", ARG_TEXT, "FILE", "log every line to FILE (LogFile, and Log on)"},
};

// Callers count on this not returning: args_next, for one, goes on to use the option pointer right
// after reporting that it is null.
void args_fail(const ArgMode* mode, const char* format, ...) {
    fprintf(stderr, "quendrix%s%s: ", mode->word != nullptr ? " " : "",
            mode->word != nullptr ? mode->word : "");
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fprintf(stderr, "\n");
    my_quit(ARGS_USAGE_STATUS);
}

// " (see quendrix MODE --help)", after a mistake.
static void args_help_pointer(const ArgMode* mode, char* text, size_t size) {
    snprintf(text, size, " (see quendrix%s%s --help)", mode->word != nullptr ? " " : "",
             mode->word != nullptr ? mode->word : "");
}

// The index is a position in the mode's own table, not an ARGS_PROGRAM one. The caller keeps track
// of whether the option was given.
void args_require(const ArgMode* mode, int index, bool given) {
    if (given) return;
    char pointer[96];
    args_help_pointer(mode, pointer, sizeof pointer);
    args_fail(mode, "option \"%s\" is missing%s", mode->options[index].name, pointer);
}

void args_begin(ArgReader* reader, const ArgMode* mode, int argc, char* argv[]) {
    reader->mode = mode;
    reader->argc = argc;
    reader->argv = argv;
    // Starts after argv[0], the program's name.
    reader->pos = 1;
    reader->operands_only = false;
}

// The option named by the argument (one or two dashes, up to any "="), or null.
static const ArgOption* args_find(const ArgMode* mode, const char* arg, int* index) {
    // Dashes are dropped here and from the table's names, so "-log=x" and "--log=x" both give the
    // name "log" with length 3. Comparing the lengths as well keeps "eng" from matching "engine".
    const char* name = arg + (arg[1] == '-' ? 2 : 1);
    size_t length = strcspn(name, "=");
    auto matches = [&](const ArgOption& option) {
        const char* own = option.name + (option.name[1] == '-' ? 2 : 1);
        return strlen(own) == length && strncmp(own, name, length) == 0;
    };
    // The mode's own options are searched first, so one with the same name as a program option
    // takes precedence.
    for (int i = 0; i < mode->option_nb; i++) {
        if (matches(mode->options[i])) {
            *index = i;
            return &mode->options[i];
        }
    }
    if (!mode->program_options) return nullptr;
    for (int i = 0; i < ARGS_PROGRAM_NB; i++) {
        if (matches(args_program_options[i])) {
            *index = ARGS_PROGRAM + i;
            return &args_program_options[i];
        }
    }
    return nullptr;
}

// Checks the value of the option and reads it into the item.
static void args_read_value(const ArgMode* mode, const ArgOption* option, ArgItem* item) {
    const char* text = item->text;
    switch (option->kind) {
    case ARG_FLAG:
    case ARG_TEXT: return;
    case ARG_INTEGER:
    case ARG_REAL: {
        NumberRange range = {option->kind == ARG_INTEGER, option->min, option->max};
        double value = 0.0;
        if (!my_number_in_range(text, &range, &value)) {
            char takes[128];
            my_range_describe(&range, takes, sizeof takes);
            args_fail(mode, "option \"%s\" needs %s, not \"%s\"", option->name, takes, text);
        }
        item->integer = int(value);
        item->real = value;
        return;
    }
    case ARG_SETTING: {
        // The split is at the first "=", so "A=b=c" gives a name of length 1 and the value "b=c".
        // An empty name or an empty value is refused. The name isn't terminated in the text, which
        // is why its length is stored.
        const char* equal = strchr(text, '=');
        if (equal == nullptr || equal == text || equal[1] == '\0') {
            args_fail(mode, "option \"%s\" needs NAME=VALUE, not \"%s\"", option->name, text);
        }
        item->name_length = int(equal - text);
        item->value = equal + 1;
        return;
    }
    }
}

bool args_next(ArgReader* reader, ArgItem* item) {
    const ArgMode* mode = reader->mode;
    // The loop's own increment serves only the skipped arguments; the paths that return an item
    // advance pos themselves, so the next call starts at a fresh argument.
    for (; reader->pos < reader->argc; reader->pos++) {
        const char* arg = reader->argv[reader->pos];
        if (arg[0] == '\0') continue;
        // The word that selects the mode is still in argv and must not come back as an operand.
        if (mode->word != nullptr && my_str_equal(arg, mode->word)) continue;
        *item = {ARGS_OPERAND, arg, arg, 0, 0.0, 0, nullptr};
        // A lone "-" is an operand, and after "--" so is anything that starts with a dash,
        // "--help" included.
        if (reader->operands_only || arg[0] != '-' || arg[1] == '\0') {
            if (mode->operand == nullptr) args_fail(mode, "unexpected argument \"%s\"", arg);
            reader->pos++;
            return true;
        }
        if (my_str_equal(arg, "--")) {
            reader->operands_only = true;
            continue;
        }
        if (my_str_equal(arg, "--help") || my_str_equal(arg, "-help")) {
            args_help(mode);
            my_quit(0);
        }
        const ArgOption* option = args_find(mode, arg, &item->index);
        if (option == nullptr) {
            char pointer[96];
            args_help_pointer(mode, pointer, sizeof pointer);
            args_fail(mode, "unknown option \"%s\"%s", arg, pointer);
        }
        // Only the first "=" ends the option's name: "--set=Log=true" leaves the text "Log=true",
        // which args_read_value then splits into a name of length 3 and the value "true".
        const char* equal = strchr(arg, '=');
        if (option->kind == ARG_FLAG) {
            if (equal != nullptr) args_fail(mode, "option \"%s\" takes no value", option->name);
            item->text = nullptr;
        } else if (equal != nullptr) {
            item->text = equal + 1;
        } else if (reader->pos + 1 < reader->argc) {
            // The next argument is taken whatever it looks like, so a negative number can be a
            // value. With the increment before returning, pos moves past both arguments.
            item->text = reader->argv[++reader->pos];
        } else {
            args_fail(mode, "option \"%s\" needs a value (%s)", option->name, option->value_name);
        }
        args_read_value(mode, option, item);
        reader->pos++;
        return true;
    }
    return false;
}

static void args_print_options(const ArgOption* options, int count) {
    for (int i = 0; i < count; i++) {
        char left[64];
        snprintf(left, sizeof left, "%s%s%s", options[i].name,
                 options[i].value_name != nullptr ? " " : "",
                 options[i].value_name != nullptr ? options[i].value_name : "");
        printf("  %-28s %s\n", left, options[i].help);
    }
}

// The lead is "usage: " for the first line and seven blanks for the others, which lines the
// commands up.
static void args_print_usage(const ArgMode* mode, const char* lead) {
    char left[96];
    snprintf(left, sizeof left, "quendrix%s%s [OPTIONS]%s%s", mode->word != nullptr ? " " : "",
             mode->word != nullptr ? mode->word : "", mode->operand != nullptr ? " " : "",
             mode->operand != nullptr ? mode->operand : "");
    printf("%s%-38s %s\n", lead, left, mode->summary);
}

static void args_print_mode_options(const ArgMode* mode) {
    if (mode->option_nb == 0) return;
    printf("\nOptions of %s:\n", mode->word != nullptr ? mode->word : "the adapter");
    args_print_options(mode->options, mode->option_nb);
}

void args_help(const ArgMode* mode) {
    args_print_usage(mode, "usage: ");
    if (mode->modes != nullptr) {
        // The list of modes ends with a null pointer.
        for (int i = 0; mode->modes[i] != nullptr; i++) args_print_usage(mode->modes[i], "       ");
        printf("       quendrix --help | --version\n");
    }
    args_print_mode_options(mode);
    if (mode->program_options) {
        printf("\nOptions of every mode with an engine (over the INI file; the last wins):\n");
        args_print_options(args_program_options, ARGS_PROGRAM_NB);
    }
    if (mode->modes != nullptr) {
        for (int i = 0; mode->modes[i] != nullptr; i++) args_print_mode_options(mode->modes[i]);
    }
    printf("\nEvery option may be written with one or two dashes, its value after a blank\n"
           "or an \"=\"; \"--\" ends the options. The INI file and every option are\n"
           "described in \"man quendrix\" (in a clone of the sources: README.md).\n");
}

// A copy of the NAME=VALUE of the item into the growing list.
static void args_add_setting(ArgSetting** list, int* count, const char* name, int name_length,
                             const char* value) {
    *list = static_cast<ArgSetting*>(my_realloc(*list, sizeof(ArgSetting) * size_t(*count + 1)));
    // Taken after the reallocation, which may move the array; the reference holds only until the
    // next setting is added.
    ArgSetting& setting = (*list)[(*count)++];
    setting.name = static_cast<char*>(my_malloc(size_t(name_length) + 1));
    memcpy(setting.name, name, size_t(name_length));
    setting.name[name_length] = '\0';
    setting.value = my_str_copy(value);
}

// Settings are appended in command-line order and repeated names are kept, so whoever applies them
// in order lets the last one win. Going through here also makes "--set EngineCommand=..." count as
// giving an engine, just like "--engine".
static void args_add_option(CommandLine* line, const char* name, const char* value) {
    args_add_setting(&line->settings, &line->setting_nb, name, int(strlen(name)), value);
    if (my_str_equal_nocase(name, "EngineCommand")) line->engine_given = true;
    // This borrows the caller's text, which comes from argv, and not the copy made above;
    // args_clear therefore doesn't free it.
    if (my_str_equal_nocase(name, "OptionFile")) line->ini_file = value;
}

void args_read_program(const ArgMode* mode, int argc, char* argv[], CommandLine* line) {
    *line = {nullptr, false, nullptr, 0, nullptr, 0};
    ArgReader reader;
    args_begin(&reader, mode, argc, argv);
    ArgItem item;
    while (args_next(&reader, &item)) {
        switch (item.index) {
        case ARGS_OPERAND:
            // The operand names the INI file, and it is refused when an earlier operand, "--ini"
            // or an OptionFile setting has already named one.
            if (line->ini_file != nullptr) args_fail(mode, "unexpected argument \"%s\"", item.text);
            line->ini_file = item.text;
            break;
        case ARGS_PROGRAM + ARGS_ENGINE: args_add_option(line, "EngineCommand", item.text); break;
        case ARGS_PROGRAM + ARGS_ENGINE_DIR: args_add_option(line, "EngineDir", item.text); break;
        case ARGS_PROGRAM + ARGS_INI: line->ini_file = item.text; break;
        case ARGS_PROGRAM + ARGS_LOG:
            // One option becomes two settings, since naming a log file must also switch logging
            // on.
            args_add_option(line, "LogFile", item.text);
            args_add_option(line, "Log", "true");
            break;
        case ARGS_PROGRAM + ARGS_SET: {
            char name[256];
            // The option functions get a terminated name, while item.text runs on through
            // "=VALUE".
            snprintf(name, sizeof name, "%.*s", item.name_length, item.text);
            if (!option_known(name)) {
                args_fail(mode, "option \"--set\": Quendrix has no option \"%.*s\"",
                          item.name_length, item.text);
            }
            char takes[128];
            if (!option_accepts(name, item.value, takes, sizeof takes)) {
                args_fail(mode, "option \"--set\": %s takes %s, not \"%s\"", option_name(name),
                          takes, item.value);
            }
            args_add_option(line, name, item.value);
            break;
        }
        case ARGS_PROGRAM + ARGS_ENGINE_OPTION:
            // These go to a list of their own and aren't checked against Quendrix's option names,
            // because they are meant for the engine.
            args_add_setting(&line->engine_options, &line->engine_option_nb, item.text,
                             item.name_length, item.value);
            break;
        default: break; // the mode's own options: read by the mode
        }
    }
}

bool args_reads_ini(const CommandLine* line) {
    // With no arguments the INI file is read; with only "--engine" it isn't; with "--engine" and
    // "--ini" it is, as a named file always counts.
    return line->ini_file != nullptr || !line->engine_given;
}

static void args_free_settings(ArgSetting* list, int count) {
    for (int i = 0; i < count; i++) {
        free(list[i].name);
        free(list[i].value);
    }
    free(list);
}

void args_clear(CommandLine* line) {
    // Both lists own their names and values. The reset that follows leaves null lists and zero
    // counts, so clearing twice does no harm.
    args_free_settings(line->settings, line->setting_nb);
    args_free_settings(line->engine_options, line->engine_option_nb);
    *line = {nullptr, false, nullptr, 0, nullptr, 0};
}

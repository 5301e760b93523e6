#include "foundation/ini.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "foundation/args.h"
#include "foundation/option.h"
#include "foundation/util.h"

constexpr int INI_WARNING_SIZE = 512;
// The second line of the error for an INI file that is not there: the way on
// for a first start with nothing set.
static const char* const INI_FIRST_STEPS =
    "Start the engine without an INI file with \"quendrix --engine COMMAND\"; "
    "\"quendrix --help\" lists every option.\n";

static int ini_line_nb = 0; // lines of the INI file read so far
// Warnings given before the log was opened, for the log once it is.
static char** ini_early_warnings = nullptr;
static int ini_early_warning_nb = 0;
static bool ini_log_open = false;
static bool ini_was_read = false; // an INI file was read, not only the command line

bool ini_split_line(char* line, const char** name, const char** value) {
    char* cut = strchr(line, ';');
    if (cut != nullptr) *cut = '\0';
    cut = strchr(line, '#');
    if (cut != nullptr) *cut = '\0';

    char* equal = strchr(line, '=');
    if (equal == nullptr) return false;

    char* name_start = line;
    while (*name_start == ' ') name_start++;
    char* name_end = equal;
    while (name_end > name_start && name_end[-1] == ' ') name_end--;
    if (name_end == name_start) return false;

    char* value_start = equal + 1;
    while (*value_start == ' ') value_start++;
    char* value_end = value_start + strlen(value_start);
    while (value_end > value_start && value_end[-1] == ' ') value_end--;
    if (value_end == value_start) return false;

    *name_end = '\0';
    *value_end = '\0';
    *name = name_start;
    *value = value_start;
    return true;
}

bool ini_read_line(FILE* file, char* line) {
    if (!my_file_read_line(file, line, INI_LINE_SIZE)) return false;
    ini_line_nb++;
    // A full buffer may hold a line that goes on: what follows must be its end.
    if (strlen(line) == size_t(INI_LINE_SIZE - 1)) {
        int next = getc(file);
        if (next == '\r') next = getc(file);
        if (next != '\n' && next != EOF) {
            my_fatal_error("parse_option(): line %d of \"%s\" is longer than %d characters\n",
                           ini_line_nb, option_text("OptionFile"), INI_LINE_SIZE - 1);
        }
    }
    return true;
}

int ini_line_number() {
    return ini_line_nb;
}

void ini_warn(const char* format, ...) {
    char text[INI_WARNING_SIZE];
    int length = snprintf(text, sizeof text, "%s:%d: ", option_text("OptionFile"), ini_line_nb);
    if (length < 0 || length >= int(sizeof text)) length = 0;
    va_list args;
    va_start(args, format);
    vsnprintf(text + length, sizeof text - size_t(length), format, args);
    va_end(args);
    fprintf(stderr, "warning: %s\n", text);
    if (ini_log_open) {
        my_log_printf("QUENDRIX warning: %s\n", text);
        return;
    }
    size_t grown = sizeof(char*) * size_t(ini_early_warning_nb + 1);
    ini_early_warnings = static_cast<char**>(my_realloc(ini_early_warnings, grown));
    ini_early_warnings[ini_early_warning_nb++] = my_str_copy(text);
}

bool ini_setting(char* line, const char** name, const char** value) {
    if (ini_split_line(line, name, value)) return true;
    // The line is cut at its comment now; blanks alone are no mistake.
    if (strchr(line, '=') == nullptr && strspn(line, " \t") < strlen(line)) {
        char* text = line + strspn(line, " ");
        size_t length = strlen(text);
        while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
        ini_warn("no \"=\" in \"%s\" (ignored)", text);
    }
    return false;
}

// Whether a bracketed line of the program part looks like a mistyped
// "[Engine]" header: it names the engine ("[Engines]", "[Engine] ; comment",
// "[ engine ]") or is within two letters of it ("[Enigne]", "[Engin]").
static bool ini_looks_like_header(const char* line) {
    char text[INI_LINE_SIZE];
    size_t length = 0;
    for (const char* c = line; *c != '\0' && length < sizeof text - 1; c++) {
        if (*c != ' ' && *c != '\t') text[length++] = char(tolower((unsigned char)*c));
    }
    text[length] = '\0';
    if (strstr(text, "engine") != nullptr) return true;
    // Letters changed, added or dropped, counted by the edit distance.
    const char* header = "[engine]";
    size_t header_length = strlen(header);
    if (length > header_length + 2 || length + 2 < header_length) return false;
    int previous[INI_LINE_SIZE];
    int current[INI_LINE_SIZE];
    for (size_t j = 0; j <= length; j++) previous[j] = int(j);
    for (size_t i = 1; i <= header_length; i++) {
        current[0] = int(i);
        for (size_t j = 1; j <= length; j++) {
            int change = previous[j - 1] + (header[i - 1] == text[j - 1] ? 0 : 1);
            current[j] = std::min({change, previous[j] + 1, current[j - 1] + 1});
        }
        memcpy(previous, current, sizeof(int) * (length + 1));
    }
    return previous[length] <= 2;
}

// The end of the file came before "[Engine]": the error names the file, and
// the first heading that was probably meant to be the header.
[[noreturn]] static void ini_missing_header(FILE* file, int heading_line, const char* heading) {
    fclose(file);
    const char* file_name = option_text("OptionFile");
    if (heading_line > 0) {
        my_fatal_error("parse_option(): missing [Engine] section in \"%s\": is \"%s\" on line %d "
                       "meant to be \"[Engine]\"?\n",
                       file_name, heading, heading_line);
    }
    my_fatal_error("parse_option(): missing [Engine] section in \"%s\"\n", file_name);
}

// A setting of the program part: stored when the option takes the value,
// otherwise warned about, and the value it had stays.
static void ini_program_setting(const char* name, const char* value) {
    if (!option_known(name)) {
        ini_warn("unknown option \"%s\" (ignored)", name);
        return;
    }
    char takes[128];
    if (!option_accepts(name, value, takes, sizeof takes)) {
        ini_warn("%s takes %s, not \"%s\" (ignored)", option_name(name), takes, value);
        return;
    }
    option_store(name, value);
    option_set_origin(name, ini_line_nb);
}

// Reads the lines before "[Engine]" into the option table; the file stays open.
// When the file was not named and is not there, the error shows the way on.
static FILE* ini_read_program_part(bool named) {
    const char* file_name = option_text("OptionFile");
    FILE* file = fopen(file_name, "r");
    if (file == nullptr) {
        my_fatal_error("Can't open file \"%s\": %s\n%s", file_name, strerror(errno),
                       named ? "" : INI_FIRST_STEPS);
    }

    char line[INI_LINE_SIZE];
    char heading[INI_LINE_SIZE] = "";
    int heading_line = 0;
    for (;;) {
        if (!ini_read_line(file, line)) ini_missing_header(file, heading_line, heading);
        if (my_str_equal_nocase(line, "[engine]")) return file;
        const char* first = line + strspn(line, " \t");
        if (*first == '[') {
            // A heading of the program's own part, unless it is a mistyped header.
            if (heading_line == 0 && ini_looks_like_header(line)) {
                heading_line = ini_line_nb;
                snprintf(heading, sizeof heading, "%s", line);
            }
            if (line[0] == '[') continue;
        }
        const char* name;
        const char* value;
        if (ini_setting(line, &name, &value)) ini_program_setting(name, value);
    }
}

// A setting that a fatal error points at, and what else the user can do.
struct IniHint {
    const char* operation; // the message starts with it, or
    const char* mention;   // the message names it
    const char* option;    // the setting to check
    const char* also;      // more advice, after the setting's place
};

static const IniHint INI_HINTS[] = {
    {nullptr, "EngineCommand", "EngineCommand",
     "; run that command in a terminal to see what it says"},
    {nullptr, "EngineDir", "EngineDir", ""},
    {"book_", nullptr, "BookFile", ", or set Book = false"},
};

// Where the option's value came from, for a hint: "on line 3 of quendrix.ini".
static void ini_describe_origin(const char* option, char* text, size_t size) {
    int origin = option_origin(option);
    if (origin == OPTION_FROM_COMMAND_LINE) {
        snprintf(text, size, "on the command line");
    } else if (origin == OPTION_FROM_DEFAULT && !ini_was_read) {
        snprintf(text, size, "(not set, so \"%s\"; set it with --set %s=...)", option_text(option),
                 option);
    } else if (origin == OPTION_FROM_DEFAULT) {
        snprintf(text, size, "(not set, so \"%s\"; set it in %s or on the command line)",
                 option_text(option), option_text("OptionFile"));
    } else {
        snprintf(text, size, "on line %d of %s", origin, option_text("OptionFile"));
    }
}

void ini_user_error(const char* message, char* text, int size) {
    my_message_for_user(message, text, size);
    for (const IniHint& hint : INI_HINTS) {
        bool points = hint.operation != nullptr
                          ? strncmp(message, hint.operation, strlen(hint.operation)) == 0
                          : strstr(message, hint.mention) != nullptr;
        if (!points) continue;
        char origin[INI_LINE_SIZE * 2];
        ini_describe_origin(hint.option, origin, sizeof origin);
        size_t length = strlen(text);
        const char* stop = length > 0 && text[length - 1] == '.' ? " " : ". ";
        snprintf(text + length, size_t(size) - length, "%sCheck %s %s%s.", stop, hint.option,
                 origin, hint.also);
        return;
    }
}

// The log is open (or stays off): the warnings given so far go into it.
static void ini_log_early_warnings() {
    ini_log_open = true;
    for (int i = 0; i < ini_early_warning_nb; i++) {
        my_log_printf("QUENDRIX warning: %s\n", ini_early_warnings[i]);
        free(ini_early_warnings[i]);
    }
    free(ini_early_warnings);
    ini_early_warnings = nullptr;
    ini_early_warning_nb = 0;
}

FILE* parse_option(const CommandLine* line) {
    ini_line_nb = 0;
    ini_log_open = false;
    FILE* file = nullptr;
    ini_was_read = args_reads_ini(line);
    if (ini_was_read) {
        if (line->ini_file != nullptr) option_store("OptionFile", line->ini_file);
        file = ini_read_program_part(line->ini_file != nullptr);
    }
    // The command line wins over the INI file.
    for (int i = 0; i < line->setting_nb; i++) {
        option_store(line->settings[i].name, line->settings[i].value);
        option_set_origin(line->settings[i].name, OPTION_FROM_COMMAND_LINE);
    }

    if (option_flag("Log")) my_log_start(option_text("LogFile"));
    my_log_printf("QUENDRIX *** START ***\n");
    if (file != nullptr) {
        my_log_printf("QUENDRIX INI file \"%s\"\n", option_text("OptionFile"));
    } else {
        my_log_printf("QUENDRIX no INI file\n");
    }
    ini_log_early_warnings();
    return file;
}

#include "foundation/ini.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "foundation/args.h"
#include "foundation/option.h"
#include "foundation/util.h"

constexpr int INI_WARNING_SIZE = 512;

static int ini_line_nb = 0; // lines of the INI file read so far
// Warnings given before the log was opened, for the log once it is.
static char** ini_early_warnings = nullptr;
static int ini_early_warning_nb = 0;
static bool ini_log_open = false;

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

// Reads the lines before "[Engine]" into the option table; the file stays open.
static FILE* ini_read_program_part() {
    const char* file_name = option_text("OptionFile");
    FILE* file = fopen(file_name, "r");
    if (file == nullptr) my_fatal_error("Can't open file \"%s\": %s\n", file_name, strerror(errno));

    char line[INI_LINE_SIZE];
    for (;;) {
        if (!ini_read_line(file, line)) {
            fclose(file);
            my_fatal_error("parse_option(): missing [Engine] section\n");
        }
        if (my_str_equal_nocase(line, "[engine]")) return file;
        if (line[0] == '[') continue; // a heading of the program's own part
        const char* name;
        const char* value;
        if (ini_setting(line, &name, &value) && !option_store(name, value)) {
            ini_warn("unknown option \"%s\" (ignored)", name);
        }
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
    if (args_reads_ini(line)) {
        if (line->ini_file != nullptr) option_store("OptionFile", line->ini_file);
        file = ini_read_program_part();
    }
    // The command line wins over the INI file.
    for (int i = 0; i < line->setting_nb; i++) {
        option_store(line->settings[i].name, line->settings[i].value);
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

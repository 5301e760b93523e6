#include "foundation/ini.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/engine_start.h"
#include "foundation/option.h"
#include "foundation/util.h"

static int ini_line = 0;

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
    ini_line++;
    // A full buffer may hold a line that goes on: what follows must be its end.
    if (strlen(line) == size_t(INI_LINE_SIZE - 1)) {
        int next = getc(file);
        if (next == '\r') next = getc(file);
        if (next != '\n' && next != EOF) {
            my_fatal_error("parse_option(): line %d of \"%s\" is longer than %d characters\n",
                           ini_line, option_text("OptionFile"), INI_LINE_SIZE - 1);
        }
    }
    return true;
}

int ini_line_number() {
    return ini_line;
}

void parse_option() {
    const char* file_name = option_text("OptionFile");
    FILE* file = fopen(file_name, "r");
    if (file == nullptr) my_fatal_error("Can't open file \"%s\": %s\n", file_name, strerror(errno));

    char line[INI_LINE_SIZE];
    ini_line = 0;
    for (;;) {
        if (!ini_read_line(file, line)) {
            fclose(file);
            my_fatal_error("parse_option(): missing [Engine] section\n");
        }
        if (my_str_equal_nocase(line, "[engine]")) break;
        const char* name;
        const char* value;
        if (ini_split_line(line, &name, &value)) option_store(name, value);
    }

    if (option_flag("Log")) my_log_start(option_text("LogFile"));
    my_log_printf("QUENDRIX *** START ***\n");
    my_log_printf("QUENDRIX INI file \"%s\"\n", option_text("OptionFile"));

    engine_startup(file);
}

// INI files: lines of "name = value ; comment" read through the program's
// line reader in 256-byte lines, the program part stored into the option
// table up to "[Engine]" when the option takes the value (and then reads back
// inside its range), the engine part split as the engine start-up splits it,
// and every option read through each typed reader. The file is never
// handed to parse_option itself: its engine part would start the command the
// input names.
#include <cstring>

#include "foundation/ini.h"
#include "foundation/option.h"
#include "foundation/util.h"
#include "fuzz_support.h"

constexpr int INI_FUZZ_LINE_SIZE = 256;

static const char* const INI_FUZZ_OPTIONS[] = {
    "OptionFile",  "EngineName", "EngineDir",   "EngineCommand", "Log",       "LogFile",
    "Chess960",    "Resign",     "ResignMoves", "ResignScore",   "MateScore", "Book",
    "BookFile",    "BookRandom", "BookLearn",   "KibitzMove",    "KibitzPV",  "KibitzCommand",
    "KibitzDelay", "ShowPonder", "UCIVersion",  "CanPonder",     "SyncStop",  "PromoteWorkAround",
};

static void ini_fuzz_check_split(char* line) {
    size_t length = strlen(line);
    const char* name;
    const char* value;
    if (!ini_split_line(line, &name, &value)) return;
    // Both parts are non-empty texts within the line, trimmed of blanks.
    FUZZ_CHECK(name >= line && name < line + length && value > name && value < line + length);
    FUZZ_CHECK(name[0] != '\0' && name[0] != ' ' && name[strlen(name) - 1] != ' ');
    FUZZ_CHECK(value[0] != '\0' && value[0] != ' ' && value[strlen(value) - 1] != ' ');
}

// The number options and their ranges, as the typed readers see them.
static void ini_fuzz_check_range(const char* name) {
    if (my_str_equal_nocase(name, "ResignMoves")) {
        int moves = option_integer(name);
        FUZZ_CHECK(moves >= 1 && moves <= 1000);
    } else if (my_str_equal_nocase(name, "ResignScore")) {
        int score = option_integer(name);
        FUZZ_CHECK(score >= -1000000 && score <= 1000000);
    } else if (my_str_equal_nocase(name, "MateScore")) {
        int score = option_integer(name);
        FUZZ_CHECK(score >= 100 && score <= 1000000);
    } else if (my_str_equal_nocase(name, "UCIVersion")) {
        int version = option_integer(name);
        FUZZ_CHECK(version == 1 || version == 2);
    } else if (my_str_equal_nocase(name, "KibitzDelay")) {
        double delay = option_real(name);
        FUZZ_CHECK(delay >= 0.0 && delay <= 86400.0);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    option_defaults();
    FILE* file = fuzz_open_memory(data, size);
    FUZZ_CHECK(fuzz_guarded([&] {
        char line[INI_FUZZ_LINE_SIZE];
        bool engine_part = false;
        while (my_file_read_line(file, line, INI_FUZZ_LINE_SIZE)) {
            FUZZ_CHECK(strlen(line) < INI_FUZZ_LINE_SIZE);
            if (!engine_part && my_str_equal_nocase(line, "[engine]")) {
                engine_part = true;
                continue;
            }
            char copy[INI_FUZZ_LINE_SIZE];
            memcpy(copy, line, sizeof copy);
            ini_fuzz_check_split(copy);
            const char* name;
            const char* value;
            if (!engine_part && ini_split_line(line, &name, &value) && option_known(name)) {
                // A value the strict check takes reads back inside its range.
                char takes[128];
                if (option_accepts(name, value, takes, sizeof takes)) {
                    option_store(name, value);
                    ini_fuzz_check_range(name);
                }
            }
        }
        for (const char* name : INI_FUZZ_OPTIONS) {
            FUZZ_CHECK(option_text(name) != nullptr);
            option_flag(name);
            option_integer(name);
            option_real(name);
        }
    }));
    fclose(file);
    return 0;
}

#include "foundation/util.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/platform.h"
#include "foundation/progress.h"

static FILE* log_file = nullptr;
static bool fatal_active = false;
static QuitRoutine quit_routine = nullptr;
static FatalNotice fatal_notice = nullptr;

void my_startup() {
    fatal_active = false;
    log_file = nullptr;
    setbuf(stdin, nullptr);
    setbuf(stdout, nullptr);
}

void my_seed_random() {
    srand(unsigned(uint32_t(time(nullptr))));
}

// The book's weighted choice relies on rand() giving 15 bits, 0..32767.
int my_random_below(int n) {
    int r = rand() & 0x7FFF;
    double x = double(r) * 0.000030517578125;
    x *= n;
    return int(std::floor(x));
}

// The leading decimal number as a formatted scan reads it, but through strtoll,
// whose result for a number beyond the 64-bit range is defined: the range's end.
int64_t my_parse_int64(const char* text) {
    long long value = strtoll(text, nullptr, 10);
    return int64_t(value);
}

int my_parse_int(const char* text) {
    long long value = strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

bool my_number_in_range(const char* text, const NumberRange* range, double* value) {
    // strtol and strtod skip leading blanks, which a setting may not have.
    if (text[0] == '\0' || text[0] == ' ' || text[0] == '\t') return false;
    char* end = nullptr;
    errno = 0;
    double number = 0.0;
    if (range->whole) {
        long long whole = strtoll(text, &end, 10);
        if (errno == ERANGE) return false;
        number = double(whole);
    } else {
        number = strtod(text, &end);
        if (!std::isfinite(number)) return false;
    }
    if (end == text || *end != '\0' || number < range->min || number > range->max) return false;
    *value = number;
    return true;
}

void my_range_describe(const NumberRange* range, char* text, int size) {
    const char* kind = range->whole ? "a whole number" : "a number";
    // A whole number's range that ends at the int's end has no upper limit to tell.
    if (range->whole && range->max >= double(INT_MAX)) {
        snprintf(text, size_t(size), "%s of at least %.15g", kind, range->min);
    } else {
        snprintf(text, size_t(size), "%s from %.15g to %.15g", kind, range->min, range->max);
    }
}

void my_set_quit(QuitRoutine routine) {
    quit_routine = routine;
}

QuitRoutine my_quit_routine() {
    return quit_routine;
}

void my_quit(int status) {
    if (quit_routine != nullptr) quit_routine(status);
    // Without a routine, or should one return, the program still ends here.
    exit(status);
}

void my_set_fatal_notice(FatalNotice notice) {
    fatal_notice = notice;
}

void my_log_start(const char* file_name) {
    log_file = fopen(file_name, "a");
}

bool my_log_active() {
    return log_file != nullptr;
}

void my_log_printf(const char* format, ...) {
    if (log_file == nullptr) return;
    va_list args;
    va_start(args, format);
    vfprintf(log_file, format, args);
    va_end(args);
    fflush(log_file);
}

void my_fatal_error(const char* format, ...) {
    // The message starts a line of its own, not the end of a progress bar.
    progress_hide_any();
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    vfprintf(stderr, format, args);
    if (log_file != nullptr) vfprintf(log_file, format, copy);
    va_end(copy);
    va_end(args);
    if (fatal_active) {
        my_log_printf("QUENDRIX *** RECURSIVE ERROR ***\n");
        exit(1);
    }
    fatal_active = true;
    if (fatal_notice != nullptr) {
        char message[1024];
        va_start(args, format);
        vsnprintf(message, sizeof message, format, args);
        va_end(args);
        fatal_notice(message);
    }
    my_quit(1);
}

// An operation's name: letters, digits and "_", then "(): ".
static size_t my_operation_length(const char* text) {
    size_t length = 0;
    while (isalnum((unsigned char)text[length]) || text[length] == '_') length++;
    if (length == 0 || strncmp(text + length, "(): ", 4) != 0) return 0;
    return length + 4;
}

void my_message_for_user(const char* message, char* text, int size) {
    if (size <= 0) return;
    for (size_t skip; (skip = my_operation_length(message)) > 0;) message += skip;
    int at = 0;
    for (const char* c = message; *c != '\0' && at < size - 1; c++) {
        bool blank = *c == '\n' || *c == '\r';
        if (blank && (at == 0 || text[at - 1] == ' ')) continue;
        // A line that ends without a stop gets one before the next line.
        if (blank && c[1] != '\0' && c[1] != '\n' && strchr(".:;!?", text[at - 1]) == nullptr &&
            at < size - 2) {
            text[at++] = '.';
        }
        text[at++] = blank ? ' ' : *c;
    }
    while (at > 0 && text[at - 1] == ' ') at--;
    text[at] = '\0';
}

bool my_file_read_line(FILE* file, char* buffer, int size) {
    if (fgets(buffer, size, file) == nullptr) {
        if (feof(file)) return false;
        my_fatal_error("my_file_read_line(): fgets(): %s\n", strerror(errno));
    }
    char* out = buffer;
    for (const char* in = buffer; *in != '\0'; in++) {
        if (*in != '\r' && *in != '\n') *out++ = *in;
    }
    *out = '\0';
    return true;
}

bool my_str_empty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

bool my_str_equal(const char* a, const char* b) {
    return strcmp(a, b) == 0;
}

// ASCII letters only: names of options and protocol words are ASCII, and the
// program never sets a locale. Inline, because option names are compared on
// every look-up of the option table, several times a move.
static inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool my_str_equal_nocase(const char* a, const char* b) {
    for (;; a++, b++) {
        if (*a != *b && ascii_lower(*a) != ascii_lower(*b)) return false;
        if (*a == '\0') return true;
    }
}

int my_str_distance_nocase(const char* a, const char* b) {
    constexpr size_t LONGEST = 255;
    size_t length_a = strlen(a);
    size_t length_b = strlen(b);
    if (length_a > LONGEST || length_b > LONGEST) return INT_MAX;
    // One row of the edit table at a time: row[j] is the distance between
    // the first i characters of a and the first j of b.
    int row[LONGEST + 1];
    for (size_t j = 0; j <= length_b; j++) row[j] = int(j);
    for (size_t i = 1; i <= length_a; i++) {
        int diagonal = row[0];
        row[0] = int(i);
        for (size_t j = 1; j <= length_b; j++) {
            int above = row[j];
            int replace = diagonal + (ascii_lower(a[i - 1]) == ascii_lower(b[j - 1]) ? 0 : 1);
            row[j] = std::min(std::min(above + 1, row[j - 1] + 1), replace);
            diagonal = above;
        }
    }
    return row[length_b];
}

char* my_str_copy(const char* text) {
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(my_malloc(size));
    memcpy(copy, text, size);
    return copy;
}

// Copies before freeing, so that assigning a slot its own text is harmless.
void my_str_assign(char** slot, const char* text) {
    char* copy = my_str_copy(text);
    my_str_clear(slot);
    *slot = copy;
}

void my_str_clear(char** slot) {
    if (*slot != nullptr) {
        free(*slot);
        *slot = nullptr;
    }
}

void* my_malloc(size_t size) {
    void* block = malloc(size);
    if (block == nullptr) my_fatal_error("my_malloc(): malloc(): %s\n", strerror(errno));
    return block;
}

void* my_calloc(size_t count, size_t size) {
    void* block = calloc(count, size);
    if (block == nullptr) my_fatal_error("my_calloc(): calloc(): %s\n", strerror(errno));
    return block;
}

void* my_realloc(void* block, size_t size) {
    void* grown = realloc(block, size);
    if (grown == nullptr) my_fatal_error("my_realloc(): realloc(): %s\n", strerror(errno));
    return grown;
}

double my_clock_seconds() {
    return double(platform_clock_ms()) / 1000.0;
}

void my_timer_clear(Timer* timer) {
    timer->start = 0.0;
    timer->elapsed = 0.0;
    timer->running = false;
}

void my_timer_begin(Timer* timer) {
    timer->start = 0.0;
    timer->elapsed = 0.0;
    timer->running = true;
    timer->start = my_clock_seconds();
}

void my_timer_end(Timer* timer) {
    timer->elapsed += my_clock_seconds() - timer->start;
    timer->running = false;
    timer->start = 0.0;
}

double my_timer_read(const Timer* timer) {
    double seconds = timer->elapsed;
    if (timer->running) seconds += my_clock_seconds() - timer->start;
    return seconds < 0.0 ? 0.0 : seconds;
}

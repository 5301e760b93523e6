#include "fuzz_support.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "book/book.h"
#include "chess/attack.h"
#include "chess/key.h"
#include "chess/piece.h"
#include "chess/square.h"
#include "foundation/option.h"
#include "foundation/util.h"

FILE* fuzz_report = stderr;

static jmp_buf fuzz_jump;
static bool fuzz_armed = false;

// Every end of the program, fatal errors included, passes through the
// installed quit routine. Inside fuzz_call it returns to the target; anywhere
// else it is a real crash.
static void fuzz_quit(int) {
    if (!fuzz_armed) abort();
    fuzz_armed = false;
    longjmp(fuzz_jump, 1);
}

// Reentrant: a guarded body may run guarded bodies of its own.
bool fuzz_call(void (*body)(void*), void* context) {
    jmp_buf outer;
    memcpy(outer, fuzz_jump, sizeof outer);
    bool outer_armed = fuzz_armed;
    // my_startup forgets an earlier fatal error, so that the next one is not
    // taken for an error raised while quitting.
    my_startup();
    bool finished;
    if (setjmp(fuzz_jump) == 0) {
        fuzz_armed = true;
        body(context);
        finished = true;
    } else {
        finished = false;
    }
    memcpy(fuzz_jump, outer, sizeof outer);
    fuzz_armed = outer_armed;
    return finished;
}

static char scratch_dir[256] = "";

// Removes the scratch folder and whatever the code under test left in it.
static void fuzz_remove_scratch() {
    DIR* dir = opendir(scratch_dir);
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        char path[512];
        snprintf(path, sizeof path, "%s/%s", scratch_dir, entry->d_name);
        unlink(path);
    }
    closedir(dir);
    rmdir(scratch_dir);
}

void fuzz_init() {
    static bool done = false;
    if (done) return;
    done = true;
    my_startup();
    my_set_quit(fuzz_quit);
    option_defaults();
    cell_tables_init();
    piece_tables_init();
    attack_tables_init();
    key_tables_init();
    srand(1);

    // QUENDRIX_FUZZ_STDOUT=1 keeps it, to see what an input makes the program say.
    const char* keep = getenv("QUENDRIX_FUZZ_STDOUT");
    int null_fd = keep != nullptr && keep[0] == '1' ? -1 : open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 1);
        close(null_fd);
    }

    // libFuzzer took its own copy of the stream at start-up, and the
    // sanitizers write to the descriptor: only the program's messages go.
    fuzz_report = stderr;
    const char* keep_errors = getenv("QUENDRIX_FUZZ_STDERR");
    if (keep_errors == nullptr || keep_errors[0] != '1') {
        FILE* quiet = fopen("/dev/null", "w");
        if (quiet != nullptr) stderr = quiet;
    }

    const char* tmp = getenv("TMPDIR");
    snprintf(scratch_dir, sizeof scratch_dir, "%s/quendrix-fuzz-XXXXXX",
             tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp");
    if (mkdtemp(scratch_dir) == nullptr) abort();
    atexit(fuzz_remove_scratch);
}

void fuzz_text(const uint8_t* data, size_t data_size, char* text, size_t size) {
    size_t length = data_size < size - 1 ? data_size : size - 1;
    memcpy(text, data, length);
    text[length] = '\0';
}

bool fuzz_next_line(const uint8_t* data, size_t data_size, size_t* pos, char* line, size_t size) {
    if (*pos >= data_size) return false;
    size_t start = *pos;
    size_t end = start;
    while (end < data_size && data[end] != '\n') end++;
    *pos = end < data_size ? end + 1 : end;
    if (end > start && data[end - 1] == '\r') end--;
    fuzz_text(data + start, end - start, line, size);
    return true;
}

const char* fuzz_scratch_path(const char* name) {
    static char paths[4][512];
    static int next = 0;
    char* path = paths[next];
    next = (next + 1) % 4;
    snprintf(path, sizeof paths[0], "%s/%s", scratch_dir, name);
    return path;
}

const char* fuzz_write_file(const uint8_t* data, size_t size, int slot) {
    static char paths[2][512];
    char* path = paths[slot & 1];
    snprintf(path, sizeof paths[0], "%s/input%d", scratch_dir, slot & 1);
    FILE* file = fopen(path, "wb");
    if (file == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, file) != size) abort();
    fclose(file);
    return path;
}

int64_t fuzz_written_book_entries(const char* path) {
    int64_t count = 0;
    FUZZ_CHECK(fuzz_guarded([&] {
        FILE* file = book_file_open(path, "rb");
        count = book_check(file, path);
        book_file_close(file);
    }));
    return count;
}

FILE* fuzz_open_memory(const uint8_t* data, size_t size) {
    // fmemopen refuses a size of 0; an empty stream reads as at its end at once.
    static char empty[1] = {0};
    FILE* file =
        size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r") : fmemopen(empty, 1, "r");
    if (file == nullptr) abort();
    if (size == 0) fgetc(file);
    return file;
}

void fuzz_check_failed(const char* condition, const char* file, int line) {
    fprintf(fuzz_report, "%s:%d: check failed: %s\n", file, line, condition);
    abort();
}

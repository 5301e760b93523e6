#include "book/make_spill.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/util.h"

void spill_open(SpillFiles* spill, const char* book_path) {
    size_t size = strlen(book_path) + 32;
    char* path = static_cast<char*>(my_malloc(size));
    int attempt = 0;
    for (SpillRange& range : spill->ranges) {
        range.buffered = 0;
        range.file = nullptr;
        // "x" never takes a file that exists; the name is given up at once,
        // the open file stays until it is closed or the program ends.
        while (range.file == nullptr) {
            snprintf(path, size, "%s.pairs%d", book_path, attempt++);
            range.file = fopen(path, "wb+x");
            if (range.file == nullptr && (errno != EEXIST || attempt > 100000)) {
                my_fatal_error("book_make(): can't create temporary file \"%s\": %s\n", path,
                               strerror(errno));
            }
        }
        remove(path);
    }
    free(path);
}

static void spill_flush(SpillRange* range) {
    if (range->buffered == 0) return;
    size_t count = size_t(range->buffered);
    if (fwrite(range->buffer, sizeof(PlayedPair), count, range->file) != count) {
        my_fatal_error("book_make(): can't write temporary file: %s\n", strerror(errno));
    }
    range->buffered = 0;
}

void spill_add(SpillFiles* spill, const PlayedPair* pair) {
    SpillRange* range = &spill->ranges[pair->key >> (64 - SPILL_RANGE_BITS)];
    if (range->buffered == SPILL_BUFFER_PAIRS) spill_flush(range);
    range->buffer[range->buffered++] = *pair;
}

void spill_rewind(SpillFiles* spill) {
    for (SpillRange& range : spill->ranges) {
        spill_flush(&range);
        if (fflush(range.file) != 0 || fseek(range.file, 0, SEEK_SET) != 0) {
            my_fatal_error("book_make(): can't write temporary file: %s\n", strerror(errno));
        }
    }
}

int spill_read(SpillFiles* spill, int range, PlayedPair* pairs, int max) {
    FILE* file = spill->ranges[range].file;
    size_t got = fread(pairs, sizeof(PlayedPair), size_t(max), file);
    if (got == 0 && ferror(file)) {
        my_fatal_error("book_make(): can't read temporary file: %s\n", strerror(errno));
    }
    return int(got);
}

void spill_close(SpillFiles* spill) {
    for (SpillRange& range : spill->ranges) {
        if (range.file != nullptr) fclose(range.file);
        range.file = nullptr;
    }
}

#include "book/make_spill.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/util.h"

void spill_open(SpillFiles* spill, const char* book_path, int range_nb, int shift) {
    spill->range_nb = range_nb;
    spill->shift = shift;
    spill->ranges = static_cast<SpillRange*>(my_malloc(sizeof(SpillRange) * size_t(range_nb)));
    size_t size = strlen(book_path) + 32;
    char* path = static_cast<char*>(my_malloc(size));
    int attempt = 0;
    for (int r = 0; r < range_nb; r++) {
        SpillRange& range = spill->ranges[r];
        range.pairs = 0;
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

int spill_range_of(const SpillFiles* spill, uint64_t key) {
    return int((key >> spill->shift) & uint64_t(spill->range_nb - 1));
}

void spill_add(SpillFiles* spill, const PlayedPair* pair) {
    SpillRange* range = &spill->ranges[spill_range_of(spill, pair->key)];
    if (range->buffered == SPILL_BUFFER_PAIRS) spill_flush(range);
    range->buffer[range->buffered++] = *pair;
    range->pairs++;
}

void spill_rewind(SpillFiles* spill) {
    for (int r = 0; r < spill->range_nb; r++) {
        SpillRange& range = spill->ranges[r];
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
    for (int r = 0; r < spill->range_nb; r++) {
        if (spill->ranges[r].file != nullptr) fclose(spill->ranges[r].file);
    }
    free(spill->ranges);
    spill->ranges = nullptr;
    spill->range_nb = 0;
}

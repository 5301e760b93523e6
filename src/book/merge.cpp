#include "book/merge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "foundation/util.h"

// One input book: its stream, its number of whole entries, and the entry last
// read. The merge asks for the same entry again until it takes it and then
// for the next one, so the entry is kept and the stream is repositioned only
// when it is not already there (a seek costs a system call even within the
// stream's buffer).
struct MergeFile {
    FILE* file;
    int count;
    int loaded;   // index of entry, -1 before the first read
    int position; // entry index the stream stands at
    BookEntry entry;
};

static void merge_open(const char* mode, MergeFile* file, const char* path) {
    file->file = book_file_open(path, mode);
    file->count = book_file_count(file->file);
    file->loaded = -1;
    file->position = file->count;
}

// False past either end of the book; otherwise reads entry index into entry.
static bool merge_read_entry(MergeFile* file, int index, BookEntry* entry) {
    if (index < 0 || index >= file->count) return false;
    if (index != file->loaded) {
        if (index != file->position) book_file_seek_entry(file->file, index, "read_entry");
        book_file_get(file->file, &file->entry);
        file->loaded = index;
        file->position = index + 1;
    }
    *entry = file->entry;
    return true;
}

static void merge_write_entry(BookWriter* out, const BookEntry* entry) {
    book_writer_put(out, entry);
}

enum MergeOption { MERGE_IN1, MERGE_IN2, MERGE_OUT, MERGE_OPTION_NB };

static const ArgOption book_merge_options[MERGE_OPTION_NB] = {
    {"-in1", ARG_TEXT, "FILE", "the book with priority"},
    {"-in2", ARG_TEXT, "FILE", "the second book"},
    {"-out", ARG_TEXT, "FILE", "the book to write (default out.bin)"},
};

const ArgMode book_merge_arg_mode = {
    .word = "merge-book",
    .operand = nullptr,
    .summary = "merge two opening books",
    .options = book_merge_options,
    .option_nb = MERGE_OPTION_NB,
    .program_options = false,
    .modes = nullptr,
};

void book_merge(int argc, char* argv[]) {
    const char* in1_path = nullptr;
    const char* in2_path = nullptr;
    const char* out_path = "out.bin";

    ArgReader reader;
    args_begin(&reader, &book_merge_arg_mode, argc, argv);
    ArgItem item;
    while (args_next(&reader, &item)) {
        switch (item.index) {
        case MERGE_IN1: in1_path = item.text; break;
        case MERGE_IN2: in2_path = item.text; break;
        case MERGE_OUT: out_path = item.text; break;
        default: break;
        }
    }
    if (in1_path == nullptr) my_fatal_error("book_merge(): missing option \"-in1\"\n");
    if (in2_path == nullptr) my_fatal_error("book_merge(): missing option \"-in2\"\n");

    MergeFile in1, in2;
    merge_open("rb", &in1, in1_path);
    merge_open("rb", &in2, in2_path);
    BookWriter out;
    if (!book_writer_open(&out, out_path)) {
        my_fatal_error("book_open(): can't open file \"%s\": %s\n", out_path, strerror(errno));
    }

    int i1 = 0, i2 = 0, skipped = 0;
    BookEntry e1, e2;
    while (true) {
        bool has1 = merge_read_entry(&in1, i1, &e1);
        bool has2 = merge_read_entry(&in2, i2, &e2);
        if (!has1 && !has2) break;
        if (!has1) {
            merge_write_entry(&out, &e2);
            i2++;
        } else if (!has2 || e1.key < e2.key) {
            merge_write_entry(&out, &e1);
            i1++;
        } else if (e2.key < e1.key) {
            merge_write_entry(&out, &e2);
            i2++;
        } else {
            // The first book has this position: all of the second's entries for it go.
            skipped++;
            i2++;
        }
    }

    book_file_close(in1.file);
    book_file_close(in2.file);
    book_writer_finish(&out);

    if (skipped != 0) printf("skipped %d entr%s.\n", skipped, skipped > 1 ? "ies" : "y");
    printf("done!\n");
}

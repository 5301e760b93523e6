#include "book/merge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "foundation/util.h"

// One input book, read in blocks and checked on the way, with its current
// entry (none past the end) and that entry's key.
struct MergeInput {
    BookReader reader;
    const unsigned char* entry;
    uint64_t key;
};

// The output's entries are gathered into blocks and written a block at a time.
struct MergeOutput {
    BookWriter writer;
    int used; // entries in block
    unsigned char block[BOOK_READER_BLOCK * BOOK_ENTRY_SIZE];
};

static void merge_open(MergeInput* input, const char* path) {
    book_reader_start(&input->reader, book_file_open(path, "rb"), path);
}

// Moves on to the input's next entry.
static void merge_read_entry(MergeInput* input) {
    input->entry = book_reader_next(&input->reader);
    input->key = input->reader.last_key;
}

static void merge_flush(MergeOutput* out) {
    if (out->used > 0) book_writer_put_bytes(&out->writer, out->block, out->used);
    out->used = 0;
}

// Appends the input's current entry, bytes unchanged, and moves the input on.
static void merge_write_entry(MergeOutput* out, MergeInput* input) {
    if (out->used == BOOK_READER_BLOCK) merge_flush(out);
    memcpy(out->block + size_t(out->used) * BOOK_ENTRY_SIZE, input->entry, BOOK_ENTRY_SIZE);
    out->used++;
    merge_read_entry(input);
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
    // Both books are needed: a run without one is a mistake of the command line.
    args_require(&book_merge_arg_mode, MERGE_IN1, in1_path != nullptr);
    args_require(&book_merge_arg_mode, MERGE_IN2, in2_path != nullptr);

    // Both inputs are opened and their sizes checked before anything is written.
    MergeInput in1, in2;
    MergeOutput out;
    merge_open(&in1, in1_path);
    merge_open(&in2, in2_path);
    if (!book_writer_open(&out.writer, out_path)) {
        my_fatal_error("book_open(): can't open file \"%s\": %s\n", out_path, strerror(errno));
    }
    out.used = 0;

    int64_t skipped = 0;
    merge_read_entry(&in1);
    merge_read_entry(&in2);
    while (in1.entry != nullptr || in2.entry != nullptr) {
        if (in1.entry == nullptr || (in2.entry != nullptr && in2.key < in1.key)) {
            merge_write_entry(&out, &in2);
        } else if (in2.entry == nullptr || in1.key < in2.key) {
            merge_write_entry(&out, &in1);
        } else {
            // The first book has this position: all of the second's entries for it go.
            skipped++;
            merge_read_entry(&in2);
        }
    }
    merge_flush(&out);

    book_file_close(in1.reader.file);
    book_file_close(in2.reader.file);
    book_writer_finish(&out.writer);

    if (skipped != 0)
        printf("skipped %lld entr%s.\n", (long long)skipped, skipped > 1 ? "ies" : "y");
    printf("done!\n");
}

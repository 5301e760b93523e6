// The opening book file: 16-byte big-endian entries sorted by position key, the
// one open book of the process, move choice, the "bk" listing and learning,
// the checked block reader and the safe writer that the book tools use.
//
// The open book is mapped into memory, not read: a lookup is a binary search
// over the mapping with no system call, and the file's pages are the
// system's cache, shared with every other reader, so the program's own
// memory does not grow with the book. Learning writes an entry back through
// the file's stream at once; the mapping is shared, so the next lookup sees
// the write.
//
// Every book is checked before it is used: its size must be a whole number of
// entries and its keys must never fall. The first fault is the fatal error
// naming the file and the entry, so that a damaged book is never taken for a
// smaller one or searched as if it were sorted. An empty book is a book
// without moves.
//
// Book tools: write a whole book through BookWriter (book_writer_open, then
// book_writer_put per entry or book_writer_put_bytes per block of them, in
// order, then book_writer_finish). The entries go to a temporary file beside
// the output, which replaces the output only after every byte was written and
// the file closed; a failure leaves the old book.
#pragma once

#include <cstdint>
#include <cstdio>

#include "chess/board.h"
#include "chess/move.h"
#include "foundation/platform.h"

// The size of one entry in the file.
constexpr int BOOK_ENTRY_SIZE = 16;

struct BookEntry {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
    uint16_t learn_games;
    uint16_t learn_points;
};

// The open book of the process.
void book_reset();
// Opens the book read-only when the option BookLearn is false, else for
// update, and checks it with one pass of book_check.
void book_open(const char* file_name);
// Closes the open book (if any) and returns to book_reset's state.
void book_close();
void book_flush();
int book_entry_count();

// Entry index (0 to book_entry_count() - 1) of the open book.
void book_entry_at(int index, BookEntry* entry);
// Index of the first entry with the key, or book_entry_count() when there is none.
int book_find_first(uint64_t key);
bool book_has_position(const Board* board);
// A legal book move of weight above 0: weighted at random, or the first of the best weight.
Move book_pick_move(const Board* board, bool random);
// Prints the "bk" listing on standard output: " %s (%.0f%%)" per shown move, then an empty line.
void book_print_moves(const Board* board);
// Adds one result (+1 win, 0 draw, -1 loss for the side that played move) to
// the move's first entry; the counters stop at 65535. A book opened read-only
// is reopened for update first.
void book_learn_update(const Board* board, Move move, int result);

// Book files as plain streams, for the tools. book_file_open's failure is the
// fatal error "book_open(): can't open file ..."; book_file_get reads one
// entry at the stream's position, book_file_put writes one there, and
// book_file_close closes with the fatal error "book_close(): fclose(): ...".
FILE* book_file_open(const char* path, const char* mode);
void book_file_seek_entry(FILE* file, int index, const char* operation);
void book_file_get(FILE* file, BookEntry* entry);
void book_file_put(FILE* file, const BookEntry* entry);
void book_file_close(FILE* file);

// Entries per read of the block reader: 128 KiB, the size of cat's reads, so
// that a tool reading whole books costs little more than copying them.
constexpr int BOOK_READER_BLOCK = 8192;

// Reads a book file front to back, one block of raw entries per read, checking
// it on the way: book_reader_start refuses a size that is not a multiple of 16
// and book_reader_next a key below the one before it, both with the fatal
// error "book_check(): ..." naming the file and the entry.
struct BookReader {
    FILE* file;
    const char* path;  // the name in the messages
    int64_t count;     // whole entries in the file
    int64_t index;     // entries handed out so far
    uint64_t last_key; // the key of the entry handed out last
    int block_used;    // entries held in block
    int block_at;      // the next of them to hand out
    unsigned char block[BOOK_READER_BLOCK * BOOK_ENTRY_SIZE];
};

// Starts at the first entry of an open stream (the book at path).
void book_reader_start(BookReader* reader, FILE* file, const char* path);
// The next entry's 16 file bytes, or nullptr after the last one.
const unsigned char* book_reader_next(BookReader* reader);
// The key field of an entry's 16 file bytes.
uint64_t book_bytes_key(const unsigned char* bytes);
// Reads the whole open stream through a BookReader; gives its entry count.
int64_t book_check(FILE* file, const char* path);

struct BookWriter {
    FILE* file;             // the temporary file, none before book_writer_open
    char* path;             // the book that book_writer_finish replaces
    char* temp_path;        // the temporary file beside it
    int64_t count;          // entries written so far
    PlatformWrittenMap map; // the room of book_writer_map, until book_writer_unmap
    int64_t map_count;      // its entries
};

// Creates the temporary file for the book at path; false (errno set) when it
// cannot be created, so that each tool reports it in its own words.
bool book_writer_open(BookWriter* writer, const char* path);
// The entry's 16 file bytes: each field big-endian, in the order of BookEntry.
void book_entry_to_bytes(const BookEntry* entry, unsigned char* bytes);
// Appends one entry; a failed write removes the temporary file and is fatal.
void book_writer_put(BookWriter* writer, const BookEntry* entry);
// Appends count entries given as their file bytes, with one write.
void book_writer_put_bytes(BookWriter* writer, const unsigned char* bytes, int count);
// Room for the file bytes of the count (above 0) entries that come next,
// mapped for writing: the caller puts them there, from several threads at
// once if it likes, then calls book_writer_unmap. Null when the file cannot
// be mapped (the entries are then put as usual); no room on the disk is
// fatal, as a failed write.
unsigned char* book_writer_map(BookWriter* writer, int64_t count);
// The entries put in the room are written; the next ones come after them.
void book_writer_unmap(BookWriter* writer);
// Closes the temporary file and renames it onto the book; every failure
// removes the temporary file and is fatal, leaving any earlier book as it was.
void book_writer_finish(BookWriter* writer);

// What every fuzz target shares: the chess tables and the option table made
// once, a quit routine that hands control back to the target instead of
// ending the process, and helpers that turn fuzz data into texts, lines and
// files. A fatal error on malformed input is the intended outcome, not a crash:
// fuzz_guarded runs a body and returns false when a fatal error ended it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Makes the chess tables and the option defaults, once per process, and sends
// the program's standard output (the "bk" listing, replies to the GUI) to
// /dev/null so that it does not drown the fuzzer's own report (unless the
// environment has QUENDRIX_FUZZ_STDOUT=1).
void fuzz_init();

// Where a target reports what it found: the process's standard error as
// libFuzzer and the sanitizers use it. The program's own stderr stream goes
// to /dev/null (unless the environment has QUENDRIX_FUZZ_STDERR=1): the
// message of the fatal error of every malformed input would flood the
// fuzzer's report and slow it down.
extern FILE* fuzz_report;

// Runs body(context); false when a fatal error ended it early.
bool fuzz_call(void (*body)(void*), void* context);

template <typename Body> bool fuzz_guarded(Body body) {
    return fuzz_call([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

// The data as a NUL-terminated text of at most size - 1 bytes (an embedded NUL
// ends it, as it ends every C text the program reads).
void fuzz_text(const uint8_t* data, size_t data_size, char* text, size_t size);

// The next line of the data from *pos (without LF or CR LF) into line, cut to
// size - 1 bytes; false at the end of the data.
bool fuzz_next_line(const uint8_t* data, size_t data_size, size_t* pos, char* line, size_t size);

// Writes the data to a file of the process's own scratch folder and returns
// its path (valid until the next call with the same slot, 0 or 1).
const char* fuzz_write_file(const uint8_t* data, size_t size, int slot);
// A path in the scratch folder for a file the code under test creates.
const char* fuzz_scratch_path(const char* name);

// The entries of a book that a book tool wrote: it must pass the book check
// (a whole number of entries, keys never falling), or the target fails.
int64_t fuzz_written_book_entries(const char* path);

// The data as a read-only stream (fmemopen); the caller closes it.
FILE* fuzz_open_memory(const uint8_t* data, size_t size);

// An invariant of the code under test: a failed one is a crash the fuzzer reports.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) fuzz_check_failed(#condition, __FILE__, __LINE__);                       \
    } while (false)

[[noreturn]] void fuzz_check_failed(const char* condition, const char* file, int line);

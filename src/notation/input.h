// Game files as a stream of bytes: a plain file, standard input ("-"), or a
// gzip or zstd file, told apart by their first bytes, so that a database is
// read as it was downloaded. A gzip file is read as gzip itself reads it:
// members one after the other, and zero bytes after the last one (tape and
// archive tools pad with them) are no data; anything else after a member is
// damage. Failures are reported to the caller, which names them in its own
// words.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int INPUT_RAW_SIZE = 65536; // compressed bytes read from the file at a time

constexpr int INPUT_PLAIN = 0;
constexpr int INPUT_GZIP = 1;
constexpr int INPUT_ZSTD = 2;

struct InputFile {
    FILE* file;
    const char* path; // as given; "-" for standard input
    int format;       // INPUT_PLAIN, INPUT_GZIP or INPUT_ZSTD
    void* decoder;    // the format's decoder state, none for plain files
    bool frame_open;  // zstd: a frame was begun and not finished
    bool between;     // gzip: a member ended and no other one began yet
    bool padded;      // gzip: zero bytes followed the last member
    bool failed;      // a read failed: error says why
    bool raw_end;     // the file gave its last byte
    int64_t raw_read; // bytes taken from the file so far (a pipe has no position to ask)
    int raw_pos;      // raw_pos..raw_end_pos of raw is not yet decoded
    int raw_end_pos;
    char error[128]; // the problem of a failed read
    unsigned char raw[INPUT_RAW_SIZE];
};

// Opens the path ("-": standard input) for reading; false (errno set) when
// it cannot be opened or its first bytes cannot be read.
bool input_open(InputFile* input, const char* path);
// Up to size bytes of the content; 0 at its end; -1 on a read error or
// damaged compressed data, with the problem in error.
int input_read(InputFile* input, unsigned char* buffer, int size);
void input_close(InputFile* input);

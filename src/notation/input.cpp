#include "notation/input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <zlib.h>
#include <zstd.h>

#include "foundation/util.h"

// Notes the problem of a failed read; every later read fails the same way.
static int input_fail(InputFile* input, const char* what, const char* problem) {
    snprintf(input->error, sizeof input->error, "%s: %s", what, problem);
    input->failed = true;
    return -1;
}

// Makes raw bytes available when all were used; false at the end of the
// file or on a read error (failed set).
static bool input_raw_fill(InputFile* input) {
    if (input->raw_pos < input->raw_end_pos) return true;
    if (input->raw_end) return false;
    size_t got = fread(input->raw, 1, INPUT_RAW_SIZE, input->file);
    input->raw_pos = 0;
    input->raw_end_pos = int(got);
    input->raw_read += int64_t(got);
    if (got > 0) return true;
    input->raw_end = true;
    if (ferror(input->file)) input_fail(input, "fgetc()", strerror(errno));
    return false;
}

bool input_open(InputFile* input, const char* path) {
    input->path = path;
    input->format = INPUT_PLAIN;
    input->decoder = nullptr;
    input->frame_open = false;
    input->between = false;
    input->padded = false;
    input->failed = false;
    input->error[0] = '\0';
    input->raw_end = false;
    input->raw_read = 0;
    input->raw_pos = 0;
    input->raw_end_pos = 0;
    input->file = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
    if (input->file == nullptr) return false;
    // The format is told by the first bytes; a read error shows at the first read.
    if (!input_raw_fill(input)) return true;
    const unsigned char* raw = input->raw;
    int size = input->raw_end_pos;
    if (size >= 2 && raw[0] == 0x1F && raw[1] == 0x8B) {
        auto* stream = static_cast<z_stream*>(my_malloc(sizeof(z_stream)));
        memset(stream, 0, sizeof(z_stream));
        // 16 above the window size: a gzip header and trailer, not zlib's.
        if (inflateInit2(stream, 16 + MAX_WBITS) != Z_OK)
            my_fatal_error("input_open(): inflateInit2() failed\n");
        input->decoder = stream;
        input->format = INPUT_GZIP;
    } else if (size >= 4 && raw[0] == 0x28 && raw[1] == 0xB5 && raw[2] == 0x2F && raw[3] == 0xFD) {
        ZSTD_DStream* stream = ZSTD_createDStream();
        if (stream == nullptr) my_fatal_error("input_open(): ZSTD_createDStream() failed\n");
        input->decoder = stream;
        input->format = INPUT_ZSTD;
    }
    return true;
}

// Passes over the zero bytes that pad a gzip file after a member; false when
// a byte other than zero follows them, which is no member's beginning. The
// message is zlib's for a member that does not begin as one.
static bool input_gzip_pass_padding(InputFile* input) {
    while (input->raw_pos < input->raw_end_pos && input->raw[input->raw_pos] == 0) {
        input->raw_pos++;
        input->padded = true;
    }
    if (input->raw_pos == input->raw_end_pos) return true;
    if (input->padded) {
        input_fail(input, "damaged gzip data", "incorrect header check");
        return false;
    }
    input->between = false; // a further member begins
    return true;
}

// gzip: one member after the other (concatenated files are one stream), then
// perhaps zero bytes. At the end of the file the decoder is still asked for
// the output it holds.
static int input_read_gzip(InputFile* input, unsigned char* buffer, int size) {
    auto* stream = static_cast<z_stream*>(input->decoder);
    stream->next_out = buffer;
    stream->avail_out = unsigned(size);
    while (true) {
        bool more = input_raw_fill(input);
        if (input->failed) return -1;
        if (more && input->between) {
            if (!input_gzip_pass_padding(input)) return -1;
            if (input->between) continue; // every byte read so far was padding
        }
        stream->next_in = input->raw + input->raw_pos;
        stream->avail_in = more ? unsigned(input->raw_end_pos - input->raw_pos) : 0;
        int status = inflate(stream, Z_NO_FLUSH);
        if (more) input->raw_pos = input->raw_end_pos - int(stream->avail_in);
        if (status == Z_STREAM_END) {
            inflateReset(stream); // total_in back to 0: between members
            input->between = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            return input_fail(input, "damaged gzip data",
                              stream->msg != nullptr ? stream->msg : "inflate() failed");
        }
        int got = size - int(stream->avail_out);
        if (got > 0) return got;
        if (!more) {
            if (stream->total_in != 0)
                return input_fail(input, "damaged gzip data", "unexpected end of file");
            return 0;
        }
    }
}

static int input_read_zstd(InputFile* input, unsigned char* buffer, int size) {
    auto* stream = static_cast<ZSTD_DStream*>(input->decoder);
    ZSTD_outBuffer out = {buffer, size_t(size), 0};
    while (true) {
        bool more = input_raw_fill(input);
        if (input->failed) return -1;
        size_t available = more ? size_t(input->raw_end_pos - input->raw_pos) : 0;
        ZSTD_inBuffer in = {input->raw + input->raw_pos, available, 0};
        size_t status = ZSTD_decompressStream(stream, &out, &in);
        input->raw_pos += int(in.pos);
        if (ZSTD_isError(status))
            return input_fail(input, "damaged zstd data", ZSTD_getErrorName(status));
        // 0 once a frame is decoded and all its output handed out; a call
        // that did nothing tells nothing about the frame.
        if (in.pos > 0 || out.pos > 0) input->frame_open = status != 0;
        if (out.pos > 0) return int(out.pos);
        if (!more) {
            if (input->frame_open)
                return input_fail(input, "damaged zstd data", "unexpected end of file");
            return 0;
        }
    }
}

int input_read(InputFile* input, unsigned char* buffer, int size) {
    if (input->failed) return -1;
    if (input->format == INPUT_GZIP) return input_read_gzip(input, buffer, size);
    if (input->format == INPUT_ZSTD) return input_read_zstd(input, buffer, size);
    if (input->raw_pos == input->raw_end_pos && !input->raw_end) {
        // Plain bytes need no second buffer once the first block is used up.
        size_t got = fread(buffer, 1, size_t(size), input->file);
        input->raw_read += int64_t(got);
        if (got > 0) return int(got);
        input->raw_end = true;
        if (ferror(input->file)) return input_fail(input, "fgetc()", strerror(errno));
        return 0;
    }
    if (!input_raw_fill(input)) return input->failed ? -1 : 0;
    int count = input->raw_end_pos - input->raw_pos;
    if (count > size) count = size;
    memcpy(buffer, input->raw + input->raw_pos, size_t(count));
    input->raw_pos += count;
    return count;
}

void input_close(InputFile* input) {
    if (input->format == INPUT_GZIP) {
        inflateEnd(static_cast<z_stream*>(input->decoder));
        free(input->decoder);
    }
    if (input->format == INPUT_ZSTD) ZSTD_freeDStream(static_cast<ZSTD_DStream*>(input->decoder));
    input->decoder = nullptr;
    if (input->file != nullptr && input->file != stdin) fclose(input->file);
    input->file = nullptr;
}

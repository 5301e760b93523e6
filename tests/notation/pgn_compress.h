// Game texts compressed as a gzip member or a zstd frame by the libraries
// themselves, for the tests of compressed game files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <zlib.h>
#include <zstd.h>

inline std::string gzip_bytes(const std::string& text) {
    z_stream stream = {};
    // 16 above the window size: a gzip header and trailer.
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string bytes(deflateBound(&stream, uLong(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
    stream.avail_out = uInt(bytes.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    bytes.resize(stream.total_out);
    deflateEnd(&stream);
    return bytes;
}

inline std::string zstd_bytes(const std::string& text) {
    std::string bytes(ZSTD_compressBound(text.size()), '\0');
    size_t size = ZSTD_compress(bytes.data(), bytes.size(), text.data(), text.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    bytes.resize(ZSTD_isError(size) ? 0 : size);
    return bytes;
}

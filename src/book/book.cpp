// The book file in its three uses: the adapter's open book (mapped, looked up,
// learnt into), the checked block reader of the tools, and the safe writer.
// Every field goes through the big-endian helpers here; nothing else in the
// program knows the byte layout of an entry.
#include "book/book.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "chess/movegen.h"
#include "foundation/option.h"
#include "foundation/platform.h"
#include "foundation/util.h"
#include "notation/san.h"

// The open book: the stream that learning writes through, and the whole file
// mapped, which every lookup reads (none for an empty book).
static FILE* book_handle = nullptr;
static const unsigned char* book_data = nullptr;
static int book_count = 0;
static bool book_writable = false; // opened for update ("rb+") rather than read-only
static char* book_path = nullptr;  // kept to reopen the book for update when learning starts

// Writes the low size bytes of value, most significant first; false (errno
// set) when a byte cannot be written.
static bool put_integer(FILE* file, int size, uint64_t value) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
        if (fputc(int((value >> shift) & 0xFF), file) == EOF) return false;
    }
    return true;
}

// Reads size bytes, most significant first; the end of the file or a read
// error is fatal.
static uint64_t book_read_integer(FILE* file, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; i++) {
        int byte = fgetc(file);
        if (byte == EOF) {
            if (ferror(file)) my_fatal_error("read_integer(): fgetc(): %s\n", strerror(errno));
            my_fatal_error("read_integer(): fgetc(): EOF reached\n");
        }
        value = (value << 8) | uint64_t(byte);
    }
    return value;
}

FILE* book_file_open(const char* path, const char* mode) {
    // A folder opens for reading on Linux and then gives a nonsense size; it is
    // refused as the open error it is.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        my_fatal_error("book_open(): can't open file \"%s\": %s\n", path, strerror(EISDIR));
    }
    FILE* file = fopen(path, mode);
    if (file == nullptr) {
        my_fatal_error("book_open(): can't open file \"%s\": %s\n", path, strerror(errno));
    }
    return file;
}

// The size of the file in bytes; the stream is left at its end.
static int64_t book_file_size(FILE* file) {
    if (fseek(file, 0, SEEK_END) != 0)
        my_fatal_error("book_open(): fseek(): %s\n", strerror(errno));
    long size = ftell(file);
    if (size < 0) my_fatal_error("book_open(): ftell(): %s\n", strerror(errno));
    return size;
}

void book_file_seek_entry(FILE* file, int index, const char* operation) {
    if (fseek(file, long(index) * BOOK_ENTRY_SIZE, SEEK_SET) != 0) {
        my_fatal_error("%s(): fseek(): %s\n", operation, strerror(errno));
    }
}

void book_file_get(FILE* file, BookEntry* entry) {
    entry->key = book_read_integer(file, 8);
    entry->move = uint16_t(book_read_integer(file, 2));
    entry->weight = uint16_t(book_read_integer(file, 2));
    entry->learn_games = uint16_t(book_read_integer(file, 2));
    entry->learn_points = uint16_t(book_read_integer(file, 2));
}

// The five fields in file order; false (errno set) at the first failed byte.
static bool put_entry(FILE* file, const BookEntry* entry) {
    return put_integer(file, 8, entry->key) && put_integer(file, 2, entry->move) &&
           put_integer(file, 2, entry->weight) && put_integer(file, 2, entry->learn_games) &&
           put_integer(file, 2, entry->learn_points);
}

void book_file_put(FILE* file, const BookEntry* entry) {
    if (!put_entry(file, entry)) my_fatal_error("write_integer(): fputc(): %s\n", strerror(errno));
}

void book_file_close(FILE* file) {
    if (fclose(file) != 0) my_fatal_error("book_close(): fclose(): %s\n", strerror(errno));
}

uint64_t book_bytes_key(const unsigned char* bytes) {
    // Written out whole so that the compiler makes it one load and a byte swap.
    return uint64_t(bytes[0]) << 56 | uint64_t(bytes[1]) << 48 | uint64_t(bytes[2]) << 40 |
           uint64_t(bytes[3]) << 32 | uint64_t(bytes[4]) << 24 | uint64_t(bytes[5]) << 16 |
           uint64_t(bytes[6]) << 8 | uint64_t(bytes[7]);
}

// The file's size, refused when it is not a whole number of entries.
static int64_t book_check_size(FILE* file, const char* path) {
    int64_t size = book_file_size(file);
    if (size % BOOK_ENTRY_SIZE != 0) {
        long long last = size / BOOK_ENTRY_SIZE;
        my_fatal_error("book_check(): \"%s\": entry %lld (bytes %lld-%lld) is cut short: the file "
                       "ends after %lld bytes\n",
                       path, last, last * BOOK_ENTRY_SIZE, last * BOOK_ENTRY_SIZE + 15,
                       (long long)size);
    }
    return size;
}

// Refuses entry index's key when it is below the key of the entry before it.
static void book_check_order(const char* path, int64_t index, uint64_t key, uint64_t last_key) {
    if (index == 0 || key >= last_key) return;
    long long at = index;
    my_fatal_error("book_check(): \"%s\": entry %lld (bytes %lld-%lld) is out of order: its "
                   "key %016llx is below the key %016llx of the entry before it\n",
                   path, at, at * BOOK_ENTRY_SIZE, at * BOOK_ENTRY_SIZE + 15,
                   (unsigned long long)key, (unsigned long long)last_key);
}

void book_reader_start(BookReader* reader, FILE* file, const char* path) {
    int64_t size = book_check_size(file, path);
    if (fseek(file, 0, SEEK_SET) != 0)
        my_fatal_error("book_open(): fseek(): %s\n", strerror(errno));
    reader->file = file;
    reader->path = path;
    reader->count = size / BOOK_ENTRY_SIZE;
    reader->index = 0;
    reader->last_key = 0;
    reader->block_used = 0;
    reader->block_at = 0;
}

// Refills the block with the next entries; false after the last entry.
static bool reader_fill(BookReader* reader) {
    int64_t left = reader->count - reader->index;
    if (left == 0) return false;
    size_t want = size_t(std::min<int64_t>(left, BOOK_READER_BLOCK));
    size_t got = fread(reader->block, BOOK_ENTRY_SIZE, want, reader->file);
    if (got != want) {
        // The size was whole when reading started: the file shrank or failed since.
        if (ferror(reader->file)) {
            my_fatal_error("book_check(): \"%s\": fread(): %s\n", reader->path, strerror(errno));
        }
        my_fatal_error("book_check(): \"%s\": fread(): EOF reached\n", reader->path);
    }
    reader->block_used = int(want);
    reader->block_at = 0;
    return true;
}

const unsigned char* book_reader_next(BookReader* reader) {
    if (reader->block_at == reader->block_used && !reader_fill(reader)) return nullptr;
    const unsigned char* bytes = reader->block + size_t(reader->block_at) * BOOK_ENTRY_SIZE;
    uint64_t key = book_bytes_key(bytes);
    book_check_order(reader->path, reader->index, key, reader->last_key);
    reader->last_key = key;
    reader->index++;
    reader->block_at++;
    return bytes;
}

int64_t book_check(FILE* file, const char* path) {
    BookReader reader;
    book_reader_start(&reader, file, path);
    while (book_reader_next(&reader) != nullptr) {
    }
    return reader.count;
}

// Leaves the open book's stream and mapping; the path is kept.
static void book_unload() {
    if (book_data != nullptr) platform_unmap_file(book_data, int64_t(book_count) * BOOK_ENTRY_SIZE);
    if (book_handle != nullptr) book_file_close(book_handle);
    book_handle = nullptr;
    book_data = nullptr;
    book_count = 0;
}

// Opens the adapter's book for reading, or for update when writable, maps it
// and checks its order in the mapping. Entry indexes are ints, so a book of
// more than 2^31 entries (32 GiB) is refused.
static void book_load(const char* path, bool writable) {
    book_handle = book_file_open(path, writable ? "rb+" : "rb");
    book_writable = writable;
    int64_t count = book_check_size(book_handle, path) / BOOK_ENTRY_SIZE;
    if (count > INT_MAX) my_fatal_error("book_open(): file too large\n");
    if (count == 0) return;
    char fault[256];
    snprintf(fault, sizeof fault, "read_entry(): \"%.200s\": the file was cut short while open\n",
             path);
    book_data = platform_map_file(book_handle, count * BOOK_ENTRY_SIZE, fault);
    if (book_data == nullptr) my_fatal_error("book_open(): mmap(): %s\n", strerror(errno));
    book_count = int(count);
    uint64_t last_key = 0;
    for (int i = 0; i < book_count; i++) {
        uint64_t key = book_bytes_key(book_data + size_t(i) * BOOK_ENTRY_SIZE);
        book_check_order(path, i, key, last_key);
        last_key = key;
    }
    // The check read every page; lookups read a few dozen each.
    platform_release_mapped(book_data, count * BOOK_ENTRY_SIZE);
}

void book_reset() {
    book_handle = nullptr;
    book_data = nullptr;
    book_count = 0;
    book_writable = false;
    my_str_clear(&book_path);
}

void book_open(const char* file_name) {
    // Only learning writes to the book, so a book the user may only read (a
    // system-wide one, say) is fine as long as learning is off.
    book_close();
    book_load(file_name, option_flag("BookLearn"));
    my_str_assign(&book_path, file_name);
}

void book_close() {
    book_unload();
    book_reset();
}

void book_flush() {
    if (book_handle != nullptr && fflush(book_handle) != 0) {
        my_fatal_error("book_flush(): fflush(): %s\n", strerror(errno));
    }
}

int book_entry_count() {
    return book_count;
}

// A 16-bit field, most significant byte first.
static inline uint16_t bytes_get_16(const unsigned char* bytes) {
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

void book_entry_at(int index, BookEntry* entry) {
    const unsigned char* bytes = book_data + size_t(index) * BOOK_ENTRY_SIZE;
    entry->key = book_bytes_key(bytes);
    entry->move = bytes_get_16(bytes + 8);
    entry->weight = bytes_get_16(bytes + 10);
    entry->learn_games = bytes_get_16(bytes + 12);
    entry->learn_points = bytes_get_16(bytes + 14);
}

// Writes the entry at its index through the stream, and at once, so that a
// failing write is reported as one and at the entry it concerns; the mapping
// shows it from then on.
static void book_write_entry(int index, const BookEntry* entry) {
    book_file_seek_entry(book_handle, index, "write_entry");
    book_file_put(book_handle, entry);
    if (fflush(book_handle) != 0) my_fatal_error("write_entry(): fflush(): %s\n", strerror(errno));
}

int book_find_first(uint64_t key) {
    if (book_count <= 0) return book_count;
    int lo = 0;
    int hi = book_count - 1;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (book_bytes_key(book_data + size_t(mid) * BOOK_ENTRY_SIZE) < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return book_bytes_key(book_data + size_t(lo) * BOOK_ENTRY_SIZE) == key ? lo : book_count;
}

bool book_has_position(const Board* board) {
    return book_find_first(board->key) < book_count;
}

Move book_pick_move(const Board* board, bool random) {
    Move chosen = NoMove;
    int64_t total = 0; // in the best-weight mode, the best weight so far
    BookEntry entry;
    for (int i = book_find_first(board->key); i < book_count; i++) {
        book_entry_at(i, &entry);
        if (entry.key != board->key) break;
        if (entry.move == NoMove || !move_legal_on(entry.move, board)) continue;
        if (random) {
            // The draw takes an int; a position of more than 32768 maximal
            // weights (only a damaged book has one) stops growing there.
            if (total + entry.weight > INT_MAX) break;
            total += entry.weight;
            if (my_random_below(int(total)) < entry.weight) chosen = entry.move;
        } else if (entry.weight > total) {
            chosen = entry.move;
            total = entry.weight;
        }
    }
    return chosen;
}

void book_print_moves(const Board* board) {
    int first = book_find_first(board->key);
    BookEntry entry;
    double total = 0.0;
    for (int i = first; i < book_count; i++) {
        book_entry_at(i, &entry);
        if (entry.key != board->key) break;
        total += entry.weight;
    }
    for (int i = first; i < book_count; i++) {
        book_entry_at(i, &entry);
        if (entry.key != board->key) break;
        if (entry.weight == 0 || entry.move == NoMove || !move_legal_on(entry.move, board))
            continue;
        char san[256];
        if (!move_to_san(entry.move, board, san, int(sizeof(san)))) continue;
        printf(" %s (%.0f%%)\n", san, double(entry.weight) / total * 100.0);
    }
    printf("\n");
}

// Learning needs the book open for update; one opened read-only is reopened.
static void book_make_writable() {
    if (book_writable) return;
    book_unload();
    book_load(book_path, true);
}

// Index of the first entry of (key, move), or book_count when there is none.
static int book_find_move(uint64_t key, Move move) {
    BookEntry entry;
    for (int i = book_find_first(key); i < book_count; i++) {
        book_entry_at(i, &entry);
        if (entry.key != key) break;
        if (entry.move == move) return i;
    }
    return book_count;
}

void book_learn_update(const Board* board, Move move, int result) {
    int index = book_find_move(board->key, move);
    if (index == book_count) return;
    if (!book_writable) {
        // The file reopened by name may be another one by now (a book rebuilt
        // in the meantime), so the entry is looked up again in what was opened.
        book_make_writable();
        index = book_find_move(board->key, move);
        if (index == book_count) return;
    }
    BookEntry entry;
    book_entry_at(index, &entry);
    int points = entry.learn_points + result + 1;
    entry.learn_games = uint16_t(std::min(entry.learn_games + 1, 65535));
    entry.learn_points = uint16_t(std::clamp(points, 0, 65535));
    book_write_entry(index, &entry);
}

// The writer whose temporary file is not yet renamed. Every fatal error ends
// the process through exit(), so removing it at exit covers failures that
// happen elsewhere while a book is being written (an input that cannot be read).
static BookWriter* active_writer = nullptr;

// Closes and removes the temporary file of a writer that will not finish.
static void writer_discard(BookWriter* writer) {
    if (writer->file != nullptr) fclose(writer->file);
    writer->file = nullptr;
    remove(writer->temp_path);
    platform_temp_file(nullptr);
    if (active_writer == writer) active_writer = nullptr;
}

static void writer_discard_at_exit() {
    if (active_writer != nullptr) writer_discard(active_writer);
}

// Discards the writer and ends with the fatal error; errno is that of the
// failure being reported.
[[noreturn]] static void writer_fail(BookWriter* writer, const char* format, const char* detail) {
    int error = errno;
    writer_discard(writer);
    if (detail != nullptr) my_fatal_error(format, detail, strerror(error));
    my_fatal_error(format, strerror(error));
}

bool book_writer_open(BookWriter* writer, const char* path) {
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = atexit(writer_discard_at_exit) == 0;
    writer->file = nullptr;
    writer->path = my_str_copy(path);
    writer->count = 0;
    writer->map = {};
    writer->map_count = 0;
    size_t size = strlen(path) + 32;
    writer->temp_path = static_cast<char*>(my_malloc(size));
    // "x" creates the file only when it does not exist, so a leftover of an
    // earlier run or a second tool writing beside this one is never reused.
    for (int attempt = 0; attempt < 1000; attempt++) {
        snprintf(writer->temp_path, size, "%s.tmp%d", path, attempt);
        // Open for reading too, which a mapping for writing needs.
        writer->file = fopen(writer->temp_path, "w+bx");
        if (writer->file != nullptr) {
            active_writer = writer;
            platform_temp_file(writer->temp_path); // also removed by an end on a signal
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

static inline void bytes_put_16(unsigned char* bytes, uint16_t value) {
    bytes[0] = static_cast<unsigned char>(value >> 8);
    bytes[1] = static_cast<unsigned char>(value);
}

void book_entry_to_bytes(const BookEntry* entry, unsigned char* bytes) {
    // Written out whole so that the compiler makes each field a byte swap and a store.
    uint64_t key = entry->key;
    bytes[0] = static_cast<unsigned char>(key >> 56);
    bytes[1] = static_cast<unsigned char>(key >> 48);
    bytes[2] = static_cast<unsigned char>(key >> 40);
    bytes[3] = static_cast<unsigned char>(key >> 32);
    bytes[4] = static_cast<unsigned char>(key >> 24);
    bytes[5] = static_cast<unsigned char>(key >> 16);
    bytes[6] = static_cast<unsigned char>(key >> 8);
    bytes[7] = static_cast<unsigned char>(key);
    bytes_put_16(bytes + 8, entry->move);
    bytes_put_16(bytes + 10, entry->weight);
    bytes_put_16(bytes + 12, entry->learn_games);
    bytes_put_16(bytes + 14, entry->learn_points);
}

void book_writer_put(BookWriter* writer, const BookEntry* entry) {
    unsigned char bytes[BOOK_ENTRY_SIZE];
    book_entry_to_bytes(entry, bytes);
    book_writer_put_bytes(writer, bytes, 1);
}

void book_writer_put_bytes(BookWriter* writer, const unsigned char* bytes, int count) {
    size_t size = size_t(count) * BOOK_ENTRY_SIZE;
    if (fwrite(bytes, 1, size, writer->file) != size) {
        writer_fail(writer, "write_integer(): fputc(): %s\n", nullptr);
    }
    writer->count += count;
}

unsigned char* book_writer_map(BookWriter* writer, int64_t count) {
    // Whatever the stream holds goes first, so that the room follows it.
    if (fflush(writer->file) != 0) writer_fail(writer, "write_integer(): fputc(): %s\n", nullptr);
    int64_t offset = writer->count * BOOK_ENTRY_SIZE;
    int64_t size = count * BOOK_ENTRY_SIZE;
    char fault[320];
    snprintf(fault, sizeof fault,
             "write_integer(): \"%.200s\": the file was cut short while written\n",
             writer->temp_path);
    int mapped = platform_map_for_writing(writer->file, offset, size, fault, &writer->map);
    if (mapped < 0) writer_fail(writer, "write_integer(): fputc(): %s\n", nullptr);
    if (mapped == 0) return nullptr;
    writer->map_count = count;
    return writer->map.bytes;
}

void book_writer_unmap(BookWriter* writer) {
    platform_unmap_written(&writer->map);
    writer->count += writer->map_count;
    writer->map_count = 0;
}

void book_writer_finish(BookWriter* writer) {
    FILE* file = writer->file;
    writer->file = nullptr;
    if (fclose(file) != 0) writer_fail(writer, "book_close(): fclose(): %s\n", nullptr);
    if (rename(writer->temp_path, writer->path) != 0) {
        writer_fail(writer, "book_writer_finish(): can't rename onto \"%s\": %s\n", writer->path);
    }
    active_writer = nullptr;
    platform_temp_file(nullptr);
    my_str_clear(&writer->path);
    my_str_clear(&writer->temp_path);
}

// Book files, whole or damaged (unsorted, a part entry at the end, illegal or
// empty moves, any weights): the adapter's use of the open book (lookup, the
// "bk" listing, the move choice in both modes and learning) along a game of
// book moves, then merge-book on the file's two halves. The first byte holds
// BookLearn (bit 0) and BookRandom (bit 1); the rest is the book.
#include <cstring>

#include "book/book.h"
#include "book/merge.h"
#include "chess/fen.h"
#include "chess/movegen.h"
#include "foundation/option.h"
#include "fuzz_support.h"

// Plies of the book game; more add time, not coverage.
constexpr int BOOK_FUZZ_PLIES_MAX = 16;

static void book_fuzz_play(bool learn, bool random) {
    Board board;
    board_set_start(&board);
    int count = book_entry_count();
    FUZZ_CHECK(count > 0);
    for (int ply = 0; ply < BOOK_FUZZ_PLIES_MAX; ply++) {
        int first = book_find_first(board.key);
        FUZZ_CHECK(first >= 0 && first <= count);
        FUZZ_CHECK(book_has_position(&board) == (first < count));
        book_print_moves(&board);
        Move best = book_pick_move(&board, false);
        Move move = book_pick_move(&board, random);
        // A move of the book is played only when it is legal here.
        FUZZ_CHECK(best == NoMove || move_legal_on(best, &board));
        FUZZ_CHECK(move == NoMove || move_legal_on(move, &board));
        if (move == NoMove) break;
        if (learn) book_learn_update(&board, move, ply % 3 - 1);
        move_play(&board, move);
    }
    book_flush();
    FUZZ_CHECK(book_entry_count() == count);
}

static bool book_fuzz_sorted(const char* path, int* count) {
    FILE* file = book_file_open(path, "rb");
    *count = book_file_count(file);
    bool sorted = true;
    if (*count > 0) book_file_seek_entry(file, 0, "read_entry");
    BookEntry previous = {};
    for (int i = 0; i < *count; i++) {
        BookEntry entry;
        book_file_get(file, &entry);
        if (i > 0 && entry.key < previous.key) sorted = false;
        previous = entry;
    }
    book_file_close(file);
    return sorted;
}

// Merges the halves (cut at an entry) and checks the merged book.
static void book_fuzz_merge(const uint8_t* data, size_t size) {
    size_t half = size / 2 / BOOK_ENTRY_SIZE * BOOK_ENTRY_SIZE;
    const char* in1 = fuzz_write_file(data, half, 0);
    const char* in2 = fuzz_write_file(data + half, size - half, 1);
    const char* out = fuzz_scratch_path("merged.bin");
    char* argv[] = {const_cast<char*>("quendrix"), const_cast<char*>("merge-book"),
                    const_cast<char*>("-in1"),     const_cast<char*>(in1),
                    const_cast<char*>("-in2"),     const_cast<char*>(in2),
                    const_cast<char*>("-out"),     const_cast<char*>(out)};
    // Two readable books always merge.
    FUZZ_CHECK(fuzz_guarded([&] { book_merge(8, argv); }));
    int count1 = 0, count2 = 0, merged = 0;
    bool sorted1 = book_fuzz_sorted(in1, &count1);
    bool sorted2 = book_fuzz_sorted(in2, &count2);
    bool merged_sorted = book_fuzz_sorted(out, &merged);
    FUZZ_CHECK(merged <= count1 + count2);
    if (sorted1 && sorted2) FUZZ_CHECK(merged_sorted);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    if (size < 1) return 0;
    bool learn = (data[0] & 1) != 0;
    bool random = (data[0] & 2) != 0;
    option_store("BookLearn", learn ? "true" : "false");
    book_reset();
    const char* path = fuzz_write_file(data + 1, size - 1, 0);
    // An empty book (no whole entry) is the fatal error "book_open(): empty file".
    bool opened = fuzz_guarded([&] { book_open(path); });
    FUZZ_CHECK(opened == (size - 1 >= size_t(BOOK_ENTRY_SIZE)));
    if (opened) FUZZ_CHECK(fuzz_guarded([&] { book_fuzz_play(learn, random); }));
    FUZZ_CHECK(fuzz_guarded([] { book_close(); }));
    book_fuzz_merge(data + 1, size - 1);
    return 0;
}

// Book files, whole or damaged: a book that is not a whole number of entries
// or whose keys fall is refused with a fatal error when opened; any other
// (illegal or empty moves, any weights, no entry at all) goes through the
// adapter's use of the open book (lookup, the "bk" listing, the move choice in
// both modes and learning) along a game of book moves, and its two halves
// through merge-book. The first byte holds BookLearn (bit 0) and BookRandom
// (bit 1); the rest is the book.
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

// A whole number of entries whose keys never fall: a book the tools accept.
static bool book_fuzz_sound(const uint8_t* data, size_t size) {
    if (size % BOOK_ENTRY_SIZE != 0) return false;
    uint64_t previous = 0;
    for (size_t at = 0; at < size; at += BOOK_ENTRY_SIZE) {
        uint64_t key = 0;
        for (int i = 0; i < 8; i++) key = key << 8 | data[at + size_t(i)];
        if (key < previous) return false;
        previous = key;
    }
    return true;
}

// Merges the halves (cut at an entry) of a sound book and checks the result.
// A damaged input is refused as book_open refuses it; the target does not
// merge those, since the merge then ends with its files open.
static void book_fuzz_merge(const uint8_t* data, size_t size) {
    size_t half = size / 2 / BOOK_ENTRY_SIZE * BOOK_ENTRY_SIZE;
    if (!book_fuzz_sound(data, size)) return;
    const char* in1 = fuzz_write_file(data, half, 0);
    const char* in2 = fuzz_write_file(data + half, size - half, 1);
    const char* out = fuzz_scratch_path("merged.bin");
    char* argv[] = {const_cast<char*>("quendrix"), const_cast<char*>("merge-book"),
                    const_cast<char*>("-in1"),     const_cast<char*>(in1),
                    const_cast<char*>("-in2"),     const_cast<char*>(in2),
                    const_cast<char*>("-out"),     const_cast<char*>(out)};
    FUZZ_CHECK(fuzz_guarded([&] { book_merge(8, argv); }));
    // The merged book is sound in its turn, and holds no more than its inputs.
    FUZZ_CHECK(fuzz_written_book_entries(out) <= int64_t(size / BOOK_ENTRY_SIZE));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    if (size < 1) return 0;
    bool learn = (data[0] & 1) != 0;
    bool random = (data[0] & 2) != 0;
    option_store("BookLearn", learn ? "true" : "false");
    book_reset();
    const char* path = fuzz_write_file(data + 1, size - 1, 0);
    bool opened = fuzz_guarded([&] { book_open(path); });
    FUZZ_CHECK(opened == book_fuzz_sound(data + 1, size - 1));
    if (opened) FUZZ_CHECK(fuzz_guarded([&] { book_fuzz_play(learn, random); }));
    FUZZ_CHECK(fuzz_guarded([] { book_close(); }));
    book_fuzz_merge(data + 1, size - 1);
    return 0;
}

// The opening book: the cost of a lookup on disk (seeks and 16-byte reads per
// binary-search step), of opening (and so checking) a large book and of a
// whole move choice. merge-book has a benchmark
// of its own (merge_book_bench).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "book/book.h"
#include "chess/attack.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/movegen.h"
#include "chess/piece.h"
#include "chess/square.h"
#include "foundation/option.h"

namespace {

std::string bench_path(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// Random positions with moves_per_key entries each, count entries in all.
std::vector<BookEntry> random_entries(int count, int moves_per_key, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<BookEntry> entries;
    while (int(entries.size()) < count) {
        uint64_t key = random();
        for (int m = 0; m < moves_per_key; m++) {
            entries.push_back({key, uint16_t(m + 1), 1, 0, 0});
        }
    }
    entries.resize(size_t(count));
    return entries;
}

// Sorts the entries by key (keeping each position's order) and writes the book.
void write_book(const std::string& path, std::vector<BookEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BookEntry& a, const BookEntry& b) { return a.key < b.key; });
    FILE* file = book_file_open(path.c_str(), "wb");
    for (const BookEntry& entry : entries) book_file_put(file, &entry);
    book_file_close(file);
}

void BM_BookFindFirst(benchmark::State& state) {
    option_defaults();
    book_reset();
    std::string path = bench_path("quendrix_bench_lookup.bin");
    std::vector<BookEntry> entries = random_entries(int(state.range(0)), 4, 1);
    write_book(path, entries);
    book_open(path.c_str());
    std::mt19937_64 random(2);
    for (auto _ : state) {
        // Half of the keys are in the book, half just beside one that is.
        uint64_t key = entries[random() % entries.size()].key + (random() & 1);
        benchmark::DoNotOptimize(book_find_first(key));
    }
    book_close();
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BookFindFirst)->Arg(1 << 10)->Arg(1 << 20)->Arg(1 << 24);

// Opening a book reads it whole once, a block at a time, to check its order.
void BM_BookOpen(benchmark::State& state) {
    option_defaults();
    book_reset();
    std::string path = bench_path("quendrix_bench_open.bin");
    write_book(path, random_entries(int(state.range(0)), 4, 6));
    for (auto _ : state) {
        book_open(path.c_str());
        book_close();
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BookOpen)->Arg(1 << 24)->Unit(benchmark::kMillisecond);

// The adapter's book move: lookup in a book of 2^20 entries, the legality of
// each of the start position's 20 entries, and the weighted draw.
void BM_BookPickMove(benchmark::State& state) {
    cell_tables_init();
    piece_tables_init();
    attack_tables_init();
    key_tables_init();
    option_defaults();
    book_reset();
    Board start;
    board_set_start(&start);
    std::vector<BookEntry> entries = random_entries(1 << 20, 4, 3);
    MoveList legal;
    gen_legal(&legal, &start);
    for (int i = 0; i < list_size(&legal); i++) {
        entries.push_back({start.key, list_move_at(&legal, i), uint16_t(i + 1), 0, 0});
    }
    std::string path = bench_path("quendrix_bench_pick.bin");
    write_book(path, entries);
    book_open(path.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(book_pick_move(&start, true));
    book_close();
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BookPickMove);

} // namespace

// The opening book: the cost of a lookup (a binary search over the mapped
// file), of opening (and so checking) a large book, and of the adapter's
// whole book answers: its move choice, "hint" and the "bk" listing, on books
// up to past 100 MB. merge-book has a benchmark of its own (merge_book_bench).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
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

// The process's resident memory in MB, file pages mapped included.
double resident_mb() {
    long pages = 0, resident = 0;
    FILE* file = fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0;
    if (fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(file);
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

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
    double before = resident_mb();
    book_open(path.c_str());
    // What opening (and checking) the book left resident, and what the
    // lookups then brought back: the book is not held in the process.
    state.counters["open_MB"] = resident_mb() - before;
    std::mt19937_64 random(2);
    for (auto _ : state) {
        // Half of the keys are in the book, half just beside one that is.
        uint64_t key = entries[random() % entries.size()].key + (random() & 1);
        benchmark::DoNotOptimize(book_find_first(key));
    }
    state.counters["after_MB"] = resident_mb() - before;
    book_close();
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
// 6500000 entries: a book of 104 MB.
BENCHMARK(BM_BookFindFirst)->Arg(1 << 10)->Arg(1 << 20)->Arg(6500000)->Arg(1 << 24);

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

// A book of count random entries with the start position's 20 moves in it,
// weights 1 to 20, opened as the adapter's book.
void open_start_book(const std::string& path, int count) {
    cell_tables_init();
    piece_tables_init();
    attack_tables_init();
    key_tables_init();
    option_defaults();
    book_reset();
    Board start;
    board_set_start(&start);
    std::vector<BookEntry> entries = random_entries(count, 4, 3);
    MoveList legal;
    gen_legal(&legal, &start);
    for (int i = 0; i < list_size(&legal); i++) {
        entries.push_back({start.key, list_move_at(&legal, i), uint16_t(i + 1), 0, 0});
    }
    write_book(path, entries);
    book_open(path.c_str());
}

// The adapter's book move (random, as BookRandom gives it) and its "hint"
// (the best weight): the lookup, the legality of each of the start
// position's 20 entries, and the choice.
void BM_BookPickMove(benchmark::State& state) {
    std::string path = bench_path("quendrix_bench_pick.bin");
    open_start_book(path, int(state.range(0)));
    Board start;
    board_set_start(&start);
    bool random = state.range(1) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(book_pick_move(&start, random));
    book_close();
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BookPickMove)
    ->ArgNames({"entries", "random"})
    ->ArgsProduct({{1 << 20, 6500000}, {0, 1}});

// The "bk" listing of the start position (20 moves in SAN) to /dev/null.
void BM_BookListing(benchmark::State& state) {
    std::string path = bench_path("quendrix_bench_listing.bin");
    open_start_book(path, int(state.range(0)));
    Board start;
    board_set_start(&start);
    FILE* saved = stdout;
    stdout = fopen("/dev/null", "w");
    for (auto _ : state) book_print_moves(&start);
    fclose(stdout);
    stdout = saved;
    book_close();
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BookListing)->Arg(6500000);

} // namespace

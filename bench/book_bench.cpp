// The opening book: the cost of a lookup on disk (seeks and 16-byte reads per
// binary-search step), of a whole move choice, and of merge-book on two large
// books, with the peak memory of the merge.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/merge.h"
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

// Peak resident memory of the process in kB, from the kernel's status file.
double peak_memory_kb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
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

void BM_MergeBooks(benchmark::State& state) {
    int count = int(state.range(0));
    std::string in1 = bench_path("quendrix_bench_in1.bin");
    std::string in2 = bench_path("quendrix_bench_in2.bin");
    std::string out = bench_path("quendrix_bench_out.bin");
    write_book(in1, random_entries(count, 2, 4));
    write_book(in2, random_entries(count, 2, 5));
    // Writing "5" resets the kernel's peak-memory mark, so the figure below is
    // the merge's own and not that of building its inputs.
    std::ofstream("/proc/self/clear_refs") << "5";
    double before_kb = peak_memory_kb();
    std::string mode = "merge-book", o1 = "-in1", o2 = "-in2", o3 = "-out";
    char* argv[] = {mode.data(), mode.data(), o1.data(), in1.data(),
                    o2.data(),   in2.data(),  o3.data(), out.data()};
    for (auto _ : state) book_merge(8, argv);
    state.SetItemsProcessed(state.iterations() * 2 * int64_t(count));
    state.counters["peak_kB_before"] = before_kb;
    state.counters["peak_kB_after"] = peak_memory_kb();
    std::remove(in1.c_str());
    std::remove(in2.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_MergeBooks)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

// merge-book on two generated books of 10 million entries each, side by side
// with `cat in1 in2 > out` on the same files: the floor for a tool that reads
// both inputs whole and writes as much. Both run as child processes under
// /usr/bin/time, which gives their peak memory; the runs alternate, after one
// warming copy, so that both find the inputs in the page cache. The books are
// written into a temporary folder of their own and removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "book/book.h"

namespace {

constexpr int BENCH_ENTRIES = 10000000; // per input book
const char* const TIME_BIN = "/usr/bin/time";

std::string bench_dir;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A sorted book of count entries: random positions with one to four moves.
void write_book(const std::string& path, int count, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> keys(size_t(count / 2));
    for (uint64_t& key : keys) key = random();
    std::sort(keys.begin(), keys.end());
    BookWriter writer;
    if (!book_writer_open(&writer, path.c_str())) return;
    size_t next = 0;
    for (int written = 0; written < count; next++) {
        int moves = 1 + int(random() % 4);
        for (int m = 0; m < moves && written < count; m++, written++) {
            BookEntry entry = {keys[next % keys.size()], uint16_t(796 + m), uint16_t(m + 1),
                               uint16_t(m), uint16_t(2 * m)};
            book_writer_put(&writer, &entry);
        }
    }
    book_writer_finish(&writer);
}

struct ChildRun {
    bool ok;
    double seconds;
    double peak_mib; // -1 when /usr/bin/time is missing
};

ChildRun run_child(const std::string& command) {
    bool timed = std::filesystem::exists(TIME_BIN);
    std::string rss_path = bench_dir + "/rss.txt";
    std::string line = timed ? std::string(TIME_BIN) + " -f %M -o '" + rss_path + "' " : "";
    line += command;
    auto begin = std::chrono::steady_clock::now();
    int status = system(line.c_str());
    auto end = std::chrono::steady_clock::now();
    double peak = timed ? atof(slurp(rss_path).c_str()) / 1024.0 : -1;
    return {status == 0, std::chrono::duration<double>(end - begin).count(), peak};
}

std::string in1, in2, out;
std::vector<double> merge_times, cat_times;

std::string merge_command() {
    return "'" QUENDRIX_BIN "' merge-book -in1 '" + in1 + "' -in2 '" + in2 + "' -out '" + out +
           "' >/dev/null";
}

std::string cat_command() {
    return "cat '" + in1 + "' '" + in2 + "' >'" + out + "'";
}

// One benchmark per tool; a run of either is timed on its own, and the
// iterations of the two interleave through the same page cache.
void run_tool(benchmark::State& state, bool merge, std::vector<double>* times) {
    ChildRun last{};
    for (auto _ : state) {
        last = run_child(merge ? merge_command() : cat_command());
        if (!last.ok) return state.SkipWithError("the command failed");
        state.SetIterationTime(last.seconds);
        times->push_back(last.seconds);
    }
    state.counters["entries_per_s"] =
        benchmark::Counter(2.0 * BENCH_ENTRIES / bench_median(*times));
    state.counters["peak_MiB"] = last.peak_mib;
}

void BM_MergeBook(benchmark::State& state) {
    run_tool(state, true, &merge_times);
}
void BM_Cat(benchmark::State& state) {
    run_tool(state, false, &cat_times);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quendrix_merge_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    bench_dir = pattern;
    in1 = bench_dir + "/in1.bin";
    in2 = bench_dir + "/in2.bin";
    out = bench_dir + "/out.bin";
    write_book(in1, BENCH_ENTRIES, 1);
    write_book(in2, BENCH_ENTRIES, 2);
    run_child(cat_command()); // brings both inputs into the page cache
    bench_register_alternating("BM_Cat", BM_Cat, "BM_MergeBook", BM_MergeBook, 5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(bench_dir);
    if (!merge_times.empty() && !cat_times.empty()) {
        double merge = bench_median(merge_times), cat = bench_median(cat_times);
        printf("merge-book takes %.2f times the time of cat on two books of %d entries "
               "(median %.3f s / %.3f s over %zu runs each)\n",
               merge / cat, BENCH_ENTRIES, merge, cat, merge_times.size());
    }
    return 0;
}

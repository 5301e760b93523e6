// What make-book's game filters cost on a file where they drop nothing: the
// 100,000 generated games of the make-book benchmark, each given a
// TimeControl tag, built without a filter and with each filter (and all of
// them at once) on one thread and on all cores. The runs take turns, round
// after round, so that every variant meets the machine in the same state;
// at the end the fastest and the median run of each and their ratios to the
// unfiltered build are printed, of the wall time and of the processor time
// that the build took (user and system). Other work on the machine only ever
// slows a run, so the fastest is the steadier figure. Beside them, in this
// process, the PGN reader alone with and without the filters' tag hook: the
// cheapest step of a build, against which the hook's cost shows most. Last,
// where valgrind is installed, the instructions that a one-thread build of
// the first 10,000 games executes without and with all four filters: a count
// that a busy machine does not disturb.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "bench_support.h"
#include "book/make_filter.h"
#include "notation/pgn.h"

namespace {

constexpr int FILTER_BENCH_GAMES = 100000;
constexpr int FILTER_BENCH_ROUNDS = 7;
const std::string DATA_DIR = MAKE_BOOK_BENCH_DIR;
const std::string PLAIN_PATH = DATA_DIR + "/make_book_100k.pgn";
const std::string TAGGED_PATH = DATA_DIR + "/make_book_100k_clock.pgn";

bool file_exists(const std::string& path) {
    return std::ifstream(path).good();
}

// The generated games (the same seed as the make-book benchmark), each with
// a TimeControl tag after its Result tag, written once into the build folder.
bool ensure_tagged_games() {
    if (file_exists(TAGGED_PATH)) return true;
    if (!file_exists(PLAIN_PATH)) {
        std::string part = PLAIN_PATH + ".part";
        std::string command = std::string("'" MAKE_BOOK_GEN_BIN "' '") + part + "' " +
                              std::to_string(FILTER_BENCH_GAMES) + " 1";
        if (system(command.c_str()) != 0 || rename(part.c_str(), PLAIN_PATH.c_str()) != 0)
            return false;
    }
    std::ifstream in(PLAIN_PATH, std::ios::binary);
    std::string part = TAGGED_PATH + ".part";
    std::ofstream out(part, std::ios::binary);
    long games = 0;
    for (std::string line; std::getline(in, line);) {
        out << line << '\n';
        if (line.starts_with("[Result ")) {
            static const char* const clocks[] = {"180+2", "600+5", "60+0", "-", "40/7200:3600"};
            out << "[TimeControl \"" << clocks[games++ % 5] << "\"]\n";
        }
    }
    out.close();
    return out && rename(part.c_str(), TAGGED_PATH.c_str()) == 0;
}

struct Variant {
    const char* label;
    const char* options;
};

// Every filter keeps every game of the file: its ratings are 1400 and up,
// its dates within 2010 to 2024, its clocks at least 60 s or none.
const Variant VARIANTS[] = {
    {"no filter", ""},
    {"-min-rating 1000", "-min-rating 1000"},
    {"-min-tc 60", "-min-tc 60"},
    {"-after/-before", "-after 2000.01.01 -before 2099.12.31"},
    {"all four", "-min-rating 1000 -min-tc 60 -after 2000.01.01 -before 2099.12.31"},
};

std::map<std::string, std::vector<double>> seconds_of;
std::map<std::string, std::vector<double>> cpu_seconds_of;
std::vector<std::string> labels;

// The processor time, user and system, of the children that have ended.
double children_cpu_seconds() {
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void run_variant(benchmark::State& state, const Variant* variant, int threads) {
    if (!ensure_tagged_games()) return state.SkipWithError("could not write the PGN file");
    std::string command = std::string("'" QUENDRIX_BIN "' make-book -min-game 1 -pgn '") +
                          TAGGED_PATH + "' -bin '" + DATA_DIR + "/make_book_filter.bin' " +
                          variant->options;
    if (threads > 0) command += " -threads " + std::to_string(threads);
    command += " >'" + DATA_DIR + "/make_book_filter_out.txt' 2>&1";
    for (auto _ : state) {
        double cpu_before = children_cpu_seconds();
        auto begin = std::chrono::steady_clock::now();
        if (system(command.c_str()) != 0) return state.SkipWithError("make-book failed");
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        double cpu = children_cpu_seconds() - cpu_before;
        state.counters["cpu_s"] = cpu;
        state.SetIterationTime(seconds);
        std::string label =
            std::string(variant->label) + (threads == 1 ? ", 1 thread" : ", all cores");
        if (seconds_of[label].empty()) labels.push_back(label);
        seconds_of[label].push_back(seconds);
        cpu_seconds_of[label].push_back(cpu);
    }
}

void register_variants() {
    for (int round = 0; round < FILTER_BENCH_ROUNDS; round++) {
        for (int threads : {1, 0}) {
            for (const Variant& variant : VARIANTS) {
                std::string name = std::string("BM_MakeBookFilter/") + variant.label +
                                   (threads == 1 ? "/1 thread" : "/all cores");
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [&variant, threads](benchmark::State& s) { run_variant(s, &variant, threads); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
            }
        }
    }
}

constexpr int FILTER_COUNT_GAMES = 10000;
const std::string HEAD_PATH = DATA_DIR + "/make_book_10k_clock.pgn";
const char* const VALGRIND = "/usr/bin/valgrind";
std::map<std::string, double> instructions_of;

// The first FILTER_COUNT_GAMES games of the tagged file, written once.
bool ensure_head_games() {
    if (file_exists(HEAD_PATH)) return true;
    if (!ensure_tagged_games()) return false;
    std::ifstream in(TAGGED_PATH, std::ios::binary);
    std::string part = HEAD_PATH + ".part";
    std::ofstream out(part, std::ios::binary);
    int games = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("[Event ") && ++games > FILTER_COUNT_GAMES) break;
        out << line << '\n';
    }
    out.close();
    return out && rename(part.c_str(), HEAD_PATH.c_str()) == 0;
}

// The instructions of one build under callgrind, from its "Collected" line.
void BM_FilterInstructions(benchmark::State& state) {
    if (!file_exists(VALGRIND)) return state.SkipWithError("valgrind is not installed");
    if (!ensure_head_games()) return state.SkipWithError("could not write the PGN file");
    const Variant* variant = &VARIANTS[state.range(0)];
    std::string report = DATA_DIR + "/make_book_filter_callgrind.txt";
    std::string command =
        std::string(VALGRIND) + " --tool=callgrind --callgrind-out-file='" + DATA_DIR +
        "/make_book_filter.callgrind' '" QUENDRIX_BIN "' make-book -threads 1 -min-game 1 -pgn '" +
        HEAD_PATH + "' -bin '" + DATA_DIR + "/make_book_filter_10k.bin' " + variant->options +
        " >/dev/null 2>'" + report + "'";
    for (auto _ : state) {
        if (system(command.c_str()) != 0) return state.SkipWithError("make-book failed");
    }
    std::ifstream in(report);
    double instructions = 0;
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("Collected : ");
        if (at != std::string::npos) instructions = atof(line.c_str() + at + 12);
    }
    if (instructions <= 0) return state.SkipWithError("no instruction count from callgrind");
    instructions_of[variant->label] = instructions;
    state.counters["instructions"] = instructions;
}
// The first variant and the last: no filter and all four.
BENCHMARK(BM_FilterInstructions)
    ->Arg(0)
    ->Arg(int(sizeof VARIANTS / sizeof VARIANTS[0]) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

double bench_min(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// Every game and move of the file through the reader, with the four filters'
// tag hook and verdict on every game when hooked.
void BM_ReaderTags(benchmark::State& state) {
    if (!ensure_tagged_games()) return state.SkipWithError("could not write the PGN file");
    bool hooked = state.range(0) != 0;
    MakeFilters filters;
    filter_init(&filters);
    for (int kind : {FILTER_MIN_RATING, FILTER_MIN_TC, FILTER_AFTER, FILTER_BEFORE})
        filters.on[kind] = true;
    filters.min_rating = 1000;
    filters.min_seconds = 60;
    filters.after = 20000101;
    filters.before = 20991231;
    auto reader = std::make_unique<PgnReader>();
    long kept = 0;
    for (auto _ : state) {
        pgn_open(reader.get(), TAGGED_PATH.c_str());
        GameTags tags;
        if (hooked) {
            reader->tag_hook = filter_tag;
            reader->tag_context = &tags;
        }
        char text[PGN_STRING_SIZE];
        while (true) {
            if (hooked) filter_game_begin(&tags, &filters);
            if (!pgn_next_game(reader.get())) break;
            if (hooked && filter_judge(&tags).dropped_by < 0) kept++;
            while (pgn_next_move(reader.get(), text, sizeof text)) {
            }
        }
        pgn_close(reader.get());
    }
    benchmark::DoNotOptimize(kept);
    state.counters["games_per_s"] = benchmark::Counter(
        double(FILTER_BENCH_GAMES) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaderTags)
    ->ArgName("hooked")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    register_variants();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* way : {", 1 thread", ", all cores"}) {
        std::string base_label = std::string("no filter") + way;
        const std::vector<double>& base = seconds_of[base_label];
        const std::vector<double>& base_cpu = cpu_seconds_of[base_label];
        if (base.empty()) continue;
        for (const Variant& variant : VARIANTS) {
            std::string label = std::string(variant.label) + way;
            const std::vector<double>& wall = seconds_of[label];
            const std::vector<double>& cpu = cpu_seconds_of[label];
            if (wall.empty()) continue;
            auto change = [](double value, double against) { return (value / against - 1) * 100; };
            printf("make-book, %s: fastest %.3f s (%+.1f%%), median %.3f s (%+.1f%%); "
                   "processor fastest %.3f s (%+.1f%%), median %.3f s (%+.1f%%)\n",
                   label.c_str(), bench_min(wall), change(bench_min(wall), bench_min(base)),
                   bench_median(wall), change(bench_median(wall), bench_median(base)),
                   bench_min(cpu), change(bench_min(cpu), bench_min(base_cpu)), bench_median(cpu),
                   change(bench_median(cpu), bench_median(base_cpu)));
        }
    }
    const std::string& all = VARIANTS[sizeof VARIANTS / sizeof VARIANTS[0] - 1].label;
    if (instructions_of.count("no filter") != 0 && instructions_of.count(all) != 0) {
        double base = instructions_of["no filter"];
        printf("make-book on %d games, 1 thread: %.0f instructions without a filter, %.0f with "
               "%s (%+.2f%%)\n",
               FILTER_COUNT_GAMES, base, instructions_of[all], all.c_str(),
               (instructions_of[all] / base - 1) * 100);
    }
    return 0;
}

// make-book on a large generated PGN file (100,000 random legal games of
// realistic length) on one thread, 2, 4, 8 and all cores (with how far that
// scales), and on the same file gzip-compressed, side by side with Debian's
// pgn-extract validating the same file; make-book on one million games in
// memory and with -memory 512; and the PGN reader alone (on that file and on
// the same games written as online servers dump them, a comment after every
// move), and with the replay
// of the moves, to show where make-book's time goes; the cutter's scan
// alone, the one piece of make-book's work that no worker can take; the
// store's counting alone, on the pairs of the generated file; and writing
// the book through its stream or through a mapping, from threads.
// The tools run as child processes under /usr/bin/time, which gives their
// peak memory. The files are generated once into the build folder. At the
// end the ratios against pgn-extract, make-book's speed in MB/s and the time
// and memory that -memory costs are printed.
// The reader's instructions a move are counted by running its case alone
// under cachegrind (valgrind --tool=cachegrind --cache-sim=no make_book_bench
// --benchmark_filter=PgnReaderOnly/1) and dividing the instructions by the
// moves it reports times its iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "book/book.h"
#include "book/make_split.h"
#include "book/make_store.h"
#include "chess/attack.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/movegen.h"
#include "foundation/option.h"
#include "notation/pgn.h"
#include "notation/san.h"

namespace {

constexpr int BENCH_GAMES = 100000;
const std::string DATA_DIR = MAKE_BOOK_BENCH_DIR;
const std::string PGN_PATH = DATA_DIR + "/make_book_100k.pgn";
const char* const PGN_EXTRACT = "/usr/games/pgn-extract";
const char* const TIME_BIN = "/usr/bin/time";
const std::string GZIP_PATH = PGN_PATH + ".gz";
// One million games, for the build within a memory limit.
constexpr int MILLION_GAMES = 1000000;
const std::string MILLION_PATH = DATA_DIR + "/make_book_1m.pgn";
// The 100,000 games as a server dumps them.
const std::string DUMP_PATH = DATA_DIR + "/make_book_100k_dump.pgn";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string& path) {
    return std::ifstream(path).good();
}

bool ensure_games(const std::string& path, int games, int seed, bool dump = false) {
    if (file_exists(path)) return true;
    // Written under another name first, so that an interrupted run leaves no
    // partial file to be taken for the whole one.
    std::string part = path + ".part";
    std::string command = std::string("'" MAKE_BOOK_GEN_BIN "' '") + part + "' " +
                          std::to_string(games) + " " + std::to_string(seed) +
                          (dump ? " dump" : "");
    return system(command.c_str()) == 0 && std::rename(part.c_str(), path.c_str()) == 0;
}

bool ensure_pgn() {
    return ensure_games(PGN_PATH, BENCH_GAMES, 1);
}

struct ChildRun {
    bool ok;
    double seconds;
    double peak_mib; // -1 when /usr/bin/time is missing
};

// Runs a shell command with its output to out_path, timing it and, through
// /usr/bin/time, reading the child's peak resident memory.
ChildRun run_child(const std::string& command, const std::string& out_path) {
    bool timed = file_exists(TIME_BIN);
    std::string rss_path = DATA_DIR + "/make_book_bench_rss.txt";
    std::string line = timed ? std::string(TIME_BIN) + " -f %M -o '" + rss_path + "' " : "";
    line += command + " >'" + out_path + "' 2>&1";
    auto begin = std::chrono::steady_clock::now();
    int status = system(line.c_str());
    auto end = std::chrono::steady_clock::now();
    double peak = -1;
    if (timed) peak = atof(slurp(rss_path).c_str()) / 1024.0;
    return {status == 0, std::chrono::duration<double>(end - begin).count(), peak};
}

double file_megabytes() {
    struct stat info;
    if (stat(PGN_PATH.c_str(), &info) != 0) return 0;
    return double(info.st_size) / 1e6;
}

int all_cores() {
    int cores = int(std::thread::hardware_concurrency());
    return cores > 0 ? cores : 1;
}

// Seconds per run by label ("1 thread", ..., "pgn-extract").
std::map<std::string, double> seconds_of;
std::vector<std::string> labels;
std::map<std::string, int> threads_of; // the threads of a run on the plain file, by label
std::map<std::string, double> peak_of;
std::vector<std::string> million_labels;

// make-book with the given threads (0: the default, all cores) on the plain
// or the gzip file.
void run_make_book(benchmark::State& state, int threads, bool gzip) {
    if (!ensure_pgn()) return state.SkipWithError("could not generate the PGN file");
    if (gzip && !file_exists(GZIP_PATH)) {
        std::string command = "gzip -c '" + PGN_PATH + "' >'" + GZIP_PATH + ".part' && mv '" +
                              GZIP_PATH + ".part' '" + GZIP_PATH + "'";
        if (system(command.c_str()) != 0) return state.SkipWithError("gzip failed");
    }
    std::string out_path = DATA_DIR + "/make_book_bench_out.txt";
    std::string command = std::string("'" QUENDRIX_BIN "' make-book -min-game 1 -pgn '") +
                          (gzip ? GZIP_PATH : PGN_PATH) + "' -bin '" + DATA_DIR +
                          "/make_book_100k.bin'";
    if (threads > 0) command += " -threads " + std::to_string(threads);
    ChildRun last{};
    double total = 0;
    for (auto _ : state) {
        last = run_child(command, out_path);
        if (!last.ok) return state.SkipWithError("make-book failed");
        state.SetIterationTime(last.seconds);
        total += last.seconds;
    }
    double seconds = total / double(state.iterations());
    std::string label = std::to_string(threads > 0 ? threads : all_cores()) + " thread" +
                        (threads == 1 ? "" : "s") + (gzip ? ", gzip file" : "");
    seconds_of[label] = seconds;
    labels.push_back(label);
    if (!gzip) threads_of[label] = threads > 0 ? threads : all_cores();
    // The store's size: the first "%d entries." line, before the filter.
    std::string out = slurp(out_path);
    size_t games_at = out.find(" games.\n");
    size_t at = out.find(" entries.\n");
    double pairs = 0;
    if (at != std::string::npos) pairs = atof(out.substr(out.rfind('\n', at) + 1).c_str());
    state.counters["games_per_s"] = benchmark::Counter(BENCH_GAMES / seconds);
    state.counters["MB_per_s"] = benchmark::Counter(file_megabytes() / seconds);
    state.counters["pairs"] = pairs;
    state.counters["peak_MiB"] = last.peak_mib;
    if (last.peak_mib > 0 && pairs > 0) {
        state.counters["peak_bytes_per_pair"] = last.peak_mib * 1048576.0 / pairs;
    }
    if (games_at == std::string::npos) state.SkipWithError("no game count in the output");
}

void BM_MakeBook(benchmark::State& state) {
    run_make_book(state, int(state.range(0)), false);
}
// 0 stands for the default: as many threads as cores.
BENCHMARK(BM_MakeBook)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_MakeBookGzip(benchmark::State& state) {
    run_make_book(state, int(state.range(0)), true);
}
BENCHMARK(BM_MakeBookGzip)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_PgnExtractValidate(benchmark::State& state) {
    if (!file_exists(PGN_EXTRACT)) return state.SkipWithError("pgn-extract is not installed");
    if (!ensure_pgn()) return state.SkipWithError("could not generate the PGN file");
    std::string out_path = DATA_DIR + "/make_book_bench_pgn_extract.txt";
    std::string command = std::string(PGN_EXTRACT) + " -r -s '" + PGN_PATH + "'";
    ChildRun last{};
    double total = 0;
    for (auto _ : state) {
        last = run_child(command, out_path);
        state.SetIterationTime(last.seconds);
        total += last.seconds;
    }
    double seconds = total / double(state.iterations());
    seconds_of["pgn-extract"] = seconds;
    state.counters["games_per_s"] = benchmark::Counter(BENCH_GAMES / seconds);
    state.counters["MB_per_s"] = benchmark::Counter(file_megabytes() / seconds);
    state.counters["peak_MiB"] = last.peak_mib;
}
BENCHMARK(BM_PgnExtractValidate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One million random games (nearly every pair distinct: about 92 million
// pairs) on all cores, in memory and within 512 MB. The file, about 1 GB, is
// generated on the first run (several minutes).
void BM_MakeBookMillion(benchmark::State& state) {
    if (!ensure_games(MILLION_PATH, MILLION_GAMES, 2)) {
        return state.SkipWithError("could not generate the PGN file");
    }
    int memory = int(state.range(0));
    std::string out_path = DATA_DIR + "/make_book_bench_1m_out.txt";
    std::string command = std::string("'" QUENDRIX_BIN "' make-book -min-game 1 -pgn '") +
                          MILLION_PATH + "' -bin '" + DATA_DIR + "/make_book_1m.bin'";
    if (memory > 0) command += " -memory " + std::to_string(memory);
    ChildRun last{};
    for (auto _ : state) {
        last = run_child(command, out_path);
        if (!last.ok) return state.SkipWithError("make-book failed");
        state.SetIterationTime(last.seconds);
    }
    std::string label =
        memory > 0 ? "1M games, -memory " + std::to_string(memory) : "1M games, in memory";
    seconds_of[label] = last.seconds;
    peak_of[label] = last.peak_mib;
    million_labels.push_back(label);
    state.counters["peak_MiB"] = last.peak_mib;
    state.counters["games_per_s"] = benchmark::Counter(MILLION_GAMES / last.seconds);
}
BENCHMARK(BM_MakeBookMillion)
    ->Arg(0)
    ->Arg(512)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The reader alone, in this process: every game and move handed out, nothing
// parsed; on the plain file (0) or the dump-style one (1).
void BM_PgnReaderOnly(benchmark::State& state) {
    bool dump = state.range(0) == 1;
    const std::string& path = dump ? DUMP_PATH : PGN_PATH;
    if (!ensure_games(path, BENCH_GAMES, 1, dump))
        return state.SkipWithError("could not generate the PGN file");
    auto reader = std::make_unique<PgnReader>();
    long moves = 0;
    for (auto _ : state) {
        pgn_open(reader.get(), path.c_str());
        char text[256];
        while (pgn_next_game(reader.get())) {
            while (pgn_next_move(reader.get(), text, sizeof text)) moves++;
        }
        pgn_close(reader.get());
    }
    state.counters["games_per_s"] = benchmark::Counter(
        double(BENCH_GAMES) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ns_per_move"] = benchmark::Counter(
        double(moves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["moves"] = double(moves) / double(state.iterations());
}
BENCHMARK(BM_PgnReaderOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The cutter's scan alone, on the file held in memory as make-book maps a
// plain file: 64 KB more at a time, scanned in place and cut into pieces of
// at least 256 KB, as make-book's main thread does; on the plain file (0) or
// the dump-style one (1).
void BM_SplitScan(benchmark::State& state) {
    bool dump = state.range(0) == 1;
    const std::string& path = dump ? DUMP_PATH : PGN_PATH;
    if (!ensure_games(path, BENCH_GAMES, 1, dump))
        return state.SkipWithError("could not generate the PGN file");
    const std::string text = slurp(path);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    constexpr size_t READ = 65536, PIECE = 256 * 1024;
    long pieces = 0;
    for (auto _ : state) {
        GameSplitter splitter;
        split_start(&splitter);
        size_t begin = 0; // the pending bytes: text[begin, end)
        for (size_t end = std::min(READ, text.size()); begin < end;
             end = std::min(end + READ, text.size())) {
            split_scan_bytes(&splitter, bytes + begin, end - begin);
            int64_t lines = 0;
            size_t cut = 0;
            while (end - begin >= PIECE && (cut = split_cut_taken(&splitter, &lines)) != 0) {
                begin += cut;
                pieces++;
            }
            if (end == text.size()) break;
        }
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["pieces"] = double(pieces) / double(state.iterations());
}
BENCHMARK(BM_SplitScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The generated file and the chess tables, for the cases that replay its
// moves.
bool ready_to_replay() {
    if (!ensure_pgn()) return false;
    option_defaults();
    cell_tables_init();
    piece_tables_init();
    attack_tables_init();
    key_tables_init();
    return true;
}

// The reader and the replay of every move, as make-book does them on one
// thread, without counting the pairs: the cost per move of lexing, SAN,
// legality and playing the moves.
void BM_ReplayOnly(benchmark::State& state) {
    if (!ready_to_replay()) return state.SkipWithError("could not generate the PGN file");
    auto reader = std::make_unique<PgnReader>();
    Board start;
    board_set_start(&start);
    long moves = 0;
    uint64_t keys = 0;
    for (auto _ : state) {
        pgn_open(reader.get(), PGN_PATH.c_str());
        char text[256];
        while (pgn_next_game(reader.get())) {
            Board board = start;
            bool in_check = false;
            bool legal = true;
            while (pgn_next_move(reader.get(), text, sizeof text)) {
                if (!legal) continue;
                Move move = move_from_text_legal(text, &board, in_check);
                if (move == NoMove) {
                    legal = false;
                    continue;
                }
                keys ^= board.key;
                in_check = move_play_checks(&board, move);
                moves++;
            }
        }
        pgn_close(reader.get());
    }
    benchmark::DoNotOptimize(keys);
    state.counters["ns_per_move"] = benchmark::Counter(
        double(moves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["moves"] = double(moves) / double(state.iterations());
}
BENCHMARK(BM_ReplayOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Writing a book of 6 million entries (98 MB, about the book of the 100,000
// games with -min-game 1): through the writer's stream, a 1 MB block at a
// time as make-book does on one thread (0), or into room mapped at once and
// filled by that many threads side by side, a part at a time (1, 4, 8, 15),
// as make-book does on several. The file is new every time, as a book's
// temporary file is.
void BM_BookWrite(benchmark::State& state) {
    constexpr int64_t ENTRIES = 6 << 20;
    constexpr int64_t BLOCK = 65536; // entries in one part or one write
    int threads = int(state.range(0));
    std::vector<unsigned char> bytes(size_t(ENTRIES) * 16);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (unsigned char)(i * 131 >> 3);
    const std::string path = DATA_DIR + "/book_write_bench.bin";
    for (auto _ : state) {
        remove(path.c_str());
        BookWriter writer;
        if (!book_writer_open(&writer, path.c_str())) return state.SkipWithError("no book file");
        unsigned char* room = threads > 0 ? book_writer_map(&writer, ENTRIES) : nullptr;
        if (threads > 0 && room == nullptr) return state.SkipWithError("no mapping");
        if (room == nullptr) {
            for (int64_t at = 0; at < ENTRIES; at += BLOCK)
                book_writer_put_bytes(&writer, bytes.data() + at * 16, int(BLOCK));
        } else {
            std::atomic<int64_t> next{0};
            auto copy = [&] {
                for (int64_t at = next.fetch_add(BLOCK); at < ENTRIES; at = next.fetch_add(BLOCK))
                    memcpy(room + at * 16, bytes.data() + at * 16, size_t(BLOCK) * 16);
            };
            std::vector<std::thread> copiers;
            for (int t = 1; t < threads; t++) copiers.emplace_back(copy);
            copy();
            for (std::thread& copier : copiers) copier.join();
            book_writer_unmap(&writer);
        }
        book_writer_finish(&writer);
    }
    remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * ENTRIES * 16);
}
BENCHMARK(BM_BookWrite)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The store alone: the pairs of the generated file (replayed once, before
// the timing) dealt out and counted in batches of 393,216 pairs, as one
// thread of make-book counts them (0), or of 24,576 pairs, about a chunk of
// make-book on several threads, whose parts' pairs wait in their queues (1);
// then kept and sorted without a writer. Each run maps and fills a fresh
// store, sized from the pairs, so that its page faults are counted as
// make-book pays them.
void BM_StoreCount(benchmark::State& state) {
    if (!ready_to_replay()) return state.SkipWithError("could not generate the PGN file");
    static std::vector<PlayedPair> pairs;
    if (pairs.empty()) {
        auto reader = std::make_unique<PgnReader>();
        Board start;
        board_set_start(&start);
        pgn_open(reader.get(), PGN_PATH.c_str());
        char text[256];
        int game = 0;
        while (pgn_next_game(reader.get())) {
            Board board = start;
            std::vector<PlayedPair> moves;
            bool in_check = false;
            while (pgn_next_move(reader.get(), text, sizeof text)) {
                Move move = move_from_text_legal(text, &board, in_check);
                if (move == NoMove) break;
                moves.push_back({board.key, move, int8_t(board.side_to_move), 0, game});
                in_check = move_play_checks(&board, move);
            }
            // The result is known once the moves are read.
            const std::string result = reader->result_tag;
            int white = result == "1-0" ? 1 : result == "0-1" ? -1 : 0;
            for (PlayedPair& pair : moves) {
                pair.result = int8_t(pair.colour == SIDE_WHITE ? white : -white);
            }
            pairs.insert(pairs.end(), moves.begin(), moves.end());
            game++;
        }
        pgn_close(reader.get());
    }
    const size_t batch_pairs = state.range(0) == 0 ? 393216 : 24576;
    const StoreFilter filter = {3, 0.0, false, false}; // make-book's defaults
    PairBatch batch;
    int kept = 0;
    for (auto _ : state) {
        book_store_init(0, 0);
        book_store_expect(int64_t(pairs.size()));
        for (size_t at = 0; at < pairs.size(); at += batch_pairs) {
            size_t count = std::min(batch_pairs, pairs.size() - at);
            book_store_deal(&batch, pairs.data() + at, count);
            book_store_count_batch(&batch, 0, 1, 0, INT_MAX);
        }
        book_store_share_count(0, 1);
        book_store_save(&filter, nullptr, false, 1);
        kept = book_store_count();
        book_store_free(false);
    }
    state.counters["ns_per_pair"] =
        benchmark::Counter(double(pairs.size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["pairs"] = double(pairs.size());
    state.counters["entries"] = kept;
}
BENCHMARK(BM_StoreCount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double megabytes = file_megabytes();
    auto peer = seconds_of.find("pgn-extract");
    for (const std::string& label : labels) {
        double seconds = seconds_of[label];
        printf("make-book, %s: %.2f s, %.1f MB/s", label.c_str(), seconds, megabytes / seconds);
        if (peer != seconds_of.end()) {
            printf(", %.2f times as fast as pgn-extract -s -r (%.2f s)", peer->second / seconds,
                   peer->second);
        }
        printf("\n");
    }
    // How far the threads scale: the speed-up over one thread, and that as a
    // share of the threads (1.00 would be perfect).
    auto alone = seconds_of.find("1 thread");
    for (const std::string& label : labels) {
        auto threads = threads_of.find(label);
        if (alone == seconds_of.end() || threads == threads_of.end() || threads->second < 2)
            continue;
        double speed_up = alone->second / seconds_of[label];
        printf("make-book, %s: %.2f times one thread's speed, %.2f x N\n", label.c_str(), speed_up,
               speed_up / threads->second);
    }
    for (const std::string& label : million_labels) {
        printf("make-book, %s: %.2f s, peak %.0f MiB\n", label.c_str(), seconds_of[label],
               peak_of[label]);
    }
    if (million_labels.size() == 2) {
        const std::string& in_memory = million_labels[0];
        const std::string& bounded = million_labels[1];
        printf("-memory 512 takes %.2f times the in-memory time and %.2f times its memory\n",
               seconds_of[bounded] / seconds_of[in_memory], peak_of[bounded] / peak_of[in_memory]);
    }
    return 0;
}

// make-book's pair store on its own: the same pairs give the same book
// bytes however they are dealt out in batches and shares, whether a part's
// runs go through its queue or are counted where they lie, in a store
// mapped fresh or in the mapping kept from the one before; and a position
// whose pair passes 16384 games is halved on the way.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "book/make_store.h"
#include "chess/square.h"

namespace {

constexpr uint64_t HOT_KEY = 0x123456789ABCDEF0ULL;
constexpr Move HOT_MOVE = Move(0x0314);
constexpr Move HOT_OTHER = Move(0x0315);

// The pairs, in the order they were played: a hot position with one move
// played past the halving and another beside it, keys at random all over the
// store, and keys of one part of the store played a few times each, so that
// a part gets long runs in a batch as well as short ones.
std::vector<PlayedPair> store_test_pairs() {
    std::mt19937_64 random(7);
    std::vector<uint64_t> one_part;
    for (int i = 0; i < 2000; i++) one_part.push_back((uint64_t(0x2A5) << 54) | (random() >> 10));
    std::vector<PlayedPair> pairs;
    int hot = 0, other = 0, spread = 0, part = 0;
    while (hot < 17000 || other < 500 || spread < 30000 || part < 6000) {
        int kind = int(random() % 4);
        int8_t result = int8_t(int(random() % 3) - 1);
        int8_t colour = random() % 2 == 0 ? int8_t(SIDE_WHITE) : int8_t(SIDE_BLACK);
        if (kind == 0 && hot < 17000) {
            pairs.push_back({HOT_KEY, HOT_MOVE, colour, result, 0});
            hot++;
        } else if (kind == 1 && other < 500) {
            pairs.push_back({HOT_KEY, HOT_OTHER, colour, result, 0});
            other++;
        } else if (kind == 2 && spread < 30000) {
            pairs.push_back({random(), Move(1 + random() % 4000), colour, result, 0});
            spread++;
        } else if (kind == 3 && part < 6000) {
            pairs.push_back({one_part[random() % one_part.size()], Move(77), colour, result, 0});
            part++;
        }
    }
    for (size_t i = 0; i < pairs.size(); i++) pairs[i].game = int32_t(i / 40);
    return pairs;
}

// Counts the pairs in batches of the sizes given, in turn, each batch's
// shares counted one after the other, and returns the book's bytes.
std::string store_test_book(const std::vector<PlayedPair>& pairs, std::vector<size_t> sizes,
                            int shares, int64_t expected) {
    std::string path = testing::TempDir() + "make_store_test.bin";
    book_store_init(0, expected);
    PairBatch batch;
    for (size_t at = 0, turn = 0; at < pairs.size(); turn++) {
        size_t count = std::min(sizes[turn % sizes.size()], pairs.size() - at);
        book_store_deal(&batch, pairs.data() + at, count);
        for (int share = 0; share < shares; share++)
            book_store_count_batch(&batch, share, shares, 0, INT_MAX);
        at += count;
    }
    for (int share = 0; share < shares; share++) book_store_share_count(share, shares);
    BookWriter writer = {};
    EXPECT_TRUE(book_writer_open(&writer, path.c_str()));
    const StoreFilter filter = {1, 0.0, false, false};
    book_store_save(&filter, &writer, false, 1);
    book_writer_finish(&writer);
    book_store_free(true);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

TEST(StoreCounts, SameBookWhateverTheBatchesAndShares) {
    const std::vector<PlayedPair> pairs = store_test_pairs();
    const std::string whole = store_test_book(pairs, {pairs.size()}, 1, 0);
    ASSERT_FALSE(whole.empty());
    // The hot position was halved: its hot move's weight (its points, about
    // one a game) comes out near half of its 17000 games.
    int hot_entries = 0;
    for (size_t at = 0; at + 16 <= whole.size(); at += 16) {
        uint64_t key = 0;
        for (int i = 0; i < 8; i++) key = key << 8 | uint8_t(whole[at + size_t(i)]);
        if (key != HOT_KEY) continue;
        int move = uint8_t(whole[at + 8]) << 8 | uint8_t(whole[at + 9]);
        int weight = uint8_t(whole[at + 10]) << 8 | uint8_t(whole[at + 11]);
        if (move == HOT_MOVE) {
            EXPECT_LT(weight, 12000);
        }
        hot_entries++;
    }
    EXPECT_EQ(hot_entries, 2);
    // Batches around the sizes of the queues and of the runs counted where
    // they lie, alone and mixed (so that a part's queue holds pairs when a
    // long run comes), the first sized store in a fresh mapping, the others
    // in the mapping kept from the store before.
    struct Case {
        std::vector<size_t> sizes;
        int shares;
        int64_t expected;
    };
    const int64_t all = int64_t(pairs.size());
    const Case cases[] = {{{1}, 1, 0},
                          {{127}, 3, all},
                          {{129}, 2, 0},
                          {{512}, 5, all},
                          {{4096}, 3, 0},
                          {{65536}, 2, all},
                          {{50, 2000, 3, 300, 127, 128, 900}, 1, all},
                          {{333, 7, 1024, 61}, 2, 0}};
    for (const Case& c : cases) {
        EXPECT_TRUE(store_test_book(pairs, c.sizes, c.shares, c.expected) == whole)
            << "batches of " << c.sizes[0] << " first, " << c.shares << " shares";
    }
    book_store_free(false);
}

} // namespace

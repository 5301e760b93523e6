// The engine link against a real engine: Debian's Stockfish, started the way
// the program starts it, through a short game position and a search.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chess/movegen.h"
#include "engine_support.h"
#include "foundation/args.h"
#include "foundation/engine_start.h"

namespace {

const char* const STOCKFISH = "/usr/games/stockfish";

class Stockfish : public EngineSandbox {
  protected:
    void SetUp() override {
        EngineSandbox::SetUp();
        if (!std::filesystem::exists(STOCKFISH)) {
            // Continuous integration installs it: there its absence is a failure.
            if (getenv("CI") != nullptr) FAIL() << "Stockfish is missing at " << STOCKFISH;
            GTEST_SKIP() << "Stockfish is not installed at " << STOCKFISH
                         << " (apt-get install stockfish); skipping the real-engine test";
        }
    }
};

TEST_F(Stockfish, HandshakeOptionsAndASearch) {
    option_store("EngineCommand", STOCKFISH);
    write("engine.ini", "Hash = 32\nThreads = 1\n");
    FILE* file = fopen(path("engine.ini").c_str(), "r");
    ASSERT_NE(file, nullptr);
    CommandLine no_options{};
    engine_startup(file, &no_options);

    EXPECT_EQ(std::string(uci_session.name).rfind("Stockfish", 0), 0u) << uci_session.name;
    EXPECT_STREQ(option_text("EngineName"), uci_session.name);
    EXPECT_TRUE(uci_has_option(&uci_session, "Hash"));
    EXPECT_TRUE(uci_has_option(&uci_session, "Threads"));
    EXPECT_TRUE(uci_has_option(&uci_session, "Ponder"));
    EXPECT_GT(uci_session.option_nb, 10);
    EXPECT_TRUE(log_has("Adapter->Engine: setoption name Hash value 32"));
    EXPECT_FALSE(log_has("Adapter->Engine: setoption name Threads value 1")); // the default

    uci_wait_ready(&uci_session); // answers the start-up's isready and this one
    EXPECT_EQ(uci_session.isready_nb, 0);

    // The search from the position after 1. e4, set up as the adapter does it.
    Move e4 = move_parse_can("e2e4", &uci_session.position);
    move_play(&uci_session.position, e4);
    uci_reset_search(&uci_session);
    EXPECT_EQ(uci_session.root_move_total, 20);
    uci_session.searching = true;
    uci_session.go_nb++;
    engine_put("position startpos moves e2e4");
    engine_put("go depth 8");
    int pv_events = 0;
    UciInfo info;
    UciInfo last_pv_info = {};
    char line[PIPE_BUFFER_SIZE];
    for (;;) {
        if (!engine_poll(line)) {
            engine_wait(1000);
            continue;
        }
        int event = uci_dispatch(&uci_session, line, &info);
        if (event & EVENT_PV) {
            pv_events++;
            last_pv_info = info;
        }
        if (event & EVENT_BESTMOVE) break;
    }
    EXPECT_GT(pv_events, 0);
    EXPECT_TRUE(move_legal_on(uci_session.best_move, &uci_session.position));
    EXPECT_GE(last_pv_info.progress.depth, 1);
    EXPECT_NE(last_pv_info.pv[0], NoMove);
    EXPECT_EQ(last_pv_info.pv[0], uci_session.best_move);
    EXPECT_GT(uci_session.progress.nodes, 0);

    engine_started = true;
    engine_close_down();
    EXPECT_TRUE(log_has("Adapter->Engine: quit"));
    EXPECT_TRUE(log_has("QUENDRIX engine exited with status 0"));
}

} // namespace

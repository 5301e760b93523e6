// A whole game through quendrix against Debian's Stockfish: the test is the
// GUI, plays legal moves of its own choosing, replays every move quendrix
// sends on its own board, and checks the result claim at the end.
#include "adapter/gui_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "chess/attack.h"
#include "chess/game.h"
#include "chess/key.h"
#include "chess/movegen.h"
#include "chess/piece.h"
#include "chess/square.h"
#include "support/program_folder.h"

namespace {

const char* const STOCKFISH = "/usr/games/stockfish";

const char* claim_of(int result) {
    switch (result) {
    case GameWhiteMates: return "1-0 {White mates}";
    case GameBlackMates: return "0-1 {Black mates}";
    case GameStalemate: return "1/2-1/2 {Stalemate}";
    case GameDrawMaterial: return "1/2-1/2 {Draw by insufficient material}";
    case GameDrawFifty: return "1/2-1/2 {Draw by fifty-move rule}";
    case GameDrawRepetition: return "1/2-1/2 {Draw by repetition}";
    default: return "";
    }
}

// Stockfish processes whose working folder is the test's folder.
int stockfish_running_in(const std::string& dir) {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    while (dirent* item = readdir(proc)) {
        if (atoi(item->d_name) <= 0) continue;
        std::string base = std::string("/proc/") + item->d_name;
        char cwd[4096];
        ssize_t size = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
        if (size <= 0) continue;
        cwd[size] = '\0';
        std::string comm = test_read_file(base + "/comm");
        std::string stat = test_read_file(base + "/stat");
        size_t paren = stat.rfind(')');
        bool zombie =
            paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z';
        if (dir == cwd && comm.rfind("stockfish", 0) == 0 && !zombie) count++;
    }
    closedir(proc);
    return count;
}

// The GUI's move: a capture when there is one, else a move picked by the ply,
// so the game is the same on every run against the same engine.
Move gui_choice(const Game* game) {
    Board board;
    game_board_at(game, &board, -1);
    MoveList list;
    gen_legal(&list, &board);
    for (int i = 0; i < list_size(&list); i++) {
        Move move = list_move_at(&list, i);
        if (!move_castles(move, &board) && move_captures(move, &board)) return move;
    }
    return list_move_at(&list, (game_ply(game) * 7) % list_size(&list));
}

class AdapterStockfish : public ProgramFolderTest {
  protected:
    GuiRun run;

    void SetUp() override {
        ProgramFolderTest::SetUp();
        if (access(STOCKFISH, X_OK) != 0) {
            if (getenv("CI") != nullptr && std::string(getenv("CI")) == "true")
                FAIL() << "Stockfish is required under CI: " << STOCKFISH;
            GTEST_SKIP() << "Stockfish is not installed (" << STOCKFISH << ")";
        }
        cell_tables_init();
        piece_tables_init();
        attack_tables_init();
        key_tables_init();
    }

    void TearDown() override {
        if (run.pid > 0) gui_finish(&run);
        ProgramFolderTest::TearDown();
    }

    // Quendrix with Stockfish, through the feature handshake.
    void start() {
        write("quendrix.ini", std::string("EngineCommand = ") + STOCKFISH +
                                  "\nLog = true\n[Engine]\nThreads = 1\nHash = 16\n");
        ASSERT_TRUE(gui_start(&run, dir));
        gui_send(&run, "xboard");
        gui_send(&run, "protover 2");
        std::vector<std::string> features = gui_read_until(&run, "feature done=1", 20000);
        ASSERT_EQ(features.back(), "feature done=1");
    }

    // Ends Quendrix with "quit" and checks that Stockfish is gone too.
    void finish() {
        EXPECT_EQ(gui_finish(&run), 0);
        for (int waited = 0; waited < 3000 && stockfish_running_in(dir) > 0; waited += 10)
            usleep(10000);
        EXPECT_EQ(stockfish_running_in(dir), 0) << "Stockfish was left running";
    }
};

// A thinking line: depth, score, time, nodes and the pv.
bool is_thinking_line(const std::string& line) {
    return !line.empty() && line[0] >= '1' && line[0] <= '9';
}

TEST_F(AdapterStockfish, AnalysisGoesOnThroughNewAndMoves) {
    start();
    for (const char* line : {"post", "analyze", "new", "e2e4", "ping 1"}) gui_send(&run, line);
    gui_read_until(&run, "pong 1");
    // Each thinking line now is of the analysis of the position after e4,
    // which the engine only starts when it has taken in the new game.
    std::string line;
    bool thinking = false;
    while (!thinking && gui_read_line(&run, &line, 10000)) thinking = is_thinking_line(line);
    EXPECT_TRUE(thinking) << "no analysis after \"new\" and a move";
    gui_send(&run, "exit");
    finish();
}

TEST_F(AdapterStockfish, AnalysisOfTwoLinesAmongTheMovesLeft) {
    start();
    for (const char* line : {"post", "option MultiPV=2", "new", "exclude all", "include d2d4",
                             "include g1f3", "analyze"})
        gui_send(&run, line);
    // Every line begins with one of the two moves left, and some depth shows both.
    std::map<std::string, std::set<std::string>> first_moves; // by depth
    bool both = false;
    std::string line;
    while (!both && gui_read_line(&run, &line, 10000)) {
        if (!is_thinking_line(line)) continue;
        std::istringstream words(line);
        std::string depth, score, time, nodes, first;
        words >> depth >> score >> time >> nodes >> first;
        ASSERT_TRUE(first == "d4" || first == "Nf3") << line;
        first_moves[depth].insert(first);
        both = first_moves[depth].size() == 2;
    }
    EXPECT_TRUE(both) << "no depth with both lines";
    gui_send(&run, "exit");
    finish();
}

TEST_F(AdapterStockfish, PlaysAWholeGameWithLegalMovesAndTheRightClaim) {
    start();
    gui_send(&run, "new");
    gui_send(&run, "sd 4");
    gui_send(&run, "post");
    // Pondering on: the engine's predicted replies are hits or misses.
    gui_send(&run, "hard");

    Game game;
    game_new(&game);
    std::string claim;
    int engine_moves = 0;
    // The GUI plays White; Quendrix and Stockfish play Black.
    while (game_ply(&game) < 300 && game_result_code(&game) == GameOngoing) {
        Board board;
        game_board_at(&game, &board, -1);
        Move mine = gui_choice(&game);
        char text[16];
        move_to_can(mine, &board, text, sizeof text);
        gui_send(&run, std::string("usermove ") + text);
        game_add_move(&game, mine);
        if (game_result_code(&game) != GameOngoing) break;

        std::string line;
        bool moved = false;
        while (!moved && gui_read_line(&run, &line, 20000)) {
            ASSERT_EQ(line.find("Illegal"), std::string::npos) << line;
            if (line.rfind("move ", 0) != 0) continue;
            game_board_at(&game, &board, -1);
            Move reply = move_parse_can(line.c_str() + 5, &board);
            ASSERT_TRUE(reply != NoMove && move_legal_on(reply, &board)) << line;
            game_add_move(&game, reply);
            engine_moves++;
            moved = true;
        }
        ASSERT_TRUE(moved) << "no move from quendrix at ply " << game_ply(&game);
    }

    if (game_result_code(&game) != GameOngoing) {
        // The claim follows the move that ended the game, after any thinking lines.
        std::string line;
        while (gui_read_line(&run, &line, 5000) && line != claim_of(game_result_code(&game))) {
            ASSERT_EQ(line.rfind("move ", 0), std::string::npos) << "a move after the game's end";
        }
        EXPECT_EQ(line, claim_of(game_result_code(&game)));
        claim = line;
    }
    EXPECT_GT(engine_moves, 5);
    std::string log = test_read_file(path("quendrix.log"));
    EXPECT_NE(log.find("QUENDRIX THINK -> PONDER"), std::string::npos);
    EXPECT_FALSE(claim.empty()) << "the game did not end within 300 plies";
    gui_send(&run, "result " + claim.substr(0, claim.find(' ')) + " {game over}");
    finish();
}

} // namespace

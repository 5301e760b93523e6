// A book made by make-book, used by the adapter: its "bk" listing shows the
// moves of the games with the shares that their scores give them. The adapter
// runs as a GUI would start it, with the project's fake engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string fake_engine_path() {
    return FAKE_ENGINE_BIN;
}

TEST(MakeBookRoundTrip, AdapterListsTheBookMoves) {
    std::string dir =
        std::string(testing::TempDir()) + "quendrix_make_roundtrip_" + std::to_string(getpid());
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    ASSERT_TRUE(std::ifstream(fake_engine_path()).good()) << fake_engine_path() << " not built";

    // 1.e4 scores 3 points (a win, a loss, a draw), 1.d4 two draws: 60% and
    // 40%. After 1.e4 Black's e5 scores 2 and c5 1: 67% and 33%.
    write_file(dir + "/games.pgn", "[Result \"1-0\"]\n1. e4 e5 1-0\n\n"
                                   "[Result \"0-1\"]\n1. e4 e5 0-1\n\n"
                                   "[Result \"1/2-1/2\"]\n1. e4 c5 1/2-1/2\n\n"
                                   "[Result \"1/2-1/2\"]\n1. d4 d5 1/2-1/2\n\n"
                                   "[Result \"1/2-1/2\"]\n1. d4 Nf6 1/2-1/2\n");
    std::string make = "cd '" + dir +
                       "' && timeout 20 '" QUENDRIX_BIN
                       "' make-book -pgn games.pgn -bin book.bin -min-game 1 >make.txt 2>&1";
    ASSERT_EQ(system(make.c_str()), 0) << slurp(dir + "/make.txt");

    write_file(dir + "/engine.script", "");
    write_file(dir + "/quendrix.ini", "EngineCommand = '" + fake_engine_path() +
                                          "' engine.script engine.txt\n"
                                          "Book = true\nBookFile = book.bin\n[Engine]\n");
    write_file(dir + "/gui.txt", "xboard\nprotover 2\nnew\nforce\nbk\ne2e4\nbk\nping 1\nquit\n");
    std::string adapter = "cd '" + dir +
                          "' && timeout 20 '" QUENDRIX_BIN
                          "' quendrix.ini <gui.txt >out.txt 2>err.txt";
    int status = system(adapter.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir + "/err.txt");
    std::string out = slurp(dir + "/out.txt");
    EXPECT_NE(out.find("\n e4 (60%)\n d4 (40%)\n\n e5 (67%)\n c5 (33%)\n\npong 1\n"),
              std::string::npos)
        << out;
    if (!testing::Test::HasFailure()) {
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
}

} // namespace

// A book made by make-book, used by the adapter: its "bk" listing shows the
// moves of the games with the shares that their scores give them. The adapter
// runs as a GUI would start it, with the project's fake engine.
#include <string>

#include "support/program_folder.h"

namespace {

class MakeBookRoundTrip : public ProgramFolderTest {};

TEST_F(MakeBookRoundTrip, AdapterListsTheBookMoves) {
    // 1.e4 scores 3 points (a win, a loss, a draw), 1.d4 two draws: 60% and
    // 40%. After 1.e4 Black's e5 scores 2 and c5 1: 67% and 33%.
    write("games.pgn", "[Result \"1-0\"]\n1. e4 e5 1-0\n\n"
                       "[Result \"0-1\"]\n1. e4 e5 0-1\n\n"
                       "[Result \"1/2-1/2\"]\n1. e4 c5 1/2-1/2\n\n"
                       "[Result \"1/2-1/2\"]\n1. d4 d5 1/2-1/2\n\n"
                       "[Result \"1/2-1/2\"]\n1. d4 Nf6 1/2-1/2\n");
    ProgramRun make = run("make-book -pgn games.pgn -bin book.bin -min-game 1");
    ASSERT_EQ(make.status, 0) << make.out << make.err;

    write("engine.script", "");
    write("quendrix.ini", "EngineCommand = '" FAKE_ENGINE_BIN "' engine.script engine.txt\n"
                          "Book = true\nBookFile = book.bin\n[Engine]\n");
    write("gui.txt", "xboard\nprotover 2\nnew\nforce\nbk\ne2e4\nbk\nping 1\nquit\n");
    // The program's standard input comes from gui.txt, not /dev/null.
    ProgramRun adapter = run("quendrix.ini", "sh -c 'exec \"$0\" \"$@\" <gui.txt'");
    EXPECT_EQ(adapter.status, 0) << adapter.err;
    const std::string& out = adapter.out;
    EXPECT_NE(out.find("\n e4 (60%)\n d4 (40%)\n\n e5 (67%)\n c5 (33%)\n\npong 1\n"),
              std::string::npos)
        << out;
}

} // namespace

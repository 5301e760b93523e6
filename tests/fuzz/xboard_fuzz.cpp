// The GUI's command lines fed to the adapter in process, as its main loop
// takes them: through the GUI channel into xboard_step, with an engine link
// to a fake engine in this process. The link is a pair of real pipes; after
// every GUI line the target answers what the adapter sent the engine (as a
// plain UCI engine would: "readyok", an immediate "bestmove" with a short
// "info" for a timed search, the held one at "stop" or "ponderhit" for an
// infinite or pondering one) until neither side has anything left to say.
// Everything stays in one thread, so a run is repeatable.
//
// Input: the first byte sets options (bit 0 Book, 1 CanPonder, 2 Resign,
// 3 KibitzMove and KibitzPV, 4 ShowPonder off, 5 UCIVersion 1, 6 BookRandom
// off, 7 PromoteWorkAround); then one GUI line per line. A line that begins
// with '<' goes to the adapter as an engine line instead, so the engine's
// side can say the unexpected too.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "adapter/state.h"
#include "adapter/xboard.h"
#include "book/book.h"
#include "book/make.h"
#include "chess/fen.h"
#include "chess/movegen.h"
#include "chess_checks.h"
#include "engine/pipe.h"
#include "engine/uci.h"
#include "foundation/engine_start.h"
#include "foundation/option.h"
#include "fuzz_support.h"

// GUI lines of one input, and rounds of one exchange: more add time, not coverage.
constexpr int XBOARD_FUZZ_LINES_MAX = 48;
constexpr int XBOARD_FUZZ_ROUNDS_MAX = 64;

// The engine's "uci" reply: the options the adapter sets during play.
static const char XBOARD_FUZZ_UCI_REPLY[] = "id name Fuzz Engine\n"
                                            "id author Quendrix\n"
                                            "option name Hash type spin default 16 min 1 max 1024\n"
                                            "option name Ponder type check default false\n"
                                            "option name UCI_Chess960 type check default false\n"
                                            "option name UCI_Opponent type string default <empty>\n"
                                            "option name UCI_AnalyseMode type check default false\n"
                                            "uciok\n";

// Two short games for the book of bit 0.
static const char XBOARD_FUZZ_PGN[] =
    "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 1-0\n\n"
    "[Result \"1/2-1/2\"]\n\n1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 1/2-1/2\n";

// The fake engine: the position of the last "position" line and the search
// it holds back until "stop" or "ponderhit".
struct FakeEngine {
    Board board;
    bool holding;
    bool said_none; // "bestmove (none)" was sent since the last GUI line
};

static FakeEngine fake;
static int gui_write_fd = -1;    // the target writes GUI lines here
static int engine_read_fd = -1;  // what the adapter sends the engine
static int engine_write_fd = -1; // what the engine says to the adapter
static char* fuzz_book_path = nullptr;
static char* engine_option_defaults[UCI_OPTION_MAX];

static void write_all(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        FUZZ_CHECK(written > 0);
        text += written;
        length -= size_t(written);
    }
}

static void write_line(int fd, const char* text) {
    write_all(fd, text, strlen(text));
    write_all(fd, "\n", 1);
}

// The pipes of both channels, with room for the longest "position" line.
static void make_pipe(int* read_end, int* write_end, bool nonblocking_read) {
    int fds[2];
    FUZZ_CHECK(pipe(fds) == 0);
    fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    if (nonblocking_read) fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    *read_end = fds[0];
    *write_end = fds[1];
}

static void fake_answer_search() {
    MoveList list;
    gen_legal(&list, &fake.board);
    if (list_size(&list) == 0) {
        write_line(engine_write_fd, "info depth 0 score mate 0");
        write_line(engine_write_fd, "bestmove (none)");
        fake.said_none = true;
        return;
    }
    // A move that depends on the position, so that games take different paths.
    Move move = list_move_at(&list, int(fake.board.key % uint64_t(list_size(&list))));
    char text[16];
    FUZZ_CHECK(move_to_can(move, &fake.board, text, sizeof text));
    char line[128];
    snprintf(line, sizeof line, "info depth 1 seldepth 2 score cp 12 nodes 40 time 1 pv %s", text);
    write_line(engine_write_fd, line);
    snprintf(line, sizeof line, "bestmove %s", text);
    write_line(engine_write_fd, line);
}

static void fake_obey(const char* line) {
    if (strcmp(line, "uci") == 0) {
        write_all(engine_write_fd, XBOARD_FUZZ_UCI_REPLY, sizeof XBOARD_FUZZ_UCI_REPLY - 1);
    } else if (strcmp(line, "isready") == 0) {
        write_line(engine_write_fd, "readyok");
    } else if (strncmp(line, "position ", 9) == 0) {
        // The adapter sends only FENs it wrote and moves legal in turn.
        FUZZ_CHECK(fuzz_board_from_position_line(&fake.board, line));
    } else if (strncmp(line, "go", 2) == 0) {
        // The engine searches the position the adapter keeps for the search
        // (castling rights to a cell without a rook, which the adapter keeps
        // as read, do not reach the engine).
        if (!fuzz_same_position(&fake.board, &uci_session.position)) {
            char fen[256];
            board_write_fen(&fake.board, fen, sizeof fen);
            fprintf(fuzz_report, "the engine searches %s\n", fen);
            board_write_fen(&uci_session.position, fen, sizeof fen);
            fprintf(fuzz_report, "the adapter keeps %s\n", fen);
        }
        FUZZ_CHECK(fuzz_same_position(&fake.board, &uci_session.position));
        // Like Stockfish, it answers at once, even an infinite search, when
        // the position has no legal move.
        bool holds = board_has_legal_move(&fake.board) &&
                     (strstr(line, "infinite") != nullptr || strstr(line, "ponder") != nullptr);
        if (holds) {
            fake.holding = true;
        } else {
            fake_answer_search();
        }
    } else if (strcmp(line, "stop") == 0 || strcmp(line, "ponderhit") == 0) {
        if (fake.holding) fake_answer_search();
        fake.holding = false;
    }
}

// Answers every complete line the adapter sent (or, without obey, drops
// them); false when there was none.
static bool fake_answer(bool obey = true) {
    static char pending[1 << 16];
    static size_t used = 0;
    bool any = false;
    for (;;) {
        ssize_t got = read(engine_read_fd, pending + used, sizeof pending - used - 1);
        if (got <= 0) break;
        used += size_t(got);
        FUZZ_CHECK(used < sizeof pending - 1); // one "position" line of a long game fits
    }
    char* start = pending;
    char* end;
    while ((end = static_cast<char*>(memchr(start, '\n', used - size_t(start - pending)))) !=
           nullptr) {
        *end = '\0';
        if (obey) fake_obey(start);
        any = true;
        start = end + 1;
    }
    used -= size_t(start - pending);
    memmove(pending, start, used);
    if (!obey) used = 0;
    return any;
}

// Runs the main loop's two steps until neither side has a line waiting.
static void settle() {
    for (int round = 0; round < XBOARD_FUZZ_ROUNDS_MAX; round++) {
        bool gui = xboard_step();
        bool answered = fake_answer();
        bool engine = adapter_poll_engine();
        if (!gui && !answered && !engine) return;
    }
}

static void xboard_fuzz_setup() {
    static bool done = false;
    if (done) return;
    done = true;

    int gui_read_fd;
    make_pipe(&gui_read_fd, &gui_write_fd, false);
    xboard_pipe.input = gui_read_fd;
    xboard_pipe.output = 1; // standard output: see fuzz_init
    int engine_input_write;
    make_pipe(&engine_read_fd, &engine_input_write, true);
    fcntl(engine_input_write, F_SETFL, fcntl(engine_input_write, F_GETFL) | O_NONBLOCK);
    int engine_output_read;
    make_pipe(&engine_output_read, &engine_write_fd, false);
    engine_pipe.input = engine_output_read;
    engine_pipe.output = engine_input_write;
    // No process: the link counts as one whose engine was already reaped.
    engine_pipe.pid = 0;
    engine_started = true;

    option_store("EngineCommand", "fuzz-engine");
    write_all(engine_write_fd, XBOARD_FUZZ_UCI_REPLY, sizeof XBOARD_FUZZ_UCI_REPLY - 1);
    FUZZ_CHECK(fuzz_guarded([] {
        UciSettings settings = {option_integer("MateScore"), option_integer("UCIVersion"),
                                "fuzz-engine"};
        uci_handshake(&uci_session, &settings);
    }));
    fake_answer(false); // the "uci" line, answered already
    for (int i = 0; i < uci_session.option_nb; i++) {
        engine_option_defaults[i] = my_str_copy(uci_session.option[i].value);
    }

    const char* pgn = fuzz_write_file(reinterpret_cast<const uint8_t*>(XBOARD_FUZZ_PGN),
                                      sizeof XBOARD_FUZZ_PGN - 1, 1);
    fuzz_book_path = my_str_copy(fuzz_scratch_path("xboard.bin"));
    char* argv[] = {const_cast<char*>("quendrix"),  const_cast<char*>("make-book"),
                    const_cast<char*>("-pgn"),      const_cast<char*>(pgn),
                    const_cast<char*>("-bin"),      fuzz_book_path,
                    const_cast<char*>("-min-game"), const_cast<char*>("1")};
    FUZZ_CHECK(fuzz_guarded([&] { book_make(8, argv); }));
}

// Everything one input may have changed, back to the state after start-up.
static void xboard_fuzz_reset(int flags) {
    // Lines left over from the last input, cut short by a fatal error perhaps,
    // a command group's among them.
    for (int i = 0; i < 8; i++) engine_group_end();
    fake_answer(false);
    char scrap[4096];
    while (pipe_ready(&engine_pipe) && !engine_pipe.eof) {
        pipe_fill(&engine_pipe);
        while (pipe_take_line(&engine_pipe, scrap)) {
        }
        if (engine_pipe.used == PIPE_BUFFER_SIZE) engine_pipe.used = 0;
    }
    engine_pipe.used = 0;
    while (pipe_ready(&xboard_pipe) && !xboard_pipe.eof) pipe_fill(&xboard_pipe);
    xboard_pipe.used = 0;
    fake.holding = false;
    board_set_start(&fake.board);

    option_defaults();
    option_store("EngineCommand", "fuzz-engine");
    option_store("EngineName", "Fuzz Engine");
    option_store("SyncStop", "false"); // a synchronous stop would wait for the fake
    option_store("Book", (flags & 1) != 0 ? "true" : "false");
    option_store("BookFile", fuzz_book_path);
    option_store("CanPonder", (flags & 2) != 0 ? "true" : "false");
    option_store("Resign", (flags & 4) != 0 ? "true" : "false");
    option_store("ResignMoves", "1");
    option_store("ResignScore", "0");
    option_store("KibitzMove", (flags & 8) != 0 ? "true" : "false");
    option_store("KibitzPV", (flags & 8) != 0 ? "true" : "false");
    option_store("KibitzDelay", "0");
    option_store("ShowPonder", (flags & 16) != 0 ? "false" : "true");
    option_store("UCIVersion", (flags & 32) != 0 ? "1" : "2");
    option_store("BookRandom", (flags & 64) != 0 ? "false" : "true");
    option_store("PromoteWorkAround", (flags & 128) != 0 ? "true" : "false");

    Uci* uci = &uci_session;
    for (int i = 0; i < uci->option_nb; i++) {
        my_str_assign(&uci->option[i].value, engine_option_defaults[i]);
    }
    uci->ready = true;
    uci->isready_nb = 0;
    uci->searching = false;
    uci->go_nb = 0;
    board_set_start(&uci->position);
    uci_reset_search(uci);

    adapter_state_init();
    book_close();
    if ((flags & 1) != 0) book_open(fuzz_book_path);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    xboard_fuzz_setup();
    if (size < 1) return 0;
    FUZZ_CHECK(fuzz_guarded([&] { xboard_fuzz_reset(data[0]); }));

    size_t pos = 1;
    // Longer than a channel's buffer: an over-long line reaches the adapter as
    // the channel delivers it, in pieces.
    static char line[3 * PIPE_BUFFER_SIZE];
    // A fatal error, or "quit", ends the program: the rest of the input is not read.
    // went_on is false then.
    fake.said_none = false;
    bool went_on = fuzz_guarded([&] {
        for (int n = 0;
             n < XBOARD_FUZZ_LINES_MAX && fuzz_next_line(data, size, &pos, line, sizeof line);
             n++) {
            fake.said_none = false;
            write_line(line[0] == '<' ? engine_write_fd : gui_write_fd,
                       line[0] == '<' ? line + 1 : line);
            settle();
            FUZZ_CHECK(uci_session.go_nb >= 0 && uci_session.isready_nb >= 0);
            FUZZ_CHECK(game_ply(&adapter_game) >= 0 &&
                       game_ply(&adapter_game) <= adapter_game.length);
        }
    });
    // What a real engine says of a position without moves ends nothing.
    FUZZ_CHECK(went_on || !fake.said_none);
    Board board = adapter_current_board();
    fuzz_check_position(&board);
    return 0;
}

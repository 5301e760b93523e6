// EPD lines as the test runner reads them: the line through the program's
// line reader, its "am", "bm" and "id" operations, the position from its FEN
// fields (a bad one is the fatal error of the FEN reader), the FEN written
// back for the engine, the points the line gives moves (every one a legal
// move, the most of them its maximum), and whether each legal move solves
// the position.
#include <cstring>

#include "chess/fen.h"
#include "chess/movegen.h"
#include "chess_checks.h"
#include "epd/epd.h"
#include "foundation/util.h"
#include "fuzz_support.h"
#include "notation/san.h"

// The lines of one input; more add time, not coverage.
constexpr int EPD_FUZZ_LINES_MAX = 16;

static char epd_line[EPD_LINE_SIZE];
static char epd_am[EPD_LINE_SIZE];
static char epd_bm[EPD_LINE_SIZE];
static char epd_id[EPD_LINE_SIZE];

static void epd_fuzz_op(const char* name, char* value) {
    if (!epd_get_op(epd_line, name, value, EPD_LINE_SIZE)) value[0] = '\0';
    FUZZ_CHECK(strlen(value) < EPD_LINE_SIZE);
}

static void epd_fuzz_line() {
    epd_fuzz_op("am", epd_am);
    epd_fuzz_op("bm", epd_bm);
    epd_fuzz_op("id", epd_id);
    if (my_str_empty(epd_am) && my_str_empty(epd_bm)) return; // the runner's fatal error

    Board board;
    if (!fuzz_guarded([&] { board_from_fen(&board, epd_line); })) return;
    char fen[EPD_FEN_SIZE];
    FUZZ_CHECK(board_write_fen(&board, fen, EPD_FEN_SIZE));
    fuzz_check_position(&board);

    static EpdPoints points;
    char problem[512];
    epd_read_points(epd_line, &board, &points, problem, sizeof problem);
    FUZZ_CHECK(points.count >= 0 && points.count <= EPD_POINTS_MAX);
    FUZZ_CHECK(strlen(problem) < sizeof problem);
    int most = 0;
    for (int i = 0; i < points.count; i++) {
        FUZZ_CHECK(move_legal_on(points.move[i], &board));
        FUZZ_CHECK(points.points[i] >= 0);
        if (points.points[i] > most) most = points.points[i];
    }
    FUZZ_CHECK(points.max == most);

    // A search without a move solves nothing; a listed best move solves.
    FUZZ_CHECK(!epd_move_solves(&board, epd_am, NoMove, epd_bm));
    MoveList list;
    gen_legal(&list, &board);
    for (int i = 0; i < list_size(&list); i++) {
        Move move = list_move_at(&list, i);
        bool solves = epd_move_solves(&board, epd_am, move, epd_bm);
        if (!my_str_empty(epd_bm)) FUZZ_CHECK(solves == epd_move_listed(&board, move, epd_bm));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    FILE* file = fuzz_open_memory(data, size);
    // The line reader's only fatal error is a failed read, which memory never gives.
    FUZZ_CHECK(fuzz_guarded([&] {
        for (int n = 0; n < EPD_FUZZ_LINES_MAX && my_file_read_line(file, epd_line, EPD_LINE_SIZE);
             n++) {
            epd_fuzz_line();
        }
    }));
    fclose(file);
    return 0;
}

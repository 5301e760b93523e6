#include "chess_checks.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "chess/fen.h"
#include "chess/key.h"
#include "chess/move.h"
#include "chess/movegen.h"
#include "foundation/option.h"
#include "fuzz_support.h"
#include "notation/san.h"

// The most a FEN counter is read as.
constexpr int FUZZ_FEN_COUNTER_MAX = 30000;

const char* const FUZZ_POSITIONS[FUZZ_POSITION_NB] = {
    FEN_START,
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "1n2k3/P1P5/8/8/8/8/1p1p4/4K1N1 w - - 0 1",
    "4k3/8/8/8/8/2N1N3/8/N3K2N w - - 0 1",
    "rk2r3/8/8/8/8/8/8/RK2R3 w AEae - 0 1",
    "2r1kr2/8/8/8/8/8/8/1R2K1R1 b BGcf - 0 1",
};

// The rook cell of a castling right when a rook of the side stands there, else 0.
static int fuzz_right_rook(const Board* board, int side, int wing) {
    int rook = board->castle_rook[side][wing];
    return rook != 0 && board->cells[rook] == (side | BIT_ROOK) ? rook : 0;
}

// Every castling right names a cell holding a rook of its side.
static bool fuzz_rights_name_rooks(const Board* board) {
    for (int side = SIDE_BLACK; side <= SIDE_WHITE; side++) {
        for (int wing : {WING_KING, WING_QUEEN}) {
            if (board->castle_rook[side][wing] != fuzz_right_rook(board, side, wing)) return false;
        }
    }
    return true;
}

// Reads a FEN the program wrote itself (a fatal error there is a fault) and
// writes it again into written (256 bytes).
static Board fuzz_board_written_back(const char* fen, char* written) {
    Board board;
    FUZZ_CHECK(fuzz_guarded([&] { board_from_fen(&board, fen); }));
    FUZZ_CHECK(board.key == key_of_board(&board));
    FUZZ_CHECK(board_write_fen(&board, written, 256));
    return board;
}

// The bit boards hold exactly the pieces of the cells, by colour and by
// code, and the kings' cells are where the cells hold the kings.
static bool fuzz_bit_boards_match(const Board* board) {
    uint64_t side_bb[3] = {0, 0, 0};
    uint64_t piece_bb[PIECE_KIND_NB] = {};
    uint8_t king_cells[4] = {0, 0, 0, 0};
    for (int index = 0; index < SQUARE_NB; index++) {
        int cell = cell_of_index(index);
        int piece = board->cells[cell];
        if (piece == 0) continue;
        side_bb[piece_side(piece)] |= square_bit(index);
        piece_bb[piece_index12(piece)] |= square_bit(index);
        if (piece_has_king_bit(piece)) king_cells[piece_side(piece)] = static_cast<uint8_t>(cell);
    }
    return memcmp(side_bb, board->side_bb, sizeof side_bb) == 0 &&
           memcmp(piece_bb, board->piece_bb, sizeof piece_bb) == 0 &&
           memcmp(king_cells, board->king_cells, sizeof king_cells) == 0;
}

void fuzz_check_position(const Board* board) {
    FUZZ_CHECK(board->key == key_of_board(board));
    FUZZ_CHECK(fuzz_bit_boards_match(board));

    // Every castling right names a rook of its side, so the written FEN reads
    // back to the same position. With K and Q letters a right to an inner
    // rook (Chess960) comes back as the outermost one: one pass settles that
    // text, and from there on it is a fixed point.
    FUZZ_CHECK(fuzz_rights_name_rooks(board));
    char fen[256];
    FUZZ_CHECK(board_write_fen(board, fen, sizeof fen));
    char fen_again[256];
    Board again = fuzz_board_written_back(fen, fen_again);
    // The reader holds counters at FUZZ_FEN_COUNTER_MAX; moves played on from
    // there pass it, and such a FEN reads back with the counter held.
    bool counters_held = board->halfmove_clock <= FUZZ_FEN_COUNTER_MAX &&
                         board->full_moves + 1 <= FUZZ_FEN_COUNTER_MAX;
    if (option_flag("Chess960") && counters_held) {
        if (strcmp(fen, fen_again) != 0) {
            fprintf(fuzz_report, "FEN written: %s\nread back and written: %s\n", fen, fen_again);
        }
        FUZZ_CHECK(strcmp(fen, fen_again) == 0);
        FUZZ_CHECK(again.key == board->key);
    } else {
        char fen_third[256];
        fuzz_board_written_back(fen_again, fen_third);
        FUZZ_CHECK(strcmp(fen_again, fen_third) == 0);
    }

    MoveList list;
    gen_legal(&list, board);
    FUZZ_CHECK(list_size(&list) == board_legal_move_count(board));
    FUZZ_CHECK(board_has_legal_move(board) == (list_size(&list) > 0));
    for (int i = 0; i < list_size(&list); i++) {
        Move move = list_move_at(&list, i);
        FUZZ_CHECK(move_legal_on(move, board));
        FUZZ_CHECK(move_is_pseudo_legal(move, board));

        char san[16];
        FUZZ_CHECK(move_to_san(move, board, san, sizeof san));
        FUZZ_CHECK(move_from_text(san, board) == move);
        char can[16];
        FUZZ_CHECK(move_to_can(move, board, can, sizeof can));
        FUZZ_CHECK(move_parse_can(can, board) == move);

        Board after;
        board_duplicate(&after, board);
        move_play(&after, move);
        FUZZ_CHECK(after.key == key_of_board(&after));
        FUZZ_CHECK(fuzz_bit_boards_match(&after));
        FUZZ_CHECK(move_gives_check(move, board) == board_in_check(&after));
    }
}

bool fuzz_board_from_position_line(Board* board, const char* line) {
    if (strncmp(line, "position ", 9) != 0) return false;
    const char* rest = line + 9;
    if (strncmp(rest, "startpos", 8) == 0) {
        board_set_start(board);
    } else if (strncmp(rest, "fen ", 4) != 0 ||
               !fuzz_guarded([&] { board_from_fen(board, rest + 4); })) {
        return false;
    }
    const char* moves = strstr(line, " moves");
    if (moves == nullptr) return true;
    char text[16];
    for (const char* at = moves + 6; *at == ' ';) {
        at++;
        size_t length = strcspn(at, " ");
        if (length == 0 || length >= sizeof text) return false;
        memcpy(text, at, length);
        text[length] = '\0';
        Move move = move_parse_can(text, board);
        if (move == NoMove || !move_legal_on(move, board)) return false;
        move_play(board, move);
        at += length;
    }
    return true;
}

bool fuzz_same_position(const Board* a, const Board* b) {
    if (memcmp(a->cells, b->cells, sizeof a->cells) != 0) return false;
    if (a->side_to_move != b->side_to_move || a->ep_cell != b->ep_cell) return false;
    if (a->halfmove_clock != b->halfmove_clock || a->full_moves != b->full_moves) return false;
    bool chess960 = option_flag("Chess960");
    for (int side = SIDE_BLACK; side <= SIDE_WHITE; side++) {
        for (int wing : {WING_KING, WING_QUEEN}) {
            int rook_a = fuzz_right_rook(a, side, wing);
            int rook_b = fuzz_right_rook(b, side, wing);
            if (chess960 ? rook_a != rook_b : (rook_a != 0) != (rook_b != 0)) return false;
        }
    }
    return true;
}

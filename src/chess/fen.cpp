/*
 * Turns FEN text into a Board and a Board back into FEN text. Reading goes field by field into the
 * mailbox cells, the rights and the counters, then tests whether the whole makes a position the
 * rest of the program can hold. The bit boards, king cells and key are derived from the cells
 * between those tests, because the later ones need them. Writing works from the cells and rights,
 * and the Chess960 option decides how the castling rights are spelled.
 */
#include "chess/fen.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "chess/attack.h"
#include "chess/key.h"
#include "chess/movegen.h"
#include "foundation/option.h"
#include "foundation/util.h"

// Records where reading failed; the reader then returns false.
static bool fen_fail(int* fail_pos, int pos) {
    *fail_pos = pos;
    return false;
}

static bool fen_is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Counters are held below this, so that the moves of the longest game played
// on from them still fit their 16 bits and the FEN written back stays valid.
constexpr unsigned FEN_COUNTER_MAX = 30000;

// Reads the decimal number at pos, held to FEN_COUNTER_MAX.
static int16_t fen_read_number(const char* fen, int* pos) {
    // Holding the value after each digit also keeps the sum from overflowing, however long the
    // number: it never passes 30000 * 10 + 9 before it is cut back. "99999" ends as 30000, which
    // fits the 16 bits returned.
    unsigned value = 0;
    while (fen_is_digit(fen[*pos])) {
        value = value * 10 + static_cast<unsigned>(fen[*pos] - '0');
        if (value > FEN_COUNTER_MAX) value = FEN_COUNTER_MAX;
        (*pos)++;
    }
    return static_cast<int16_t>(value);
}

// The rook named by K, Q, k or q: the outermost rook of the side on that wing.
static int fen_outer_rook(const Board* board, int side, int wing, int king) {
    // Cell numbers grow with the file, so each scan starts at the edge and stops at the king: with
    // a king on e1 and rooks on f1 and h1, the king side gives h1. With the king missing or on
    // another rank the scan may still find a rook, so the reader passes the result through
    // fen_castle_fits. 0 means no rook.
    int rank = side == SIDE_WHITE ? 0 : 7;
    int rook = side | BIT_ROOK;
    if (wing == WING_KING) {
        for (int file = 7; file >= 0 && cell_at(file, rank) > king; file--) {
            if (board->cells[cell_at(file, rank)] == rook) return cell_at(file, rank);
        }
    } else {
        for (int file = 0; file <= 7 && cell_at(file, rank) < king; file++) {
            if (board->cells[cell_at(file, rank)] == rook) return cell_at(file, rank);
        }
    }
    return 0;
}

// A castling right needs the side's king on its first rank and a rook of the
// side on the named cell: any other right is dropped, so that the position
// written back (and sent to the engine) is the one played here.
static bool fen_castle_fits(const Board* board, int side, int king, int rook) {
    int rank = side == SIDE_WHITE ? 0 : 7;
    if (king == 0 || cell_rank(king) != rank || rook == king) return false;
    return board->cells[rook] == (side | BIT_ROOK);
}

// The sense rules the records need: one king and at most 31 pieces per side.
static bool fen_material_fits(const Board* board) {
    // Counted by colour code, so slot 0 stays unused. The one-king rule is needed because the
    // record has room for a single king cell per side.
    int kings[3] = {0, 0, 0};
    int pieces[3] = {0, 0, 0};
    for (int index = 0; index < SQUARE_NB; index++) {
        int piece = board->cells[cell_of_index(index)];
        if (piece == 0) continue;
        pieces[piece_side(piece)]++;
        if (piece_has_king_bit(piece)) kings[piece_side(piece)]++;
    }
    for (int side = SIDE_BLACK; side <= SIDE_WHITE; side++) {
        if (kings[side] != 1 || pieces[side] > BOARD_SIDE_PIECES_MAX) return false;
    }
    return true;
}

// An en-passant cell must be the empty cell behind a pawn that has just made a
// double step, or en-passant captures would take a piece that is not there.
static bool fen_ep_fits(const Board* board) {
    // After e2-e4 with Black to move the cell is e3: rank index 5 from Black's side, empty, with a
    // white pawn on e4. Whether a pawn could really take there is not asked, so an idle cell is
    // accepted.
    int ep = board->ep_cell;
    if (ep == 0) return true;
    int mover = board->side_to_move;
    if (cell_rank_for(ep, mover) != 5 || board->cells[ep] != 0) return false;
    return board->cells[cell_ep_victim(ep)] == piece_pawn_of(side_other(mover));
}

// Either side's pseudo-legal moves must fit a MoveList.
static bool fen_moves_fit(const Board* board) {
    MoveList list;
    Board other = *board;
    other.side_to_move = static_cast<int8_t>(side_other(board->side_to_move));
    // The en-passant cell belongs to the side really to move, so it is cleared in the copy where
    // the other side moves.
    other.ep_cell = 0;
    gen_pseudo_moves(&list, board);
    // A list that is exactly full is refused too, so a position passes only with room to spare for
    // both sides.
    if (list_size(&list) >= LIST_CAPACITY) return false;
    gen_pseudo_moves(&list, &other);
    return list_size(&list) < LIST_CAPACITY;
}

// The placement must be read first, as the castling letters are resolved against the pieces and
// kings already set. On failure fail_pos tells where and the board is left partly filled; on
// success fail_pos is not touched. Text after the last field read is not looked at.
bool board_read_fen(Board* board, const char* fen, int* fail_pos) {
    board_empty(board);
    int pos = 0;
    int king[3] = {0, 0, 0};

    for (int rank = 7; rank >= 0; rank--) {
        int file = 0;
        while (file < 8) {
            char c = fen[pos];
            if (c >= '1' && c <= '8') {
                // A run of empty squares may not pass the h-file: "p8" would reach 1 + 8 = 9. A
                // rank with too many pieces is caught after the loop, where a slash or a blank
                // must follow.
                if (file + (c - '0') > 8) return fen_fail(fail_pos, pos);
                file += c - '0';
            } else {
                int piece = piece_of_letter(c);
                if (piece == 0) return fen_fail(fail_pos, pos);
                int cell = cell_at(file, rank);
                board->cells[cell] = static_cast<uint8_t>(piece);
                // A second king of the same side replaces the first here; fen_material_fits turns
                // such a board down later.
                if (piece_has_king_bit(piece)) king[piece_side(piece)] = cell;
                file++;
            }
            pos++;
        }
        if (rank > 0) {
            if (fen[pos] != '/') return fen_fail(fail_pos, pos);
            pos++;
        }
    }
    // Kept for the tests made after all fields are read, so that their failure points at the field
    // to blame and not at the end of the text.
    int placement_end = pos;

    if (fen[pos] != ' ') return fen_fail(fail_pos, pos);
    pos++;
    int side_pos = pos;
    if (fen[pos] == 'w') {
        board->side_to_move = SIDE_WHITE;
    } else if (fen[pos] == 'b') {
        board->side_to_move = SIDE_BLACK;
    } else {
        return fen_fail(fail_pos, pos);
    }
    pos++;
    if (fen[pos] != ' ') return fen_fail(fail_pos, pos);
    pos++;

    if (fen[pos] == '-') {
        pos++;
        if (fen[pos] != ' ') return fen_fail(fail_pos, pos);
    } else {
        // The end of the text matches none of the letters below, so a FEN that stops here fails
        // instead of being read past its end. A right that does not fit the pieces is dropped
        // without failing.
        while (fen[pos] != ' ') {
            char c = fen[pos];
            if (c == 'K' || c == 'Q' || c == 'k' || c == 'q') {
                int side = c == 'K' || c == 'Q' ? SIDE_WHITE : SIDE_BLACK;
                int wing = c == 'K' || c == 'k' ? WING_KING : WING_QUEEN;
                int rook = fen_outer_rook(board, side, wing, king[side]);
                if (rook != 0 && fen_castle_fits(board, side, king[side], rook))
                    board->castle_rook[side][wing] = static_cast<uint8_t>(rook);
            } else if ((c >= 'A' && c <= 'H') || (c >= 'a' && c <= 'h')) {
                int side = c <= 'H' ? SIDE_WHITE : SIDE_BLACK;
                int file = c <= 'H' ? c - 'A' : c - 'a';
                int rook = cell_at(file, side == SIDE_WHITE ? 0 : 7);
                // A file letter does not name its wing, so the side of the king decides: with the
                // king on f1, "H" is a king-side right and "A" a queen-side one.
                int wing = rook > king[side] ? WING_KING : WING_QUEEN;
                if (fen_castle_fits(board, side, king[side], rook))
                    board->castle_rook[side][wing] = static_cast<uint8_t>(rook);
            } else {
                return fen_fail(fail_pos, pos);
            }
            pos++;
        }
    }
    // Both branches above stop on the blank, which is stepped over here.
    pos++;

    int ep_pos = pos;
    if (fen[pos] == '-') {
        pos++;
    } else {
        if (!is_file_char(fen[pos])) return fen_fail(fail_pos, pos);
        if (!is_rank_char(fen[pos + 1])) return fen_fail(fail_pos, pos + 1);
        board->ep_cell =
            static_cast<uint8_t>(cell_at(file_of_char(fen[pos]), rank_of_char(fen[pos + 1])));
        pos += 2;
    }

    // The counters are optional: without them both stay 0 from board_empty, which stands for move
    // number 1. The second is read only after the first.
    if (fen[pos] == ' ' && fen_is_digit(fen[pos + 1])) {
        pos++;
        board->halfmove_clock = fen_read_number(fen, &pos);
        if (fen[pos] == ' ' && fen_is_digit(fen[pos + 1])) {
            pos++;
            board->full_moves = static_cast<int16_t>(fen_read_number(fen, &pos) - 1);
        }
    }

    // These two tests look only at the cells and fields, so they can run before the sets are
    // built. The check test after them needs the king cells and bit boards, so it has to wait for
    // board_rebuild_sets.
    if (!fen_material_fits(board)) return fen_fail(fail_pos, placement_end);
    if (!fen_ep_fits(board)) return fen_fail(fail_pos, ep_pos);
    board_rebuild_sets(board);
    // A side not to move in check could have its king taken.
    if (attack_side_in_check(board, side_other(board->side_to_move)))
        return fen_fail(fail_pos, side_pos);
    if (!fen_moves_fit(board)) return fen_fail(fail_pos, placement_end);
    return true;
}

// For callers with no way to go on after a bad FEN: it is a fatal error here, so the result is
// never false.
bool board_from_fen(Board* board, const char* fen) {
    int pos = 0;
    if (!board_read_fen(board, fen, &pos))
        my_fatal_error("board_from_fen(): bad FEN (pos=%d)\n", pos);
    return true;
}

// The cells are taken as the truth and everything derived from them is made anew. Call it after
// changing cells or the en-passant cell by hand, or the key no longer matches the record. The sets
// are cleared first because the loop only adds bits, and a side without a king keeps king cell 0.
void board_rebuild_sets(Board* board) {
    memset(board->side_bb, 0, sizeof(board->side_bb));
    memset(board->piece_bb, 0, sizeof(board->piece_bb));
    memset(board->king_cells, 0, sizeof(board->king_cells));
    for (int index = 0; index < SQUARE_NB; index++) {
        int cell = cell_of_index(index);
        int piece = board->cells[cell];
        int kind = piece_index12(piece);
        if (kind < 0) continue;
        if (piece_has_king_bit(piece))
            board->king_cells[piece_side(piece)] = static_cast<uint8_t>(cell);
        board->side_bb[piece_side(piece)] |= square_bit(index);
        board->piece_bb[kind] |= square_bit(index);
    }
    board->key = key_of_board(board);
}

// The text is built in a local buffer and copied only when it fits with its terminator, so the
// caller's buffer is untouched when the result is false. The local size is ample: at most 71
// characters of placement, 10 up to the en-passant cell and 14 for the counters.
bool board_write_fen(const Board* board, char* buffer, int size) {
    if (size < FEN_SIZE_MIN) return false;
    char text[128];
    int n = 0;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            int piece = board->cells[cell_at(file, rank)];
            if (piece == 0) {
                empty++;
                continue;
            }
            // A run of empty squares is written when a piece or the end of the rank closes it, so
            // a lone king on e1 gives "4K3".
            if (empty > 0) text[n++] = static_cast<char>('0' + empty);
            empty = 0;
            text[n++] = piece_letter(piece);
        }
        if (empty > 0) text[n++] = static_cast<char>('0' + empty);
        if (rank > 0) text[n++] = '/';
    }
    text[n++] = ' ';
    text[n++] = board->side_to_move == SIDE_WHITE ? 'w' : 'b';
    text[n++] = ' ';
    static const int order[4][2] = {{SIDE_WHITE, WING_KING},
                                    {SIDE_WHITE, WING_QUEEN},
                                    {SIDE_BLACK, WING_KING},
                                    {SIDE_BLACK, WING_QUEEN}};
    static const char letters[5] = "KQkq";
    bool chess960 = option_flag("Chess960");
    int rights = 0;
    for (int i = 0; i < 4; i++) {
        int rook = board->castle_rook[order[i][0]][order[i][1]];
        if (rook == 0) continue;
        rights++;
        // K, Q, k and q name the outermost rook of a wing: any other rook is
        // named by its file even in standard chess.
        int side = order[i][0];
        bool outermost =
            fen_outer_rook(board, side, order[i][1], board_king_cell(board, side)) == rook;
        if (!chess960 && outermost) {
            text[n++] = letters[i];
        } else {
            // With Chess960 on, rights on rooks h1, a1, h8 and a8 come out as "HAha";
            // board_read_fen takes either spelling.
            char file = char_of_file(cell_file(rook));
            text[n++] = order[i][0] == SIDE_WHITE ? static_cast<char>(file - 'a' + 'A') : file;
        }
    }
    if (rights == 0) text[n++] = '-';
    text[n++] = ' ';
    if (board->ep_cell != 0 && cell_write(board->ep_cell, text + n, 3)) {
        n += 2;
    } else {
        text[n++] = '-';
    }
    // The record holds the move number minus one, so the one is added back.
    n += snprintf(text + n, sizeof(text) - static_cast<size_t>(n), " %d %d", board->halfmove_clock,
                  board->full_moves + 1);
    if (n + 1 > size) return false;
    memcpy(buffer, text, static_cast<size_t>(n) + 1);
    return true;
}

void board_set_start(Board* board) {
    board_from_fen(board, FEN_START);
}

void board_log_diagram(const Board* board) {
    char fen[256];
    if (!board_write_fen(board, fen, sizeof(fen))) fen[0] = '\0';
    my_log_printf("QUENDRIX %s\n", fen);
    my_log_printf("QUENDRIX\n");
    for (int rank = 7; rank >= 0; rank--) {
        // Eight pairs of a piece letter and a blank, then the terminator: 2 * 8 + 1 = 17.
        char row[17];
        for (int file = 0; file < 8; file++) {
            int piece = board->cells[cell_at(file, rank)];
            row[2 * file] = piece == 0 ? '-' : piece_letter(piece);
            row[2 * file + 1] = ' ';
        }
        row[16] = '\0';
        my_log_printf("QUENDRIX %s\n", row);
    }
    my_log_printf("QUENDRIX\n");
    my_log_printf("QUENDRIX %s to play\n", board->side_to_move == SIDE_BLACK ? "black" : "white");
    my_log_printf("QUENDRIX\n");
}

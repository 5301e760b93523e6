#include "book/show.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "chess/fen.h"
#include "chess/movegen.h"
#include "chess/piece.h"
#include "chess/square.h"
#include "foundation/util.h"
#include "notation/san.h"

// The deepest tree shown: far beyond any book's useful lines, and a bound on
// the walk's recursion.
constexpr int SHOW_DEPTH_MAX = 64;
// Columns of indentation per ply of the tree.
constexpr int SHOW_INDENT = 2;
// Width of a move's SAN column at the root: the longest SAN ("Qh4xe1+") and a blank.
constexpr int SHOW_SAN_WIDTH = 9;

enum ShowOption { SHOW_BIN, SHOW_FEN, SHOW_MOVES, SHOW_DEPTH, SHOW_OPTION_NB };

static const ArgOption book_show_options[SHOW_OPTION_NB] = {
    {"-bin", ARG_TEXT, "FILE", "the book to look into"},
    {"-fen", ARG_TEXT, "FEN", "the position (default: the start position)"},
    {"-moves", ARG_TEXT, "MOVES", "play these moves first (\"e4 e5 Nf3\", from -fen when given)"},
    {"-depth", ARG_INTEGER, "N", "show the book's tree below the position to N plies (default 1)",
     1, SHOW_DEPTH_MAX},
};

const ArgMode book_show_arg_mode = {
    .word = "book-show",
    .operand = nullptr,
    .summary = "show the book's moves for a position",
    .options = book_show_options,
    .option_nb = SHOW_OPTION_NB,
    .program_options = false,
    .modes = nullptr,
};

// One book move of a position, as the table shows it.
struct ShowRow {
    BookEntry entry;
    char san[16];
};

// The legal moves of the position's entries, heaviest first (file order
// among equal weights); entries whose move is 0 or not legal here (a key
// shared by another position, or a damaged entry) are counted apart.
struct ShowPosition {
    std::vector<ShowRow> rows;
    long long total; // the weight of every entry of the position
    int other_nb;    // entries not shown as a move
    long long other_weight;
};

static void show_gather(const Board* board, ShowPosition* position) {
    position->rows.clear();
    position->total = 0;
    position->other_nb = 0;
    position->other_weight = 0;
    int count = book_entry_count();
    BookEntry entry;
    for (int i = book_find_first(board->key); i < count; i++) {
        book_entry_at(i, &entry);
        if (entry.key != board->key) break;
        position->total += entry.weight;
        ShowRow row;
        row.entry = entry;
        if (entry.move == NoMove || !move_legal_on(entry.move, board) ||
            !move_to_san(entry.move, board, row.san, int(sizeof row.san))) {
            position->other_nb++;
            position->other_weight += entry.weight;
            continue;
        }
        position->rows.push_back(row);
    }
    std::stable_sort(
        position->rows.begin(), position->rows.end(),
        [](const ShowRow& a, const ShowRow& b) { return a.entry.weight > b.entry.weight; });
}

// The weight's share of the position's in percent; 0 when every weight is 0.
static double show_share(long long weight, long long total) {
    return total > 0 ? double(weight) * 100.0 / double(total) : 0.0;
}

// Prints the position's rows at the ply's indentation, and below each move
// the tree of the position it leads to, until depth plies.
static void show_tree(const Board* board, int ply, int depth, int width) {
    ShowPosition position;
    show_gather(board, &position);
    int indent = ply * SHOW_INDENT;
    for (const ShowRow& row : position.rows) {
        if (ferror(stdout)) return; // the reader has gone: the rest is not walked

        const BookEntry& e = row.entry;
        printf("%*s%-*s %6u %6.1f%% %6u %7u\n", indent, "", width - indent, row.san, e.weight,
               show_share(e.weight, position.total), e.learn_games, e.learn_points);
        if (ply + 1 < depth) {
            Board after = *board;
            move_play(&after, e.move);
            show_tree(&after, ply + 1, depth, width);
        }
    }
    if (position.other_nb > 0) {
        printf("%*s(%d entr%s not legal here: weight %lld, %.1f%%)\n", indent, "",
               position.other_nb, position.other_nb == 1 ? "y" : "ies", position.other_weight,
               show_share(position.other_weight, position.total));
    }
}

// Books hold the keys of positions reached by moves, where an en-passant cell
// is set only after a double step beside an enemy pawn. A FEN names the cell
// after every double step (most GUIs write it so); where no pawn of the side
// to move could take there, it is dropped, so that the position is found.
static void show_drop_idle_ep(Board* board) {
    int ep = board->ep_cell;
    if (ep == 0) return;
    int victim = cell_ep_victim(ep);
    int own_pawn = piece_pawn_of(board->side_to_move);
    if (board->cells[victim - 1] == own_pawn || board->cells[victim + 1] == own_pawn) return;
    board->ep_cell = 0;
    board_rebuild_sets(board);
}

// The word without a move number in front ("1.", "12..."), so that a line
// copied from a game ("1.e4 e5 2. Nf3") reads as it is.
static const char* show_skip_move_number(const std::string& word) {
    size_t digits = word.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || word[digits] != '.') return word.c_str();
    size_t rest = word.find_first_not_of('.', digits);
    return rest == std::string::npos ? "" : word.c_str() + rest;
}

// Plays the moves of the text from the board; a word that is no legal move
// is the usage error naming it.
static void show_play_moves(Board* board, const char* text) {
    std::string word;
    int number = 0;
    for (const char* at = text;; at++) {
        if (*at != '\0' && !isspace((unsigned char)*at)) {
            word += *at;
            continue;
        }
        const char* move_text = show_skip_move_number(word);
        if (*move_text != '\0') {
            number++;
            Move move = move_from_text_legal(move_text, board, board_in_check(board));
            if (move == NoMove) {
                args_fail(&book_show_arg_mode, "option \"-moves\": move %d \"%s\" is not legal",
                          number, move_text);
            }
            move_play(board, move);
        }
        word.clear();
        if (*at == '\0') return;
    }
}

void book_show(int argc, char* argv[]) {
    const char* book_path = nullptr;
    const char* fen = FEN_START;
    const char* moves = "";
    int depth = 1;

    ArgReader reader;
    args_begin(&reader, &book_show_arg_mode, argc, argv);
    ArgItem item;
    while (args_next(&reader, &item)) {
        switch (item.index) {
        case SHOW_BIN: book_path = item.text; break;
        case SHOW_FEN: fen = item.text; break;
        case SHOW_MOVES: moves = item.text; break;
        case SHOW_DEPTH: depth = item.integer; break;
        default: break;
        }
    }
    args_require(&book_show_arg_mode, SHOW_BIN, book_path != nullptr);

    Board board;
    int fail_pos = 0;
    if (!board_read_fen(&board, fen, &fail_pos)) {
        args_fail(&book_show_arg_mode, "option \"-fen\": bad FEN \"%s\" (pos=%d)", fen, fail_pos);
    }
    show_drop_idle_ep(&board);
    show_play_moves(&board, moves);

    book_reset();
    book_open(book_path);
    if (book_find_first(board.key) == book_entry_count()) {
        printf("no book moves for this position\n");
        book_close();
        return;
    }
    int width = SHOW_SAN_WIDTH + (depth - 1) * SHOW_INDENT;
    printf("%-*s %6s %7s %6s %7s\n", width, "move", "weight", "share", "games", "points");
    show_tree(&board, 0, depth, width);
    book_close();
    if (fflush(stdout) != 0 || ferror(stdout)) {
        // A reader that stopped early (a pager, "head") wanted no more: the
        // end a shell expects of a program cut off by its pipe, without a word.
        if (errno == EPIPE) my_quit(128 + SIGPIPE);
        my_fatal_error("book_show(): can't write the listing: %s\n", strerror(errno));
    }
}

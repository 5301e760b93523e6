#include "chess/game.h"

#include <cstring>

#include "chess/attack.h"
#include "chess/fen.h"
#include "chess/movegen.h"
#include "foundation/option.h"
#include "foundation/util.h"

// The moves text holds moves 0 to ply - 1 as they must be written now.
static bool game_text_holds(const Game* game, int ply) {
    return game->text_moves >= ply && game->text_chess960 == option_flag("Chess960");
}

// Writes the text of the move at ply, on the position before it, after the
// text of the moves before it.
static void game_text_put(Game* game, int ply, Move move, const Board* board) {
    char* at = game->moves_text + game->text_end[ply];
    at[0] = ' ';
    if (!move_to_can(move, board, at + 1, GAME_MOVE_TEXT_MAX)) at[1] = '\0';
    game->text_end[ply + 1] = static_cast<int16_t>(game->text_end[ply] + 1 + strlen(at + 1));
    game->text_moves = static_cast<int16_t>(ply + 1);
}

static int game_result_of(const Game* game, bool in_check);

// Works out whether the side to move is in check and the result code of the
// current position, and keeps both.
static void game_keep_result(Game* game) {
    game->in_check = attack_side_in_check(&game->board, game->board.side_to_move);
    game->result = static_cast<int8_t>(game_result_of(game, game->in_check));
}

static void game_restart(Game* game) {
    // An empty text holds no castling, so its setting is looked up only when
    // the first castling move comes (or the text is asked for).
    game->text_moves = 0;
    game->text_end[0] = 0;
    game->text_chess960 = false;
    game->start_fen_chess960 = -1;
    game->length = 0;
    game->board = game->start_board;
    game->ply = 0;
    game_keep_result(game);
}

void game_new(Game* game) {
    board_set_start(&game->start_board);
    game_restart(game);
}

bool game_set_fen(Game* game, const char* fen) {
    board_from_fen(&game->start_board, fen);
    game_restart(game);
    return true;
}

void game_add_move(Game* game, Move move) {
    if (game->ply >= GAME_MOVE_MAX) my_fatal_error("game_add_move(): game overflow\n");
    game->moves[game->ply] = move;
    game->keys[game->ply] = game->board.key;
    // Any text of moves stored beyond the ply is text of moves now dropped.
    // Only castling is written after the option Chess960, so only castling
    // needs the option looked up.
    bool holds = game->text_moves >= game->ply &&
                 (!move_castles(move, &game->board) || game_text_holds(game, game->ply));
    if (holds) {
        game_text_put(game, game->ply, move, &game->board);
    } else if (game->text_moves > game->ply) {
        game->text_moves = game->ply;
    }
    move_play(&game->board, move);
    game->ply++;
    game->length = game->ply;
    game_keep_result(game);
}

void game_go_to_ply(Game* game, int ply) {
    if (ply < 0 || ply > game->length) {
        my_fatal_error("game_go_to_ply(): ply %d outside the game (0 to %d)\n", ply, game->length);
    }
    if (ply < game->ply) {
        game->board = game->start_board;
        game->ply = 0;
    }
    for (int i = game->ply; i < ply; i++) move_play(&game->board, game->moves[i]);
    game->ply = static_cast<int16_t>(ply);
    game_keep_result(game);
}

void game_board_at(const Game* game, Board* board, int ply) {
    if (ply < 0) ply = game->ply;
    if (ply > game->length) {
        my_fatal_error("game_board_at(): ply %d outside the game (0 to %d)\n", ply, game->length);
    }
    int first;
    if (ply < game->ply) {
        *board = game->start_board;
        first = 0;
    } else {
        *board = game->board;
        first = game->ply;
    }
    for (int i = first; i < ply; i++) move_play(board, game->moves[i]);
}

const char* game_moves_text(Game* game, int* size) {
    if (!game_text_holds(game, game->ply)) {
        // Written anew from the start: castling is written after the option.
        game->text_chess960 = option_flag("Chess960");
        Board board = game->start_board;
        for (int i = 0; i < game->ply; i++) {
            game_text_put(game, i, game->moves[i], &board);
            move_play(&board, game->moves[i]);
        }
        game->text_moves = game->ply;
    }
    *size = game->text_end[game->ply];
    return game->moves_text;
}

const char* game_start_fen(Game* game) {
    int chess960 = option_flag("Chess960") ? 1 : 0;
    if (game->start_fen_chess960 != chess960) {
        if (!board_write_fen(&game->start_board, game->start_fen, sizeof game->start_fen))
            game->start_fen[0] = '\0';
        game->start_fen_chess960 = static_cast<int8_t>(chess960);
    }
    return game->start_fen;
}

// A quick proof that the side to move has a legal move, without generating
// the moves: out of check, a pawn push onto an empty cell or a knight step
// onto a cell it may take or enter is legal unless it leaves a pin line.
// False proves nothing: the full test decides then.
static bool game_quick_legal_move(const Board* board, bool in_check) {
    static const int knight_steps[8] = {14, 18, 31, 33, -14, -18, -31, -33};
    int side = board->side_to_move;
    if (in_check) return false;
    int forward = side == SIDE_WHITE ? 16 : -16;
    // The king's moves are left to the full test.
    uint64_t pieces = board->side_bb[side & 3] & ~board_pieces(board, BIT_KING | (side & 3));
    for (; pieces != 0; pieces &= pieces - 1) {
        int from = cell_of_index(square_lowest(pieces));
        int piece = board->cells[from];
        if (piece_has_pawn_bits(piece)) {
            int to = from + forward;
            if (board->cells[to] == 0 && !attack_move_uncovers_king(board, from, to, side))
                return true;
        } else if ((piece & BIT_KNIGHT) != 0) {
            for (int step : knight_steps) {
                int to = from + step;
                int target = board->cells[to];
                bool enterable = target == 0 || side_matches(target, side_other(side));
                if (enterable && !attack_move_uncovers_king(board, from, to, side)) return true;
            }
        }
    }
    return false;
}

int game_result_code(const Game* game) {
    return game->result;
}

bool game_in_check(const Game* game) {
    return game->in_check;
}

bool game_has_legal_move(const Game* game) {
    return game->result != GameWhiteMates && game->result != GameBlackMates &&
           game->result != GameStalemate;
}
int game_ply(const Game* game) {
    return game->ply;
}

Move game_move_at(const Game* game, int index) {
    return index >= 0 && index < game->length ? game->moves[index] : NoMove;
}

int game_side_to_move(const Game* game) {
    return game->board.side_to_move;
}
int game_full_moves(const Game* game) {
    return game->board.full_moves;
}

// Bare kings, a single minor piece, or one bishop each on squares of one shade.
static bool game_material_is_dead(const Board* board) {
    // By piece index, order pPnNbBrRqQkK.
    const uint64_t* bb = board->piece_bb;
    if ((bb[0] | bb[1] | bb[6] | bb[7] | bb[8] | bb[9]) != 0) return false;
    int white_knights = square_count(bb[3]), black_knights = square_count(bb[2]);
    int white_bishops = square_count(bb[5]), black_bishops = square_count(bb[4]);
    if (white_knights + black_knights + white_bishops + black_bishops <= 1) return true;
    return white_bishops == 1 && black_bishops == 1 && white_knights == 0 && black_knights == 0 &&
           cell_shade(cell_of_index(square_lowest(bb[5]))) ==
               cell_shade(cell_of_index(square_lowest(bb[4])));
}

int game_update_result(const Game* game) {
    return game_result_of(game, attack_side_in_check(&game->board, game->board.side_to_move));
}

// The result code of the current position, the side to move's check known.
static int game_result_of(const Game* game, bool in_check) {
    const Board* board = &game->board;
    if (!game_quick_legal_move(board, in_check) && !board_has_legal_move(board)) {
        if (attack_side_in_check(board, SIDE_BLACK)) return GameWhiteMates;
        if (attack_side_in_check(board, SIDE_WHITE)) return GameBlackMates;
        return GameStalemate;
    }
    if (game_material_is_dead(board)) return GameDrawMaterial;
    if (board->halfmove_clock >= 100) return GameDrawFifty;
    int lowest = game->ply - board->halfmove_clock;
    if (lowest < 0) lowest = 0;
    int equal = 0;
    for (int i = game->ply - 4; i >= lowest; i -= 2) {
        if (game->keys[i] == board->key && ++equal == 2) return GameDrawRepetition;
    }
    return GameOngoing;
}

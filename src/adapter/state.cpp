/*
 * Keeps the adapter's one game, its search state and the GUI's settings as globals that the
 * command, search and thinking code read and write directly. adapter_state_init must fill them
 * before the first GUI command is obeyed. A move then passes through move_step, which logs it,
 * adds it to the game and claims a result if the game has ended. Both reply functions build their
 * line in a local buffer and hand it to xboard_send, which writes, flushes and logs it.
 */
#include "adapter/state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "chess/board.h"
#include "chess/fen.h"
#include "chess/move.h"
#include "chess/movegen.h"
#include "foundation/option.h"
#include "notation/san.h"

Game adapter_game;
State adapter_state;
XboardSettings xboard_settings;

// Sets protocol_version back to 1, so adapter_run stores the version of an early "protover" only
// after this call.
void adapter_state_init() {
    game_new(&adapter_game);

    State* state = &adapter_state;
    state->search_state = SearchWait;
    state->engine_plays[STATE_WHITE] = false;
    state->engine_plays[STATE_BLACK] = true;
    state->expected_move = NoMove;
    state->resign_nb = 0;
    my_timer_clear(&state->move_timer);
    state->paused = false;
    state->exclude_nb = 0;

    XboardSettings* settings = &xboard_settings;
    settings->analysing = false;
    settings->opponent_is_computer = false;
    my_str_assign(&settings->opponent_name, "<empty>");
    settings->hold_search = true;
    settings->ponder_allowed = false;
    settings->show_thinking = false;
    settings->protocol_version = 1;
    settings->game_over = false;
    settings->moves_per_control = 0;
    settings->base_time = 300.0;
    settings->increment = 0.0;
    settings->fixed_time = false;
    settings->move_time = 5.0;
    settings->fixed_depth = false;
    settings->search_depth = 127;
    settings->engine_clock = 300.0;
    settings->opponent_clock = 300.0;
    settings->position_refused = false;
}

// Any code other than SIDE_WHITE lands in the black slot, so callers must pass a real colour.
int state_colour_slot(int colour) {
    return colour == SIDE_WHITE ? STATE_WHITE : STATE_BLACK;
}

bool state_engine_plays(int colour) {
    return adapter_state.engine_plays[state_colour_slot(colour)];
}

void state_set_engine_plays(bool white, bool black) {
    adapter_state.engine_plays[STATE_WHITE] = white;
    adapter_state.engine_plays[STATE_BLACK] = black;
}

Board adapter_current_board() {
    Board board;
    game_board_at(&adapter_game, &board, -1);
    return board;
}

// Room for the longest thinking line: a 4096-byte pv text and its numbers.
constexpr int XBOARD_REPLY_SIZE = 8192;

// Sends the text of length bytes in line, which has room for one byte more.
static void xboard_send(char* line, int length) {
    // One write for the text and its newline, so that a line never reaches
    // the GUI in pieces.
    line[length] = '\n';
    // The newline has taken the terminator's place, so length + 1 bytes go out; the terminator is
    // put back before the log reads the line as a string.
    fwrite(line, 1, size_t(length) + 1, stdout);
    fflush(stdout);
    line[length] = '\0';
    my_log_printf("Adapter->XBoard: %s\n", line);
}

void xboard_reply(const char* format, ...) {
    char line[XBOARD_REPLY_SIZE];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text needed, not what it stored. A text of 9000
    // characters returns 9000 with only 8190 stored, so the length is cut to 8190, which leaves
    // room for the newline.
    int length = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0) length = 0;
    if (length > int(sizeof line) - 2) length = int(sizeof line) - 2;
    xboard_send(line, length);
}

void xboard_reply_words(const char* first, const char* second) {
    char line[XBOARD_REPLY_SIZE];
    size_t room = sizeof line - 2; // the longest text xboard_reply sends
    size_t length = strnlen(first, room);
    memcpy(line, first, length);
    // The second text gets only the room the first left, possibly none. No terminator is copied,
    // as xboard_send writes it.
    size_t more = strnlen(second, room - length);
    memcpy(line + length, second, more);
    xboard_send(line, int(length + more));
}

bool adapter_extensions() {
    return option_flag("GuiExtensions");
}

void adapter_illegal_move(const char* where, Move move, const char* cause) {
    Board board = adapter_current_board();
    char text[256];
    // When the move has no text on this board, its raw value in hex still identifies it in the
    // error.
    if (!move_to_can(move, &board, text, sizeof text)) snprintf(text, sizeof text, "%04x", move);
    my_log_printf("QUENDRIX ILLEGAL MOVE \"%s\"\n", text);
    board_log_diagram(&board);
    my_fatal_error("%s(): illegal move \"%s\"%s\n", where, text, cause);
}

void move_step(Move move) {
    // Both callers have just tested the move on this position (and answer an
    // illegal one themselves); only a missing move is left to catch here.
    if (move == NoMove) adapter_illegal_move("move_step", move, "");
    // SAN depends on the position before the move, so this must precede game_add_move; the board
    // is copied only when a log wants it.
    if (my_log_active()) {
        Board board = adapter_current_board();
        char text[256];
        if (!move_to_san(move, &board, text, sizeof text)) text[0] = '\0';
        my_log_printf("QUENDRIX MOVE %s\n", text);
    }
    game_add_move(&adapter_game, move);
    adapter_announce_result();
}

// Also called after a new game, a set position or a take-back, so a position that is already final
// is claimed at once. It only sends the line: game_over stays as it was until the GUI's "result".
void adapter_announce_result() {
    switch (game_result_code(&adapter_game)) {
    case GameWhiteMates: xboard_reply("1-0 {White mates}"); break;
    case GameBlackMates: xboard_reply("0-1 {Black mates}"); break;
    case GameStalemate: xboard_reply("1/2-1/2 {Stalemate}"); break;
    case GameDrawMaterial: xboard_reply("1/2-1/2 {Draw by insufficient material}"); break;
    case GameDrawFifty: xboard_reply("1/2-1/2 {Draw by fifty-move rule}"); break;
    case GameDrawRepetition: xboard_reply("1/2-1/2 {Draw by repetition}"); break;
    default: break;
    }
}

// Writes a large PGN file for the make-book benchmark: random legal games of
// realistic length, played and written (SAN with check marks, move numbers,
// the tags of a real database, some clock comments and glyphs) by the
// project's own chess code. The same seed always gives the same file.
// With "dump" the same games are written as online servers dump theirs: the
// move text of a game on one line, "{ [%eval 0.17] [%clk 0:02:59] }" after
// every move and the move number again before each black move.
//
//   make_book_gen OUTPUT GAMES [SEED] [dump]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chess/attack.h"
#include "chess/fen.h"
#include "chess/key.h"
#include "chess/movegen.h"
#include "notation/san.h"

namespace {

uint64_t rng_state = 0x9E3779B97F4A7C15ull;
// The dump's evaluations and clocks are drawn from a stream of their own, so
// that both forms of a file hold the same games.
uint64_t comment_rng_state = 0xD1B54A32D192ED03ull;

bool dump_style = false;

uint64_t rng_step(uint64_t* state) {
    // xorshift64*
    *state ^= *state >> 12;
    *state ^= *state << 25;
    *state ^= *state >> 27;
    return *state * 0x2545F4914F6CDD1Dull;
}
uint64_t rng_next() {
    return rng_step(&rng_state);
}
double rng_unit() {
    return double(rng_next() >> 11) / 9007199254740992.0;
}
int rng_below(int n) {
    return int(rng_unit() * n);
}

const char* const FIRST_NAMES[] = {"Anna", "Bert", "Carla", "Dmitri", "Elif", "Farid", "Greta",
                                   "Hiro", "Ines", "Jonas", "Kira",   "Luca", "Mira",  "Nils"};
const char* const EVENTS[] = {"Club Championship",  "City Open",       "Rapid Cup",
                              "Online Blitz Arena", "National League", "Spring Invitational"};

// The index of the move to play: strongly biased towards a few moves early in
// the game, so that openings are shared between games as in real databases,
// and uniform later, so that middle games soon diverge.
int pick_move(int count, int ply) {
    double u = rng_unit();
    if (ply < 12) {
        double shaped = u * u * u;
        // A fixed, position-independent preference would always favour the
        // first generated moves; rotating by ply keeps both sides varied.
        return (int(shaped * count) + ply * 7) % count;
    }
    return int(u * count);
}

void append_move_text(std::string* movetext, int* column, const std::string& word) {
    if (*column + 1 + int(word.size()) > 79 && !dump_style) {
        *movetext += '\n';
        *column = 0;
    } else if (*column > 0) {
        *movetext += ' ';
        (*column)++;
    }
    *movetext += word;
    *column += int(word.size());
}

// The comment a server writes after a move: the engine's evaluation, which
// wanders as games do, now and then a mate, and the mover's clock.
std::string dump_comment(double* eval, int* clock_seconds) {
    uint64_t draw = rng_step(&comment_rng_state);
    *eval += double(int(draw % 61) - 30) / 100.0;
    *clock_seconds = std::max(0, *clock_seconds - int((draw >> 8) % 9));
    char text[64];
    char value[16];
    if ((draw >> 16) % 50 == 0) {
        int mate = int((draw >> 24) % 9) + 1;
        snprintf(value, sizeof value, "#%d", (draw >> 28) & 1 ? -mate : mate);
    } else {
        snprintf(value, sizeof value, "%.2f", *eval);
    }
    snprintf(text, sizeof text, "{ [%%eval %s] [%%clk %d:%02d:%02d] }", value,
             *clock_seconds / 3600, *clock_seconds / 60 % 60, *clock_seconds % 60);
    return text;
}

void write_game(FILE* out, int number, const Board* start) {
    Board board = *start;
    int target_plies = 40 + rng_below(80); // 40..157, mean about 100
    target_plies += rng_below(40);
    bool clocks = rng_below(10) == 0;
    std::string movetext;
    int column = 0;
    const char* result = nullptr;
    double eval = 0.2;
    int clocks_left[2] = {180, 180};
    int ply = 0;
    for (; ply < target_plies; ply++) {
        MoveList list;
        gen_legal(&list, &board);
        if (list_size(&list) == 0) {
            result = board_in_check(&board) ? (board.side_to_move == SIDE_WHITE ? "0-1" : "1-0")
                                            : "1/2-1/2";
            break;
        }
        Move move = list_move_at(&list, pick_move(list_size(&list), ply));
        char san[256];
        move_to_san(move, &board, san, sizeof san);
        std::string word;
        if (board.side_to_move == SIDE_WHITE) {
            word = std::to_string(ply / 2 + 1) + ". ";
        } else if (dump_style) {
            word = std::to_string(ply / 2 + 1) + "... ";
        }
        word += san;
        if (rng_below(60) == 0) word += rng_below(2) ? "!" : " $6";
        append_move_text(&movetext, &column, word);
        if (clocks) {
            char clock[40];
            int minutes = rng_below(60);
            int seconds = rng_below(60);
            snprintf(clock, sizeof clock, "{[%%clk 0:%02d:%02d]}", minutes, seconds);
            if (!dump_style) append_move_text(&movetext, &column, clock);
        }
        if (dump_style)
            append_move_text(&movetext, &column, dump_comment(&eval, &clocks_left[ply % 2]));
        move_play(&board, move);
    }
    if (result == nullptr && board_legal_move_count(&board) == 0) {
        // The last move of the game ended it.
        result =
            board_in_check(&board) ? (board.side_to_move == SIDE_WHITE ? "0-1" : "1-0") : "1/2-1/2";
    }
    if (result == nullptr) {
        int r = rng_below(100);
        result = r < 38 ? "1-0" : r < 68 ? "0-1" : "1/2-1/2";
    }
    append_move_text(&movetext, &column, result);

    // Drawn one by one, so that the file does not depend on argument order.
    const char* event = EVENTS[rng_below(6)];
    int year = 10 + rng_below(15), month = 1 + rng_below(12), day = 1 + rng_below(28);
    int white_id = rng_below(100000);
    const char* white = FIRST_NAMES[rng_below(14)];
    int black_id = rng_below(100000);
    const char* black = FIRST_NAMES[rng_below(14)];
    int white_elo = 1400 + rng_below(1300), black_elo = 1400 + rng_below(1300);
    char eco_letter = char('A' + rng_below(5));
    int eco_number = rng_below(100);
    fprintf(out,
            "[Event \"%s\"]\n[Site \"Somewhere\"]\n[Date \"20%02d.%02d.%02d\"]\n"
            "[Round \"%d\"]\n[White \"Player%d, %s\"]\n[Black \"Player%d, %s\"]\n"
            "[Result \"%s\"]\n[WhiteElo \"%d\"]\n[BlackElo \"%d\"]\n[ECO \"%c%02d\"]\n"
            "[PlyCount \"%d\"]\n\n%s\n\n",
            event, year, month, day, 1 + number % 9, white_id, white, black_id, black, result,
            white_elo, black_elo, eco_letter, eco_number, ply, movetext.c_str());
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        fprintf(stderr, "usage: make_book_gen OUTPUT GAMES [SEED] [dump]\n");
        return 2;
    }
    int games = atoi(argv[2]);
    if (argc > 3) rng_state ^= strtoull(argv[3], nullptr, 10) * 0xD1B54A32D192ED03ull;
    dump_style = argc > 4 && strcmp(argv[4], "dump") == 0;
    cell_tables_init();
    piece_tables_init();
    attack_tables_init();
    key_tables_init();
    FILE* out = fopen(argv[1], "w");
    if (out == nullptr) {
        perror(argv[1]);
        return 1;
    }
    Board start;
    board_set_start(&start);
    for (int i = 0; i < games; i++) write_game(out, i, &start);
    if (fclose(out) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}

// Writes a large PGN file for the make-book benchmark: random legal games of
// realistic length, played and written (SAN with check marks, move numbers,
// the tags of a real database, some clock comments and glyphs) by the
// project's own chess code. The same seed always gives the same file.
//
//   make_book_gen OUTPUT GAMES [SEED]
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

uint64_t rng_next() {
    // xorshift64*
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    return rng_state * 0x2545F4914F6CDD1Dull;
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
    if (*column + 1 + int(word.size()) > 79) {
        *movetext += '\n';
        *column = 0;
    } else if (*column > 0) {
        *movetext += ' ';
        (*column)++;
    }
    *movetext += word;
    *column += int(word.size());
}

void write_game(FILE* out, int number, const Board* start) {
    Board board = *start;
    int target_plies = 40 + rng_below(80); // 40..157, mean about 100
    target_plies += rng_below(40);
    bool clocks = rng_below(10) == 0;
    std::string movetext;
    int column = 0;
    const char* result = nullptr;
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
        if (board.side_to_move == SIDE_WHITE) word = std::to_string(ply / 2 + 1) + ". ";
        word += san;
        if (rng_below(60) == 0) word += rng_below(2) ? "!" : " $6";
        append_move_text(&movetext, &column, word);
        if (clocks) {
            char clock[40];
            int minutes = rng_below(60);
            int seconds = rng_below(60);
            snprintf(clock, sizeof clock, "{[%%clk 0:%02d:%02d]}", minutes, seconds);
            append_move_text(&movetext, &column, clock);
        }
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
        fprintf(stderr, "usage: make_book_gen OUTPUT GAMES [SEED]\n");
        return 2;
    }
    int games = atoi(argv[2]);
    if (argc > 3) rng_state ^= strtoull(argv[3], nullptr, 10) * 0xD1B54A32D192ED03ull;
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

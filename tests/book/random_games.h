// Random legal games for the make-book tests, written as a database would
// write them: tags, move numbers, SAN with check marks, now and then a glyph
// or a comment. Games share their first moves, and their results vary, so
// that pairs are counted often and score differently. A fixed seed always
// gives the same games.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chess/board.h"
#include "chess/fen.h"
#include "chess/movegen.h"
#include "notation/san.h"

// The tags of game number g besides Event and Result, each on its line.
using GameTagsText = std::function<std::string(int g)>;

// Each game's text (tags, a blank line, the moves and the result, a blank
// line), the tags of extra_tags, when given, after the Event tag.
inline std::vector<std::string> random_game_texts(int count, uint64_t seed,
                                                  const GameTagsText& extra_tags = nullptr) {
    std::vector<std::string> games;
    for (int g = 0; g < count; g++) {
        Board board;
        board_set_start(&board);
        static const char* const results[] = {"1-0", "0-1", "1/2-1/2", "*"};
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const char* result = results[(seed >> 33) % 4];
        std::string pgn = "[Event \"Test\"]\n";
        if (extra_tags) pgn += extra_tags(g);
        pgn += std::string("[Result \"") + result + "\"]\n\n";
        int plies = 20 + int((seed >> 40) % 80);
        for (int ply = 0; ply < plies; ply++) {
            MoveList list;
            gen_legal(&list, &board);
            if (list_size(&list) == 0) break;
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // Early moves from a few choices, so that games share openings.
            int choices = ply < 6 ? std::min(3, list_size(&list)) : list_size(&list);
            Move move = list_move_at(&list, int((seed >> 33) % uint64_t(choices)));
            char san[256];
            move_to_san(move, &board, san, sizeof san);
            if (board.side_to_move == SIDE_WHITE) pgn += std::to_string(ply / 2 + 1) + ". ";
            pgn += san;
            if ((seed >> 20) % 29 == 0) pgn += " {a comment}";
            if ((seed >> 24) % 31 == 0) pgn += " $1";
            pgn += (ply % 12 == 11) ? "\n" : " ";
            move_play(&board, move);
        }
        pgn += std::string(result) + "\n\n";
        games.push_back(pgn);
    }
    return games;
}

// The games of random_game_texts as one file.
inline std::string random_games(int count, uint64_t seed) {
    std::string pgn;
    for (const std::string& game : random_game_texts(count, seed)) pgn += game;
    return pgn;
}

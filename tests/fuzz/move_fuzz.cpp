// Move text, coordinate and SAN, Chess960 castling included: each line of the
// input is read on the current position; a legal move is played and the next
// line is read on the position after it. Unreadable text gives NoMove and
// never a fatal error; reading with the legality test agrees with reading and
// then testing. The first byte picks the position (bits 0-2) and
// Chess960 (bit 3).
#include <cstring>

#include "chess/fen.h"
#include "chess/movegen.h"
#include "chess_checks.h"
#include "foundation/option.h"
#include "fuzz_support.h"
#include "notation/san.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    if (size < 1) return 0;
    option_store("Chess960", (data[0] & 8) != 0 ? "true" : "false");
    Board board;
    board_from_fen(&board, FUZZ_POSITIONS[data[0] & 7]);

    size_t pos = 1;
    char line[4096];
    int played = 0;
    bool finished = fuzz_guarded([&] {
        while (played < 64 && fuzz_next_line(data, size, &pos, line, sizeof line)) {
            char pattern[SAN_PATTERN_SIZE];
            san_normalise(&board, line, pattern, sizeof pattern);
            Move can = move_parse_can(line, &board);
            Move move = move_from_text(line, &board);
            if (can != NoMove && move_legal_on(can, &board)) FUZZ_CHECK(move == can);
            // Reading with the legality test is reading, then the full tests.
            bool full = move != NoMove && move_in_pseudo_list(move, &board) &&
                        move_keeps_king_safe(move, &board);
            FUZZ_CHECK(move_from_text_legal(line, &board, board_in_check(&board)) ==
                       (full ? move : NoMove));
            // Reading and playing in one plays what move_play_checks plays.
            Board read = board;
            bool check = board_in_check(&board);
            FUZZ_CHECK(move_from_text_play(line, &read, &check) == (full ? move : NoMove));
            if (full) {
                Board after = board;
                FUZZ_CHECK(move_play_checks(&after, move) == check);
                FUZZ_CHECK(read.key == after.key && fuzz_same_position(&read, &after));
            } else {
                FUZZ_CHECK(read.key == board.key && fuzz_same_position(&read, &board));
            }
            if (move == NoMove || !move_legal_on(move, &board)) continue;
            char san[16];
            FUZZ_CHECK(move_to_san(move, &board, san, sizeof san));
            FUZZ_CHECK(move_from_text(san, &board) == move);
            move_play(&board, move);
            played++;
        }
    });
    // Reading move text never ends the program.
    FUZZ_CHECK(finished);
    fuzz_check_position(&board);
    return 0;
}

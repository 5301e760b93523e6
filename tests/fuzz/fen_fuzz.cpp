// FEN text: any text either reads into a position that holds every invariant
// of the Board, or ends in the fatal error "board_from_fen(): bad FEN". The
// first byte picks Chess960 (bit 0), which changes how castling is written.
#include "chess/fen.h"
#include "chess_checks.h"
#include "foundation/option.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    if (size < 1) return 0;
    option_store("Chess960", (data[0] & 1) != 0 ? "true" : "false");
    char text[4096];
    fuzz_text(data + 1, size - 1, text, sizeof text);
    Board board;
    if (fuzz_guarded([&] { board_from_fen(&board, text); })) fuzz_check_position(&board);
    return 0;
}

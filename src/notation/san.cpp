#include "notation/san.h"

#include <cstdio>
#include <cstring>

#include "chess/attack.h"
#include "chess/movegen.h"

static bool san_is_piece(char c) {
    return is_san_piece_letter(c);
}

static char san_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Appends text at *length within the buffer of the given size; false when it does not fit.
static bool san_append(char* text, int size, int* length, const char* piece) {
    int n = static_cast<int>(strlen(piece));
    if (*length + n + 1 > size) return false;
    memcpy(text + *length, piece, static_cast<size_t>(n) + 1);
    *length += n;
    return true;
}

// Counts, among the pseudo-legal moves of the Board, the legal ones of the
// same piece kind to the same cell; only those candidates are played.
static int san_disambiguation_in(Move move, const Board* board, const MoveList* pseudo) {
    int from = move_from_cell(move);
    int to = move_to_cell(move);
    int mover = board->cells[from];
    int same = 0, same_file = 0, same_rank = 0;
    for (int i = 0; i < list_size(pseudo); i++) {
        Move other = list_move_at(pseudo, i);
        int other_from = move_from_cell(other);
        if (move_to_cell(other) != to || board->cells[other_from] != mover) continue;
        if (!move_keeps_king_safe(other, board)) continue;
        same++;
        if (cell_file(other_from) == cell_file(from)) same_file++;
        if (cell_rank(other_from) == cell_rank(from)) same_rank++;
    }
    if (same == 1) return SAN_DISAMBIGUATE_NONE;
    if (same_file == 1) return SAN_DISAMBIGUATE_FILE;
    if (same_rank == 1) return SAN_DISAMBIGUATE_RANK;
    return SAN_DISAMBIGUATE_SQUARE;
}

int san_disambiguation(Move move, const Board* board) {
    MoveList pseudo;
    gen_pseudo_moves(&pseudo, board);
    return san_disambiguation_in(move, board, &pseudo);
}

bool move_to_san(Move move, const Board* board, char* text, int size) {
    if (size < SAN_SIZE_MIN) return false;
    text[0] = '\0';
    int length = 0;
    int from = move_from_cell(move);
    int to = move_to_cell(move);
    int mover = board->cells[from];
    // Only a piece of the side to move can be written; anything else (NoMove
    // among them) gives the empty text.
    if (!side_matches(mover, board->side_to_move) || from == to) return true;
    MoveList pseudo;
    gen_pseudo_moves(&pseudo, board);
    char square[3];
    if (move_castles(move, board)) {
        san_append(text, size, &length, to > from ? "O-O" : "O-O-O");
    } else {
        bool capture = move_captures(move, board);
        if (piece_has_pawn_bits(mover)) {
            if (capture) {
                char file[2] = {char_of_file(cell_file(from)), '\0'};
                san_append(text, size, &length, file);
            }
        } else {
            char letter[2] = {san_upper(piece_letter(mover)), '\0'};
            san_append(text, size, &length, letter);
            switch (san_disambiguation_in(move, board, &pseudo)) {
            case SAN_DISAMBIGUATE_FILE: {
                char file[2] = {char_of_file(cell_file(from)), '\0'};
                san_append(text, size, &length, file);
                break;
            }
            case SAN_DISAMBIGUATE_RANK: {
                char rank[2] = {char_of_rank(cell_rank(from)), '\0'};
                san_append(text, size, &length, rank);
                break;
            }
            case SAN_DISAMBIGUATE_SQUARE:
                if (!cell_write(from, square, sizeof(square))) return false;
                san_append(text, size, &length, square);
                break;
            default: break;
            }
        }
        if (capture) san_append(text, size, &length, "x");
        if (!cell_write(to, square, sizeof(square))) return false;
        san_append(text, size, &length, square);
        int promo_bits = move_promo_bits(move);
        if (promo_bits != 0) {
            char promo[3] = {'=', san_upper(piece_letter(promo_bits | SIDE_WHITE)), '\0'};
            san_append(text, size, &length, promo);
        }
    }
    // One copy answers both: mate is a check without a legal reply. A move
    // the Board cannot even generate is written without a mark, since playing
    // it could break the copy's records.
    if (!list_has_move(&pseudo, move)) return true;
    Board after = *board;
    move_play(&after, move);
    if (board_in_check(&after))
        san_append(text, size, &length, board_has_legal_move(&after) ? "+" : "#");
    return true;
}

bool san_normalise(const Board* board, const char* text, char* pattern, int size) {
    if (size < SAN_PATTERN_SIZE) return false;
    memcpy(pattern, "???????", 8);
    int first = 0;
    int last = static_cast<int>(strlen(text));
    if (last > 0 && (text[last - 1] == '+' || text[last - 1] == '#')) last--;

    bool short_castle = last == 3 && strncmp(text, "O-O", 3) == 0;
    bool long_castle = last == 5 && strncmp(text, "O-O-O", 5) == 0;
    if (short_castle || long_castle) {
        int side = board->side_to_move & 3;
        int rook = board->castle_rook[side][short_castle ? WING_KING : WING_QUEEN];
        char king_square[3], rook_square[3];
        if (rook == 0 || !cell_write(board_king_cell(board, side), king_square, 3) ||
            !cell_write(rook, rook_square, 3)) {
            return false;
        }
        snprintf(pattern, static_cast<size_t>(size), "K%s?%s?", king_square, rook_square);
        return true;
    }

    if (first < last && san_is_piece(text[first])) pattern[0] = text[first++];
    if (first < last && san_is_piece(san_upper(text[last - 1]))) {
        pattern[6] = san_upper(text[--last]);
        if (first < last && text[last - 1] == '=') last--;
    }
    if (first < last && is_rank_char(text[last - 1])) pattern[5] = text[--last];
    if (first < last && is_file_char(text[last - 1])) pattern[4] = text[--last];
    if (first < last && san_is_piece(text[last - 1])) pattern[3] = text[--last];
    if (first < last && (text[last - 1] == '-' || text[last - 1] == 'x')) last--;
    if (first < last && is_file_char(text[first])) pattern[1] = text[first++];
    if (first < last && is_rank_char(text[first])) pattern[2] = text[first++];
    return first == last;
}

// san_pattern_to_move's work; by_piece is set when the move was found as the
// one piece of its letter that reaches the target, path included, without
// opening a line to its king.
static Move san_pattern_find(const char* pattern, const Board* board, bool* by_piece) {
    *by_piece = false;
    if (strlen(pattern) != 7) return NoMove;
    int promo;
    switch (pattern[6]) {
    case '?': promo = MOVE_PROMO_NONE; break;
    case 'N': promo = MOVE_PROMO_KNIGHT; break;
    case 'B': promo = MOVE_PROMO_BISHOP; break;
    case 'R': promo = MOVE_PROMO_ROOK; break;
    case 'Q': promo = MOVE_PROMO_QUEEN; break;
    default: return NoMove;
    }
    char square[3] = {pattern[4], pattern[5], '\0'};
    int to = cell_parse(square);
    if (to == 0) return NoMove;
    int side = board->side_to_move & 3;

    if (pattern[1] != '?' && pattern[2] != '?') {
        char from_square[3] = {pattern[1], pattern[2], '\0'};
        int from = cell_parse(from_square);
        if (from == 0) return NoMove;
        if (piece_has_king_bit(board->cells[from]) && cell_rank(from) == cell_rank(to) &&
            (to - from > 1 || from - to > 1)) {
            to = board->castle_rook[side][to > from ? WING_KING : WING_QUEEN];
            if (to == 0) return NoMove;
        }
        return move_pack_promo(from, to, promo);
    }

    if (pattern[0] == '?' && pattern[1] == '?') {
        if (board->cells[to] != 0) return NoMove;
        int back = side == SIDE_WHITE ? -16 : 16;
        int from = to + back;
        if (board->cells[from] == 0 && cell_rank_for(to, side) == 3) from += back;
        if (board->cells[from] != piece_pawn_of(side)) return NoMove;
        return move_pack_promo(from, to, promo);
    }

    // The side's piece code of the letter; its bit board holds the candidates.
    char letter = pattern[0] == '?' ? 'P' : pattern[0];
    int wanted = -1;
    switch (letter) {
    case 'P': wanted = piece_pawn_of(side); break;
    case 'N': wanted = BIT_KNIGHT | side; break;
    case 'B': wanted = BIT_BISHOP | side; break;
    case 'R': wanted = BIT_ROOK | side; break;
    case 'Q': wanted = BIT_BISHOP | BIT_ROOK | side; break;
    case 'K': wanted = BIT_KING | side; break;
    default: break;
    }
    int found = 0;
    int found_from = 0;
    int kind = piece_index12(wanted);
    uint64_t pieces = kind < 0 ? 0 : board->piece_bb[kind];
    for (; pieces != 0; pieces &= pieces - 1) {
        int from = cell_of_index(square_lowest(pieces));
        int piece = wanted;
        if (!attack_piece_reaches(board, piece, from, to)) continue;
        if (pattern[1] != '?' && pattern[1] != char_of_file(cell_file(from))) continue;
        if (pattern[2] != '?' && pattern[2] != char_of_rank(cell_rank(from))) continue;
        if (attack_move_uncovers_king(board, from, to, side)) continue;
        found++;
        found_from = from;
    }
    if (found != 1) return NoMove;
    *by_piece = true;
    return move_pack_promo(found_from, to, promo);
}

Move san_pattern_to_move(const char* pattern, const Board* board) {
    bool by_piece;
    return san_pattern_find(pattern, board, &by_piece);
}

Move move_from_text(const char* text, const Board* board) {
    char pattern[256];
    if (!san_normalise(board, text, pattern, sizeof(pattern))) return NoMove;
    return san_pattern_to_move(pattern, board);
}

// By an upper-case letter's code less 64 (upper-case letters are 65-90): the
// black piece index of N, B, R, Q and K (the white one is the next), -1 for
// every other letter; looked up rather than switched on, since the letters of
// a game's moves follow no pattern a branch could learn.
static const int8_t san_letter_index[32] = {-1, -1, 4,  -1, -1, -1, -1, -1, -1, -1, -1,
                                            10, -1, -1, 2,  -1, -1, 8,  6,  -1, -1, -1,
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

static int san_promo_code(char letter) {
    switch (letter) {
    case 'N': return MOVE_PROMO_KNIGHT;
    case 'B': return MOVE_PROMO_BISHOP;
    case 'R': return MOVE_PROMO_ROOK;
    case 'Q': return MOVE_PROMO_QUEEN;
    default: return -1;
    }
}

// Whether two characters from the text make a square; the second is read
// only when the first is a file letter, so never past the text's NUL.
static inline bool san_is_square(const char* at) {
    return is_file_char(at[0]) && is_rank_char(at[1]);
}

// Of the candidates (pieces of one kind that reach the target on an empty
// board), the square of the one that reaches it on the Board without opening
// a line to its king (the king's square, -1 for none); -1 when no candidate
// or more than one does.
__attribute__((noinline)) static int san_only_open_source(const Board* board, uint64_t candidates,
                                                          int to, int side, int king) {
    uint64_t occupied = board_occupied(board);
    int count = 0;
    int from = -1;
    for (; candidates != 0; candidates &= candidates - 1) {
        int source = square_lowest(candidates);
        if ((attack_between_squares(source, to) & occupied) != 0) continue;
        if (king >= 0 && attack_square_uncovers_king(board, king, source, to, side)) continue;
        count++;
        from = source;
    }
    return count == 1 ? from : -1;
}

// Of the candidates (at least one), the square of the one that reaches the
// target without opening a line to its king, as san_only_open_source finds
// it, with the single candidate of most moves tested here inline; -1 when
// none or more than one does.
__attribute__((always_inline)) static inline int
san_open_source(const Board* board, uint64_t candidates, int to, int side, int king) {
    if ((candidates & (candidates - 1)) != 0)
        return san_only_open_source(board, candidates, to, side, king);
    int from = square_lowest(candidates);
    // Only a slider can find a piece between it and its target; for the
    // others there are no squares between, and no branch on the kind.
    if ((attack_between_squares(from, to) & board_occupied(board)) != 0) return -1;
    if (king >= 0 && attack_square_uncovers_king(board, king, from, to, side)) return -1;
    return from;
}

// The legal move the quick reading found: its origin and target squares and
// the piece index of its piece.
struct SanFound {
    Move move; // NoMove when the text names no legal move
    int from;
    int to;
    int index;
};

static inline void san_found(SanFound* found, Move move, int from) {
    found->move = move;
    found->from = from;
}

// What the quick reading takes from the text of one of the forms that
// nearly all game files are written in: a pawn push (e4, e8=Q), a pawn
// capture (exd5, ed5, exd8=Q), a piece move (Nf3, Nxf3, Nbd2, N1xd2), each
// with a check mark or not.
struct SanText {
    int index;          // piece index of the moving piece
    int to;             // target square
    int promo;          // MOVE_PROMO_NONE or the promotion's code
    uint64_t from_mask; // where the origin may be, as the text tells
    bool push;          // a pawn's push, whose origin is behind the target
};

// Reads the text as one of the quick forms for the side (white 1, black 0);
// false for every other text. Each character is looked at once and none
// past the NUL.
__attribute__((always_inline)) static inline bool san_quick_parse(const char* t, int white,
                                                                  SanText* out) {
    // Piece indexes run black then white: the pawns are 0 and 1.
    int index = white;
    uint64_t from_mask = ~uint64_t(0);
    bool push = false;
    int at = 0;
    if (is_file_char(t[0])) {
        // A pawn move: the push, or the capture from a file; a promotion last.
        if (is_rank_char(t[1])) {
            push = true;
        } else {
            at = t[1] == 'x' ? 2 : 1;
            if (!san_is_square(t + at)) return false;
            from_mask = square_file_bits(t[0] - 'a');
        }
    } else {
        // A piece move: the letter, the origin's file or rank, a capture mark.
        unsigned code = static_cast<unsigned char>(t[0]) - 64u;
        if (code >= 32u || san_letter_index[code] < 0) return false;
        index = san_letter_index[code] + white;
        at = 1;
        if (!san_is_square(t + 1)) {
            if (is_file_char(t[1])) {
                from_mask = square_file_bits(t[1] - 'a');
                at = 2;
            } else if (is_rank_char(t[1])) {
                from_mask = square_rank_bits(t[1] - '1');
                at = 2;
            }
            if (t[at] == 'x') at++;
            if (!san_is_square(t + at)) return false;
        }
    }
    out->to = (t[at] - 'a') | ((t[at + 1] - '1') << 3);
    at += 2;
    int promo = MOVE_PROMO_NONE;
    if (index < 2 && t[at] == '=') {
        promo = san_promo_code(t[at + 1]);
        if (promo < 0) return false;
        at += 2;
    }
    if (t[at] != '\0') {
        if ((t[at] != '+' && t[at] != '#') || t[at + 1] != '\0') return false;
    }
    out->index = index;
    out->promo = promo;
    out->from_mask = from_mask;
    out->push = push;
    return true;
}

// The origin square of a pawn's push to the target square, the side's pawn
// one or two squares behind it with nothing between; -1 for none.
__attribute__((always_inline)) static inline int san_push_origin(const Board* board, int index,
                                                                 int to, int white) {
    const uint64_t occupied = board_occupied(board);
    if ((occupied & square_bit(to)) != 0) return -1;
    int back = white ? -8 : 8;
    int from = to + back;
    if (from < 0 || from >= SQUARE_NB) return -1;
    if ((occupied & square_bit(from)) == 0 && (to >> 3) == (white ? 3 : 4)) from += back;
    if ((board->piece_bb[index] & square_bit(from)) == 0) return -1;
    return from;
}

// move_from_text_legal for the texts san_quick_parse reads. The candidates
// are those of the general reading (a pawn pushed from one or two squares
// behind, or the pieces of the letter that reach the target and do not open
// a line to their king), found from the target in the bit boards. False,
// leaving the record alone, for every other text.
__attribute__((always_inline)) static inline bool
san_quick_legal(const char* text, const Board* board, bool in_check, SanFound* found) {
    const int side = board->side_to_move & 3;
    const int white = side == SIDE_WHITE ? 1 : 0;
    SanText parsed;
    if (!san_quick_parse(text, white, &parsed)) return false;
    const int index = parsed.index;
    const int to = parsed.to;
    const int promo = parsed.promo;
    const uint64_t to_bit = square_bit(to);
    // The king is looked up once for all the candidates; a Board without
    // one has no pin.
    const int king = cell_index(board_king_cell(board, side));
    found->move = NoMove;
    found->to = to;
    found->index = index;
    if (parsed.push) {
        const bool last_rank = to < 8 || to >= 56;
        int from = san_push_origin(board, index, to, white);
        if (from < 0) return true;
        Move legal = static_cast<Move>((from << 6) | to | (promo << 12));
        // The push's path is empty: out of check, it is legal when it
        // promotes exactly on the last rank and leaves no pin line.
        if (!in_check && to != cell_index(board->ep_cell)) {
            if ((promo != MOVE_PROMO_NONE) != last_rank) return true;
            if (king >= 0 && attack_square_uncovers_king(board, king, from, to, side)) return true;
            san_found(found, legal, from);
            return true;
        }
        if (move_legal_knowing_check(legal, board, in_check)) san_found(found, legal, from);
        return true;
    }
    uint64_t candidates = attack_reach[index][to] & board->piece_bb[index] & parsed.from_mask;
    if (candidates == 0) return true;
    const int from = san_open_source(board, candidates, to, side, king);
    if (from < 0) return true;
    Move legal = static_cast<Move>((from << 6) | to | (promo << 12));
    const bool own_target = (board->side_bb[side] & to_bit) != 0;
    if (index >= 2 && index < 10) {
        // Out of check, a knight, bishop, rook or queen found that way is
        // legal when its target holds no piece of its side.
        if (!in_check && !own_target) {
            san_found(found, legal, from);
            return true;
        }
    } else if (index >= 10) {
        // A king's step that takes no piece of its side is legal when its
        // target is not attacked once the king has left its square.
        if (!own_target) {
            if (!attack_square_attacked_after(board, to, side_other(side), square_bit(from),
                                              to_bit)) {
                san_found(found, legal, from);
            }
            return true;
        }
    } else if (!in_check && to != cell_index(board->ep_cell)) {
        // A pawn's capture out of check, en passant aside, is legal when it
        // takes a piece of the other side and promotes exactly on the last rank.
        bool promo_fits = (promo != MOVE_PROMO_NONE) == (to < 8 || to >= 56);
        if (promo_fits && (board->side_bb[side_other(side)] & to_bit) != 0)
            san_found(found, legal, from);
        return true;
    }
    if (move_legal_knowing_check(legal, board, in_check)) san_found(found, legal, from);
    return true;
}

// move_from_text_legal for every text san_quick_legal leaves alone: the
// general reading, then the tests it has not made.
__attribute__((noinline)) static Move san_general_legal(const char* text, const Board* board,
                                                        bool in_check) {
    char pattern[256];
    if (!san_normalise(board, text, pattern, sizeof(pattern))) return NoMove;
    bool by_piece;
    Move move = san_pattern_find(pattern, board, &by_piece);
    if (move == NoMove) return NoMove;
    // Out of check, a knight, bishop, rook or queen found that way is legal
    // when it promotes nothing and its target holds no piece of its side.
    if (by_piece && !in_check) {
        int piece = board->cells[move_from_cell(move)];
        int target = board->cells[move_to_cell(move)];
        if (!piece_has_pawn_bits(piece) && !piece_has_king_bit(piece) && !move_has_promo(move) &&
            (target == 0 || side_matches(target, side_other(board->side_to_move)))) {
            return move;
        }
    }
    return move_legal_knowing_check(move, board, in_check) ? move : NoMove;
}

Move move_from_text_legal(const char* text, const Board* board, bool in_check) {
    SanFound found;
    if (san_quick_legal(text, board, in_check, &found)) return found.move;
    return san_general_legal(text, board, in_check);
}

// move_from_text_play for every text, by the quick reading where it reads
// the text and the general one elsewhere, each move played with all its
// tests.
__attribute__((noinline)) static Move san_play_tested(const char* text, Board* board,
                                                      bool* in_check) {
    SanFound found;
    if (!san_quick_legal(text, board, *in_check, &found)) {
        Move move = san_general_legal(text, board, *in_check);
        if (move != NoMove) *in_check = move_play_checks(board, move);
        return move;
    }
    const Move move = found.move;
    if (move == NoMove) return NoMove;
    const int side = board->side_to_move;
    const int from = cell_of_index(found.from);
    const int to = cell_of_index(found.to);
    const int target = board->cells[to];
    // The legal move of a piece of the side to move: plain unless it
    // castles, takes a king, promotes or takes en passant.
    if ((target & (side | BIT_KING)) != 0 || (move >> 12) != 0 ||
        (found.index < 2 && to == board->ep_cell)) {
        *in_check = move_play_checks_full(board, move);
        return move;
    }
    move_play_plain(board, board->cells[from], found.index, target, found.from, found.to, from, to);
    *in_check = move_left_check(board, found.index, found.from, found.to, side);
    return move;
}

// Plays the plain move of the shape (MOVE_SHAPE_PUSH .. MOVE_SHAPE_KING)
// found on the squares, the target cell holding the target (0 or an enemy
// piece other than the king), and sets in_check for the side then to move.
__attribute__((always_inline)) static inline Move san_play_plain(Board* board, int side, int index,
                                                                 int from, int to, int to_cell,
                                                                 int target, int shape,
                                                                 bool* in_check) {
    const int from_cell = cell_of_index(from);
    move_play_plain(board, board->cells[from_cell], index, target, from, to, from_cell, to_cell,
                    shape);
    *in_check = move_left_check(board, index, from, to, side, shape);
    return static_cast<Move>((from << 6) | to);
}

// The squares where a move of the side other than the king's ends the check
// on its king (on the king's square): the one piece giving check and the
// squares between it and the king; none when two pieces give check.
__attribute__((noinline)) static uint64_t san_evasion_squares(const Board* board, int king,
                                                              int side) {
    uint64_t checkers = attack_attackers(board, king, side_other(side), board_occupied(board));
    if (checkers == 0 || (checkers & (checkers - 1)) != 0) return 0;
    return checkers | attack_between_squares(king, square_lowest(checkers));
}

// What a move of a piece other than the king to the target square starts
// from: the side, the target's cell and the king's square (-1 for a Board
// without one, which has no pin).
struct SanStart {
    int side;
    int to_cell;
    int king;
};

// Fills the start; gives 1 to go on, 0 when the move cannot be legal and
// -1 when only the full tests can tell: in check, the move must take the
// piece giving it or step between (en passant may take the pawn that
// gives check).
__attribute__((always_inline)) static inline int san_start(const Board* board, int to,
                                                           bool in_check, SanStart* start) {
    start->side = board->side_to_move & 3;
    start->to_cell = cell_of_index(to);
    start->king = cell_index(board_king_cell(board, start->side));
    if (!in_check) return 1;
    if (start->king < 0 || start->to_cell == board->ep_cell) return -1;
    return (san_evasion_squares(board, start->king, start->side) & square_bit(to)) != 0 ? 1 : 0;
}

// move_from_text_play for a pawn's push to the target square without a
// promotion: it stops short of the last rank, and its path is empty, so only
// a pin line (or, in check, a square that leaves the check) makes it illegal.
__attribute__((noinline)) static Move san_play_push(const char* text, Board* board, bool* in_check,
                                                    int index, int to) {
    SanStart start;
    int go = san_start(board, to, *in_check, &start);
    if (go <= 0) return go < 0 ? san_play_tested(text, board, in_check) : NoMove;
    int from = san_push_origin(board, index, to, start.side == SIDE_WHITE ? 1 : 0);
    if (from < 0 || to < 8 || to >= 56) return NoMove;
    if (start.to_cell == board->ep_cell) return san_play_tested(text, board, in_check);
    if (start.king >= 0 && attack_square_uncovers_king(board, start.king, from, to, start.side))
        return NoMove;
    return san_play_plain(board, start.side, index, from, to, start.to_cell, 0, MOVE_SHAPE_PUSH,
                          in_check);
}

// move_from_text_play for a pawn's capture without a promotion or a
// knight's, bishop's, rook's or queen's move to the target square, the
// origin among the from squares.
__attribute__((noinline)) static Move san_play_taking(const char* text, Board* board,
                                                      bool* in_check, int index, int to,
                                                      uint64_t from_mask) {
    SanStart start;
    int go = san_start(board, to, *in_check, &start);
    if (go <= 0) return go < 0 ? san_play_tested(text, board, in_check) : NoMove;
    uint64_t candidates = attack_reach[index][to] & board->piece_bb[index] & from_mask;
    if (candidates == 0) return NoMove;
    const int from = san_open_source(board, candidates, to, start.side, start.king);
    if (from < 0) return NoMove;
    const int target = board->cells[start.to_cell];
    // Onto a piece of its start.side or a start.king: the full tests decide.
    if ((target & (start.side | BIT_KING)) != 0) return san_play_tested(text, board, in_check);
    if (index >= 2) {
        return san_play_plain(board, start.side, index, from, to, start.to_cell, target,
                              MOVE_SHAPE_PIECE, in_check);
    }
    // A pawn's capture takes an enemy piece, short of the last rank.
    if (start.to_cell == board->ep_cell) return san_play_tested(text, board, in_check);
    if (target == 0 || to < 8 || to >= 56) return NoMove;
    return san_play_plain(board, start.side, index, from, to, start.to_cell, target,
                          MOVE_SHAPE_PAWN_TAKE, in_check);
}

// move_from_text_play for a king's step to the target square: legal, in
// check or not, when the target is not attacked once the king has left its
// square.
__attribute__((noinline)) static Move san_play_king(const char* text, Board* board, bool* in_check,
                                                    int index, int to, uint64_t from_mask) {
    const int side = board->side_to_move & 3;
    uint64_t candidates = attack_reach[index][to] & board->piece_bb[index] & from_mask;
    if (candidates == 0) return NoMove;
    if ((candidates & (candidates - 1)) != 0) return san_play_tested(text, board, in_check);
    const int from = square_lowest(candidates);
    const int to_cell = cell_of_index(to);
    const int target = board->cells[to_cell];
    // Onto a piece of its side (a king onto its rook castles) or a king:
    // the full tests decide.
    if ((target & (side | BIT_KING)) != 0) return san_play_tested(text, board, in_check);
    if (attack_square_attacked_after(board, to, side_other(side), square_bit(from),
                                     square_bit(to))) {
        return NoMove;
    }
    return san_play_plain(board, side, index, from, to, to_cell, target, MOVE_SHAPE_KING, in_check);
}

// The moves of the quick forms that promote nothing, take no king and are
// neither castling nor en passant (nearly all of a game's) are found, tested
// and played by the function for their kind, each with only the tests that
// kind needs; in check, a move of any piece but the king must also take the
// piece that gives it or step between. Every other text goes to
// san_play_tested, which answers for it in full. Each kind's function is
// entered with what the text gave, so that each is compiled on its own.
Move move_from_text_play(const char* text, Board* board, bool* in_check) {
    const int white = (board->side_to_move & 3) == SIDE_WHITE ? 1 : 0;
    SanText parsed;
    if (!san_quick_parse(text, white, &parsed) || parsed.promo != MOVE_PROMO_NONE)
        return san_play_tested(text, board, in_check);
    if (parsed.push) return san_play_push(text, board, in_check, parsed.index, parsed.to);
    if (parsed.index < 10) {
        return san_play_taking(text, board, in_check, parsed.index, parsed.to, parsed.from_mask);
    }
    return san_play_king(text, board, in_check, parsed.index, parsed.to, parsed.from_mask);
}

bool line_write_san(const Move line[], const Board* board, char* buffer, int size) {
    if (size < LINE_SAN_SIZE_MIN) return false;
    Board copy = *board;
    int p = 0;
    for (int i = 0; line[i] != NoMove; i++) {
        if (p > 0) {
            if (p >= size) return false;
            buffer[p++] = ' ';
        }
        Move move = line[i];
        if (!move_legal_on(move, &copy)) break;
        if (!move_to_san(move, &copy, buffer + p, size - p)) break;
        p += static_cast<int>(strlen(buffer + p));
        move_play(&copy, move);
    }
    if (p >= size) return false;
    buffer[p] = '\0';
    return true;
}

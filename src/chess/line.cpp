/*
 * Copies move lines and parses them from text, testing each word in the position the earlier moves
 * produced.
 */
#include "chess/line.h"

#include <cstring>

#include "chess/movegen.h"

void line_assign(Move destination[], const Move source[], int capacity) {
    if (capacity < 1) return;
    int n = 0;
    // One entry stays reserved for the terminator: capacity 4 copies at most 3 moves.
    while (n < capacity - 1 && source[n] != NoMove) {
        destination[n] = source[n];
        n++;
    }
    destination[n] = NoMove;
}

bool line_parse_can(Move line[], const Board* board, const char* text, int capacity) {
    if (capacity < 1) return false;
    Board copy = *board;
    int n = 0;
    line[0] = NoMove;
    const char* p = text;
    while (true) {
        while (*p == ' ') p++;
        if (*p == '\0') break;
        // One word; only its first five characters matter to the move reader.
        char word[8];
        int length = 0;
        while (p[length] != ' ' && p[length] != '\0') length++;
        int kept = length < 7 ? length : 7;
        memcpy(word, p, static_cast<size_t>(kept));
        word[kept] = '\0';
        p += length;
        Move move = move_parse_can(word, &copy);
        // An unreadable or illegal word ends the line, and the moves before it still count as
        // success.
        if (move == NoMove || !move_legal_on(move, &copy)) break;
        // Tested only after legality, so an unreadable word after a full line still gives true.
        if (n >= capacity - 1) {
            line[n] = NoMove;
            return false;
        }
        line[n++] = move;
        line[n] = NoMove;
        move_play(&copy, move);
    }
    line[n] = NoMove;
    return true;
}

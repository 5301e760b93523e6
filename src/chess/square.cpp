/*
 * Converts between cells, square indexes and texts such as "e4". cell_tables_init inverts the
 * constant table for cell_index; the text functions work without it.
 */
#include "chess/square.h"

int8_t cell_index_table[CELL_NB];

// Indexed by 8 * rank + file: e4 is index 28 and cell 88.
const uint8_t cell_of_index_table[SQUARE_NB] = {
    36,  37,  38,  39,  40,  41,  42,  43,  52,  53,  54,  55,  56,  57,  58,  59,
    68,  69,  70,  71,  72,  73,  74,  75,  84,  85,  86,  87,  88,  89,  90,  91,
    100, 101, 102, 103, 104, 105, 106, 107, 116, 117, 118, 119, 120, 121, 122, 123,
    132, 133, 134, 135, 136, 137, 138, 139, 148, 149, 150, 151, 152, 153, 154, 155,
};

void cell_tables_init() {
    for (int cell = 0; cell < CELL_NB; cell++) cell_index_table[cell] = -1;
    for (int index = 0; index < SQUARE_NB; index++) {
        cell_index_table[cell_of_index(index)] = static_cast<int8_t>(index);
    }
}

bool cell_write(int cell, char* buffer, int size) {
    if (size < 3 || !cell_on_board(cell)) return false;
    buffer[0] = char_of_file(cell_file(cell));
    buffer[1] = char_of_rank(cell_rank(cell));
    buffer[2] = '\0';
    return true;
}

int cell_parse(const char* text) {
    // Checked left to right, stopping at the first failure, so a shorter text is not read past its
    // NUL.
    if (!is_file_char(text[0]) || !is_rank_char(text[1]) || text[2] != '\0') return CELL_NONE;
    return cell_at(file_of_char(text[0]), rank_of_char(text[1]));
}

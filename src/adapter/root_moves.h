// The root moves the GUI keeps out of the engine's search ("exclude MOVE",
// "include MOVE", "exclude all", "include all"): a set held in State for the
// game's current position, emptied whenever the game reaches another one. A
// search from that position names the moves left after "searchmoves".
#pragma once

// Empties the set: every legal move is searched again.
void root_moves_reset();
enum RootMovesAnswer {
    RootMovesUnknown, // the GUI extensions are off: the command is unknown
    RootMovesKept,    // the moves left to search are the same (or the command was refused)
    RootMovesChanged, // other moves are left to search, and some are
};

// "exclude *" (exclude true) or "include *" with the text after the command
// word; whole is the GUI's line, for the error answer. With every move
// excluded the moves left are kept as they were, until one is included again.
RootMovesAnswer root_moves_command(const char* text, bool exclude, const char* whole);
// Appends " searchmoves ..." to the engine line being built when moves are
// excluded and some are left; with none left the engine searches them all.
void root_moves_append_searchmoves();

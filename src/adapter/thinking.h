// Thinking output and kibitz: the engine's own line as the GUI sees it (the
// Thinking record, adapter_thinking), placed from each "info" line by the
// GUI's rules, and sent as a thinking line and as a chat line for a chess
// server, as the options and the state ask. The GUI gets each thinking line
// once: one that would read as the line just sent is not sent again.
#pragma once

#include "chess/line.h"
#include "engine/uci.h"

// The engine's own line: the latest "info" of line 1 that brought a pv (of
// any line when the GUI extensions are off). Its score is what the resign
// rule and the kibitz read.
struct Thinking {
    int latest_score; // the own line's latest score, a pv or not: a pv without one takes it
    int score;        // the fields at the moment the latest pv arrived
    int depth;        // 0 before the first pv
    Move pv[LINE_CAPACITY];
};

extern Thinking adapter_thinking;

// A search begins: no line of it is known or shown yet.
void thinking_reset();
// Places one "info" line of the current search (events as uci_dispatch gave
// them) and shows what it brings.
void thinking_take_info(const UciInfo* info, int events);
// Sends the thinking line and the kibitz line due for the engine's latest pv;
// nothing before the first pv of a search.
void adapter_show_thinking();

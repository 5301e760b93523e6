// Thinking output and kibitz: the GUI's view of the engine's latest report
// (depth, score, time, nodes, principal variation), sent as a thinking line
// and as a chat line for a chess server, as the options and the state ask.
#pragma once

// Sends the thinking line and the kibitz line due for the engine's latest pv;
// nothing before the first pv of a search.
void adapter_show_thinking();
// Sends the thinking line of a further line of a multi-line search (the
// Uci record's line_ fields); such lines are shown, never kibitzed.
void adapter_show_line();

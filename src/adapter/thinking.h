// Thinking output and kibitz: the GUI's view of the engine's latest report
// (depth, score, time, nodes, principal variation), sent as a thinking line
// and as a chat line for a chess server, as the options and the state ask.
#pragma once

// Sends the thinking line and the kibitz line due for the engine's latest pv;
// nothing before the first pv of a search.
void adapter_show_thinking();

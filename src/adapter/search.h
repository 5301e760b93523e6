// Search control: decides after every GUI command and every move what the
// engine should be doing (wait, think, ponder, analyse) and makes it do so:
// book moves in place of searches, the "position" and "go" lines, ponder hit
// and miss, stopping, the engine's clock and comp_move with the resign rule.
#pragma once

#include "chess/move.h"

bool adapter_may_think();
bool adapter_may_ponder(Move move);
void adapter_begin_move();
void adapter_send_position(Move extra_move);
void adapter_start_search();
void adapter_reconsider();
// The step after every move of the game (the GUI's or the engine's): the
// excluded root moves are forgotten, and the engine goes on pondering,
// thinking or waiting as the new position asks.
void adapter_after_move(Move move);
void adapter_charge_clock();
void comp_move(Move move);
// Watches the engine's own search, which must answer within its time: its
// movetime, or else its whole clock, and SEARCH_OVERRUN_MS more. Past that it
// is stopped, and an engine that then sends no bestmove within the stop limit
// is a fatal error. Returns the milliseconds until the next look is due, for
// the main loop's wait; -1 when no search is watched (analysis, pondering,
// a pause, no search at all).
int adapter_watch_search();
// An engine line in the XBoard protocol during play (the engine was switched
// to it, say) is a fatal error naming the engine: it will never answer.
void adapter_check_engine_line(const char* line);
// Stops the running search and starts the same one again, for a change the
// engine must see from its root (other root moves, options during analysis),
// as the command layer asks;
// the time already spent on the engine's move comes off its clock.
void adapter_restart_search();
// "pause": the search is stopped and the engine's clock frozen until
// "resume", which takes the same search up again with the time left. Both
// are false when the GUI extensions are off (the commands are unknown then).
bool adapter_pause();
bool adapter_resume();

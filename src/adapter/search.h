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
void adapter_after_move(Move move);
void adapter_charge_clock();
void comp_move(Move move);

// The engines of one EPD run. The engine layer speaks to one engine at a
// time, the one in engine_pipe and uci_session; this module keeps every
// engine's channel and session record of its own, and puts the one the runner
// speaks to into those two, so that every engine gets the engine layer's
// lines, waits, limits and messages. The first engine is the one the program
// started; the others run the same command in the same folder with the
// options the first ended up with. Every engine that was started is ended,
// also when a fatal error or a signal ends the program.
#pragma once

constexpr int EPD_ENGINE_MAX = 256; // engines of one run

// Starts engines until there are count (the program's own is the first),
// one after another, and makes the first the selected one.
void epd_engines_start(int count);
// Makes engine index the one the engine layer speaks to (engine_put,
// engine_poll, the uci_ functions and uci_session).
void epd_engine_select(int index);
// Sleeps until one of the engines marked in watched has input waiting (its
// lines are then read by engine_poll once it is selected), or timeout_ms
// passes, or a caught signal ends the program.
void epd_engines_wait(const bool* watched, int timeout_ms);
// Ends every engine that was started, as the quit routine ends one.
void epd_engines_close();
// Ends every engine but the selected one, which the program's own quit
// routine ends after this: the first step of the runner's quit routine.
void epd_engines_close_others();

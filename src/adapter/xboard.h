// The adapter mode's main loop and its XBoard command interpreter: the whole
// command table in order, the feature handshake, the handling of engine
// events and book learning when the GUI reports a game's result.
#pragma once

// Opens the GUI channel before the engine starts: from then on a fatal error
// is told to the GUI as well, and while the engine's start-up waits the GUI's
// "protover" is answered with "feature done=0", so that the GUI waits. At a
// terminal there is no GUI to tell: only the channel is opened.
void adapter_open_gui();
// Runs the adapter until the program quits (on "quit", at the end of the
// GUI's input, or after a fatal error).
[[noreturn]] void adapter_run();

// Handles the waiting GUI lines, a bounded batch of them; the number handled.
int xboard_step();
// Handles the waiting engine lines, a bounded batch of them; the number handled.
int adapter_poll_engine();
// Learns the finished game into the book; result from White's point of view.
void learn(int result);

// The engine session's start and end: engine_startup starts the engine in
// EngineDir, makes the UCI handshake and forwards the INI file's engine part
// and the command line's engine options;
// engine_close_down stops it for the quit routine and leaves no process behind.
#pragma once

#include <cstdio>

#include "engine/uci.h"

constexpr int ENGINE_QUIT_PAUSE_MS = 100;  // for the engine to answer "quit"
constexpr int ENGINE_QUIT_GRACE_MS = 1000; // before an engine that stays is terminated

// True once the engine process exists, so that the quit routine stops it.
extern bool engine_started;

struct CommandLine;

// Starts the engine and sends it the engine part of the open INI file (after
// "[Engine]"; null when none is read), which it closes, then the command
// line's engine options.
void engine_startup(FILE* ini_file, const CommandLine* command_line);
// Starts the engine process of EngineCommand in EngineDir on engine_pipe (a
// failure is fatal); the program keeps its own directory. engine_startup's
// first step, also used to start further copies of the same engine.
void engine_start_process(const char* command);
// The UCI session's own settings, from the option table, for an engine
// started by the command.
UciSettings engine_uci_settings(const char* command);
// Stops a running engine search ("stop", and with SyncStop its "bestmove").
void main_halt_search();
// The engine part of the quit routine: stop, "quit", drain, close, reap.
void engine_close_down();

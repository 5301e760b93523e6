// The engine's options in the GUI: the option features offered after the
// engine's "uciok" (every option but the ones the adapter drives itself), the
// memory, smp and egt features, and the GUI's "option", "memory", "cores" and
// "egtpath" commands turned into the engine's options. A change that arrives
// while the engine searches is sent once that search has stopped.
#pragma once

// The features of the engine's options, for the feature list before
// "feature done=1"; nothing when the GUI extensions are off.
void engine_options_send_features();
// "option NAME[=VALUE]" with the text after the command word; whole is the
// GUI's line, for the error answers. False when the GUI extensions are off.
bool engine_options_command(const char* text, const char* whole);
// "memory N" (the engine's Hash, in MB) and "cores N" (its Threads), clamped
// to the engine's range. False when the GUI extensions are off or the engine
// has no such option (the caller answers as to an unknown command).
bool engine_options_memory(const char* text);
bool engine_options_cores(const char* text);
// "egtpath TYPE PATH": syzygy tables give the engine's SyzygyPath. False for
// other types, and as the two above.
bool engine_options_egtpath(const char* type, const char* path);

// The user's values for the engine's options, from the INI file's engine part
// and from --engine-option: each is checked against what the engine announced
// before it is sent, and every value that is not sent is named in a warning
// (an unknown name with the engine's nearest one, a value the option cannot
// take, an option that would change the engine's protocol or variant).
#pragma once

// Sends the value when the engine can take it; otherwise warns, with the INI
// file's name and line (from_ini) or as the command line's --engine-option.
void engine_settings_send(const char* name, const char* value, bool from_ini);
// True for the options that change the protocol the engine speaks or the
// game it plays: the adapter speaks UCI and plays chess, so these stay at
// the engine's defaults (name ignoring case).
bool engine_settings_locked(const char* name);
// Readies the settings of a newly started engine: none of the user's sent yet.
void engine_settings_begin();
// After the user's settings: an engine with a move overhead option that the
// user left alone is given room for the GUI's own delays.
void engine_settings_default_overhead();

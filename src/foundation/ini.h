// The INI file: its program part (options of the table) is read here, with the
// command line's settings over it; the open file is handed back for the engine
// start-up, which reads the part after "[Engine]". Lines that set nothing by
// mistake are warned about, naming the file and the line.
#pragma once

#include <cstdio>

struct CommandLine;

constexpr int INI_LINE_SIZE = 256;

// Splits "name = value ; comment" in place; false when the line holds no setting.
bool ini_split_line(char* line, const char** name, const char** value);
// Reads the next line of the INI file into a buffer of INI_LINE_SIZE bytes,
// counting lines; false at its end. A line longer than INI_LINE_SIZE - 1
// characters is a fatal error naming the file and the line: its tail is never
// read as a line.
bool ini_read_line(FILE* file, char* line);
// The number of the line ini_read_line read last, counted from 1.
int ini_line_number();
// ini_split_line, with a warning for a line that holds text but no "=".
bool ini_setting(char* line, const char** name, const char** value);
// A warning on the line last read, "FILE:LINE: " and the message, on standard
// error and in the log (kept until the log is opened).
void ini_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A fatal error's message as the GUI's user reads it, on one line of the
// buffer: without the failing operation's name, and, where the error comes
// from a setting, which one to check and where it was set ("Check
// EngineCommand on line 3 of quendrix.ini ...").
void ini_user_error(const char* message, char* text, int size);
// Reads the INI file (unless the command line gives the engine without one),
// applies the command line's settings over it and opens the log. Returns the
// file, open after its "[Engine]" line, for engine_startup; null when none was read.
FILE* parse_option(const CommandLine* line);

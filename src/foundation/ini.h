// The INI file: its program part (options of the table) is read here, then the
// open file goes to the engine start-up, which reads the part after "[Engine]".
#pragma once

#include <cstdio>

constexpr int INI_LINE_SIZE = 256;

// Splits "name = value ; comment" in place; false when the line holds no setting.
bool ini_split_line(char* line, const char** name, const char** value);
// Reads the next line of the INI file into a buffer of INI_LINE_SIZE bytes;
// false at its end. A line longer than INI_LINE_SIZE - 1 characters is a
// fatal error naming the file and the line: its tail is never read as a line.
bool ini_read_line(FILE* file, char* line);
// The number of the line ini_read_line read last, counted from 1.
int ini_line_number();
void parse_option();

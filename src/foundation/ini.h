// The INI file: its program part (options of the table) is read here, then the
// open file goes to the engine start-up, which reads the part after "[Engine]".
#pragma once

// Splits "name = value ; comment" in place; false when the line holds no setting.
bool ini_split_line(char* line, const char** name, const char** value);
void parse_option();

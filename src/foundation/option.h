// The option table: the program's 25 named settings, held as texts and read
// through typed readers that convert on every read. Names match ignoring case.
// Each option has a kind (text, boolean, whole number, number) and numbers a
// range: the INI file and the command line store only values the option
// takes. The table also remembers where each value was set, for messages.
#pragma once

// Where an option's value came from: its default, the command line, or the
// INI file's line of that number (from 1).
constexpr int OPTION_FROM_DEFAULT = 0;
constexpr int OPTION_FROM_COMMAND_LINE = -1;

void option_defaults();
bool option_store(const char* name, const char* value);
// Whether the table has an option of that name (ignoring case).
bool option_known(const char* name);
// The option's name as the table writes it ("ResignScore" for "resignscore").
const char* option_name(const char* name);
// Whether the known option takes the value; when not, takes gets what it
// does take ("a whole number from 1 to 1000", "true or false").
bool option_accepts(const char* name, const char* value, char* takes, int size);
// Notes where the option's value came from (OPTION_FROM_..., or a line).
void option_set_origin(const char* name, int origin);
int option_origin(const char* name);
const char* option_get(const char* name);
const char* option_text(const char* name);
bool option_flag(const char* name);
int option_integer(const char* name);
double option_real(const char* name);

// The option table: the program's 25 named settings, held as texts and read
// through typed readers that convert on every read. Names match ignoring case.
#pragma once

void option_defaults();
bool option_store(const char* name, const char* value);
// Whether the table has an option of that name (ignoring case).
bool option_known(const char* name);
const char* option_get(const char* name);
const char* option_text(const char* name);
bool option_flag(const char* name);
int option_integer(const char* name);
double option_real(const char* name);

// Entry points of the modules that the program entry calls. Each module's own
// header declares the same function; this file goes once all modules exist.
#pragma once

#include <cstdio>

void cell_tables_init();
void piece_tables_init();
void attack_tables_init();
void key_tables_init();

void book_make(int argc, char* argv[]);
void book_merge(int argc, char* argv[]);
void epd_test(int argc, char* argv[]);
void book_reset();
void book_open(const char* file_name);
[[noreturn]] void adapter_run();

void engine_startup(FILE* ini_file);
void engine_close_down();

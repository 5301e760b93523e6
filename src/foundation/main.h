// The program entry: mode choice by the command line, the start-up order and
// the quit routine through which every orderly and fatal end passes, which
// main_run installs before anything else can end the program.
#pragma once

int main_run(int argc, char* argv[]);
// Ends the program with the exit status: 0 for an orderly end, 1 after a fatal error.
[[noreturn]] void main_quit(int status);

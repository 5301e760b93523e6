// The program entry: mode choice by the command line, the start-up order and
// the quit routine through which every orderly and fatal end passes, which
// main_run installs before anything else can end the program.
#pragma once

int main_run(int argc, char* argv[]);
[[noreturn]] void main_quit(int status);

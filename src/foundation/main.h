// The program entry: mode choice by the command line, the start-up order and
// the quit routine through which every orderly and fatal end passes.
#pragma once

// True once the engine process exists, so that the quit routine stops it.
extern bool engine_started;

int main_run(int argc, char* argv[]);
[[noreturn]] void main_quit();

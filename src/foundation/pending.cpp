// Stand-ins for the modules not built yet: each mode ends with a clear fatal
// error. A module that provides the real function removes its stand-in here.
#include "foundation/pending.h"

#include "foundation/util.h"

void book_make(int, char*[]) { my_fatal_error("book_make(): make-book is not built yet\n"); }
void epd_test(int, char*[]) { my_fatal_error("epd_test(): epd-test is not built yet\n"); }
void adapter_run() { my_fatal_error("adapter_run(): the adapter is not built yet\n"); }

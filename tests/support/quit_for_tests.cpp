// The quit routine for unit tests of the modules below the program entry: a
// fatal error there logs the quit record and ends the test process with status 0,
// as the program's own routine does when no engine has been started.
#include "support/quit_for_tests.h"

#include <cstdlib>

#include "foundation/main.h"
#include "foundation/util.h"

bool engine_started = false;
bool quit_for_tests_fails = false;

void main_quit() {
    my_log_printf("QUENDRIX *** QUIT ***\n");
    if (quit_for_tests_fails) my_fatal_error("main_quit(): failed while quitting\n");
    exit(0);
}

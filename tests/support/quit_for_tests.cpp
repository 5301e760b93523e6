// The quit routine for unit tests of the modules below the program entry,
// installed before any test runs: a fatal error there logs the quit record and
// ends the test process with status 0, whatever the status asked for, so that
// the death tests of the modules check the message alone. The program's own
// exit statuses are checked end to end, on the built program.
#include "support/quit_for_tests.h"

#include <cstdlib>

#include "foundation/util.h"

bool quit_for_tests_fails = false;

static void quit_for_tests(int) {
    my_log_printf("QUENDRIX *** QUIT ***\n");
    if (quit_for_tests_fails) my_fatal_error("quit_for_tests(): failed while quitting\n");
    exit(0);
}

// Installed at load time, so that every test program linking this file has it.
static const bool quit_for_tests_installed = (my_set_quit(quit_for_tests), true);

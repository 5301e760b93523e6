// The quit routine for unit tests of the modules below the program entry,
// installed before any test runs: a fatal error there logs the quit record and
// ends the test process with the status asked for (1 for a fatal error), so
// that a fatal error in a test that does not expect one fails it.
#include "support/quit_for_tests.h"

#include <cstdlib>

#include "foundation/util.h"

bool quit_for_tests_fails = false;

static void quit_for_tests(int status) {
    my_log_printf("QUENDRIX *** QUIT ***\n");
    if (quit_for_tests_fails) my_fatal_error("quit_for_tests(): failed while quitting\n");
    exit(status);
}

// Installed at load time, so that every test program linking this file has it.
static const bool quit_for_tests_installed = (my_set_quit(quit_for_tests), true);

// The stand-in quit routine of the unit tests. Setting quit_for_tests_fails
// makes it raise a fatal error of its own, as a failing engine shut-down would.
#pragma once

extern bool quit_for_tests_fails;

// Stand-ins for the modules not built yet: each mode ends with a clear fatal
// error. A module that provides the real function removes its stand-in here.
#include "foundation/pending.h"

#include "foundation/util.h"


// Marks an entry point of a module that is still being built: calling it ends
// the run. Each module's placeholder file goes away once the module lands.
#pragma once

#include "finish.h"

#define NOT_YET(sig) \
  sig { fail(exit_status::failed, stderr, "not built yet: %s\n", __func__); }

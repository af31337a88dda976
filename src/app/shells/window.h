// The window shell's entry point, as seen by the command line.
#pragma once

#include "app/types.h"

namespace app {

// Opens the studio window and blocks until it closes; returns 0 then, or writes "Error: <reason>" and a
// line feed to standard error and returns 1 when the window shell cannot start.
int open_studio_window(const StartupOptions& options);

} // namespace app

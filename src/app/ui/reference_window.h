// The "Syntax & Controls Reference" window: equation forms, functions and constants, shortcuts.
#pragma once

#include "app/studio.h"

namespace app {

void reference_window(Studio& s);

} // namespace app

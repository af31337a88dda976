// The floating "Equation & Polychora Library" window: the 39 built-in models by dimension, with a filter.
#pragma once

#include "app/studio.h"

namespace app {

void library_window(Studio& s);

} // namespace app

// The side panel's preset card: the built-in models of a dimension and the active one's description.
#pragma once

#include "app/studio.h"

namespace app {

void presets_card(Studio& s, Dimension d);

} // namespace app

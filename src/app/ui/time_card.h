// The "Time t & Parameters" card: t with its reset, and the a, b, c and speed sliders.
#pragma once

#include "app/studio.h"

namespace app {

void time_card(Studio& s);

// An unframed collapsible section (closed at start; ImGui remembers its state).
bool collapsible_section(const char* label);

} // namespace app

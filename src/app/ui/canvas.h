// The central canvas: pointer input to view changes, then the current mode's picture.
#pragma once

#include "app/shell.h"
#include "app/studio.h"

namespace app {

// ImGui reports wheel notches; the canvas factors are per point of scroll, and one notch scrolls
// 50 points in the usual toolkits.
inline constexpr float WHEEL_POINTS_PER_STEP = 50.0f;

void canvas(Studio& s, FrameIO& io);

} // namespace app

// The top bar: logo, name and version, the mode buttons, the File menu, and the right-aligned buttons
// (Equations, Play, Reset, theme, PNG, ?).
#pragma once

#include "app/shell.h"
#include "app/studio.h"

struct ImGuiViewport;

namespace app {

void top_bar(Studio& s, FrameIO& io, const ImGuiViewport* vp);

} // namespace app

// The bottom bar: mode tag, status text, the last screenshot or document message, key hints and FPS.
#pragma once

#include <string>

#include "app/studio.h"

struct ImGuiViewport;

namespace app {

// The bottom bar's status text for the current mode.
std::string status_text(const Studio& s);

void bottom_bar(const Studio& s, const std::string& status, const ImGuiViewport* vp);

} // namespace app

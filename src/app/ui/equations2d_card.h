// The "2D Equations" card: the rows of the plane, insert buttons and the θ / u sliders.
#pragma once

#include <string>

#include "app/studio.h"

namespace app {

void equations2d_card(Studio& s);

// Shared by the equation editors: a row's error line under its field.
void error_line(const char* prefix, const std::string& message);

} // namespace app

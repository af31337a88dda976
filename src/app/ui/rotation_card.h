// The "SO(4) 4D Rotation & Projection" card: the six plane angles, the 4D depth and auto-rotation.
#pragma once

#include "app/studio.h"

namespace app {

void rotation_card(Studio& s);

} // namespace app

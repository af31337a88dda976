// The "3D Equations" card: the layers of the 3D scene and the meshing sliders they need.
#pragma once

#include "app/studio.h"

namespace app {

void equations3d_card(Studio& s);

} // namespace app

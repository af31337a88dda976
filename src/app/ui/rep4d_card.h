// The "4D Representation & Equations" card: the representation selector and the body of each.
#pragma once

#include "app/studio.h"

namespace app {

void rep4d_card(Studio& s);

} // namespace app

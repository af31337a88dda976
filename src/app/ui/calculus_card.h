// The "Calculus & Root Analysis" card: the three calculus switches and the integral read-out.
#pragma once

#include "app/studio.h"

namespace app {

void calculus_card(Studio& s);

} // namespace app

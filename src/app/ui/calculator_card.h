// The "Scientific Calculator" card: live result of one expression, pushes onto a short tape whose last
// value is `ans` everywhere.
#pragma once

#include "app/shell.h"
#include "app/studio.h"

namespace app {

void calculator_card(Studio& s, const FrameIO& io);

} // namespace app

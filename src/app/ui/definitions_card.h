// The "Definitions" card: the user's parameters (k = 2.5) and functions (g(x) = x^2 - 1) that every mode
// reads. Rows like equation rows (field, error line, ×, "+ Add"); a parameter row also gets its slider
// with an editable range and step and a play button.
#pragma once

#include "app/studio.h"

namespace app {

void definitions_card(Studio& s);

} // namespace app

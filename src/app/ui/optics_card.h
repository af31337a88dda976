// The "Optics, Palette & Guides" card: colormap, face opacity and the guide switches.
#pragma once

#include "app/studio.h"

namespace app {

// `cage_option`: offer "Tesseract Cage" (the 4D manifold and complex-surface views).
void optics_card(Studio& s, bool cage_option);

// Colormap indices in the order the optics combo lists them.
inline constexpr int COLORMAP_MENU_ORDER[5] = {0, 1, 2, 4, 3};

} // namespace app

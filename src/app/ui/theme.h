// Visual themes: installs a theme's spacing and colours into the current ImGui style.
#pragma once

#include "app/types.h"

namespace app {

// Installs the style of `theme` into the current ImGui context; idempotent.
void apply_theme(Theme theme);

// "Obsidian Dark", "Blueprint" or "Solar Paper".
const char* theme_name(Theme theme);

} // namespace app

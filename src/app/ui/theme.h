// Visual themes: the role colours of each theme, their installation into the ImGui style, and the
// (text, background) pairs the interface paints, which the contrast test walks.
#pragma once

#include <string>
#include <vector>

#include "app/types.h"

namespace app {

// A theme as the roles of a generic immediate-mode style. Widgets that ImGui has no colour slot
// for (state borders, text over a slider handle, selected items' text) read them from here.
struct ThemeRoles {
    Rgba window_bg, panel_bg, extreme_bg, border;
    Rgba noninteractive_fg;
    Rgba idle_bg, idle_weak, idle_fg;
    Rgba hover_bg, hover_weak, hover_border, hover_fg;
    Rgba active_bg, active_weak, active_border, active_fg;
    Rgba open_bg, open_border;
    Rgba selection_bg, selection_stroke;
    // Check marks and slider handles, and the text drawn over them.
    Rgba accent, on_accent;
    bool dark;
};

const ThemeRoles& theme_roles(Theme theme);

// Installs the style of `theme` into the current ImGui context; idempotent.
void apply_theme(Theme theme);

// "Obsidian Dark", "Blueprint" or "Solar Paper".
const char* theme_name(Theme theme);

// One text colour on one opaque background, as the interface paints it somewhere.
struct TextOnBackground {
    std::string where;
    Rgba text, background;
};

// Every (text, background) pair the interface paints in `theme`: cards, bars, widgets in each state,
// badges of every accent and curve colour, overlays on the canvas.
std::vector<TextOnBackground> text_pairs(Theme theme);

} // namespace app

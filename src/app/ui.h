// Studio interface: shared widgets (cards, badges) and the bodies of the side-panel cards,
// windows and canvas. Everything here lays out Dear ImGui widgets from Studio fields.
#pragma once

#include <functional>
#include <string>

#include "app/color.h"
#include "app/fonts.h"
#include "app/studio.h"

typedef unsigned int ImU32;

namespace app {

inline ImU32 to_imu32(Rgba c) {
    return static_cast<ImU32>(c.r) | (static_cast<ImU32>(c.g) << 8) | (static_cast<ImU32>(c.b) << 16) |
           (static_cast<ImU32>(c.a) << 24);
}

// Side-panel card: framed group with an accent bar and title, then `body`.
void section_card(const Studio& s, const char* title, Rgba accent, const std::function<void()>& body);
// Pill-shaped tag.
void badge(const char* text, Rgba color);
// Keyboard-key tag of the bottom bar.
void key_badge(const Studio& s, const char* key);

// Card bodies and windows.
void presets_card(Studio& s, Dimension d);
void equations2d_card(Studio& s);
void equations3d_card(Studio& s);
void rep4d_card(Studio& s);
void calculus_card(Studio& s);
void time_card(Studio& s);
void rotation_card(Studio& s);
void optics_card(Studio& s, bool cage_option);
void calculator_card(Studio& s, const FrameIO& io);
void library_window(Studio& s);
void reference_window(Studio& s);
void canvas(Studio& s, FrameIO& io);

// The bottom bar's status text for the current mode.
std::string status_text(const Studio& s);
// Calculator number format.
std::string format_number(double value);

} // namespace app

// The interface's DejaVu faces for exports: loaded once, sized as the screen sizes them (by ascent plus
// descent, not by the em), measured the same way by every painter.
#pragma once

#include <cairo.h>

#include <string_view>

#include "draw/painter.h"

namespace exporter {

// The family a file names for `font` when it keeps text as text, with generic fallbacks.
const char* font_family(draw::Font font);

// The em size (cairo's and SVG's font-size) of a font whose ascent + descent is `size` pixels.
double em_size(draw::Font font, float size);

// Unhinted metrics on `cr`, so a label measures the same in every format and at every size.
void use_unhinted_text(cairo_t* cr);

// Selects the face at `size` on `cr`; returns the ascent in the same units.
double select_font(cairo_t* cr, draw::Font font, float size);

// The box of `text` as the screen measures it: lines `size` apart, as wide as the widest line.
draw::Vec2f measure_text(cairo_t* cr, draw::Font font, float size, std::string_view text);

} // namespace exporter

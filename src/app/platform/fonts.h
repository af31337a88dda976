// Embedded DejaVu fonts: building the atlas and picking a font by style and size.
#pragma once

#include <cstdint>

struct ImFont;

namespace app {

enum class FontStyle : uint8_t { Regular, Strong, Mono, MonoStrong };

// Adds the embedded fonts, at every size the interface uses, to the current ImGui context's
// atlas and builds it; Regular at 13 becomes the default font. The glyphs are rasterised at
// size × `scale` (physical pixels per logical one) and io.FontGlobalScale is set to 1 / `scale`,
// so text keeps its logical size and comes out crisp on a scaled display.
void load_fonts(float scale = 1.0f);

// The font of that style baked for the logical `size` (the nearest baked size when `size` is not one of them).
ImFont* font(FontStyle style, float size);

// Glyph ranges baked into every font (pairs of inclusive code point ranges, zero-terminated).
const uint16_t* glyph_ranges();

} // namespace app

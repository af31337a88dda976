// Embedded DejaVu fonts: building the atlas and picking a font by style and size.
#pragma once

#include <cstdint>

struct ImFont;

namespace app {

enum class FontStyle : uint8_t { Regular, Strong, Mono, MonoStrong };

// Adds the embedded fonts, at every size the interface uses, to the current ImGui context's
// atlas and builds it; Regular at 13 becomes the default font.
void load_fonts();

// The font of that style baked at `size` (the nearest baked size when `size` is not one of them).
ImFont* font(FontStyle style, float size);

// Glyph ranges baked into every font (pairs of inclusive code point ranges, zero-terminated).
const uint16_t* glyph_ranges();

} // namespace app

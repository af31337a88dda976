// Font atlas: the four embedded DejaVu faces baked at every size the interface names.
//
// On a scaled display the glyphs are rasterised at size × scale, and io.FontGlobalScale = 1 / scale
// brings them back to the logical size the layout works in; the renderer then draws them at full
// resolution through io.DisplayFramebufferScale. At scale 1 both factors are exactly 1.
//
// The atlas is cleared and filled in a fixed order (style-major, then size), so a font is found by its
// index in the atlas; no pointers are kept outside the context, which lets several ImGui contexts (the
// window and test shells) each hold their own atlas.
#include "app/platform/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <iterator>
#include <span>

#include "app/platform/assets.h"

namespace app {

namespace {

constexpr float SIZES[] = {9.5f, 10.f, 10.5f, 11.f, 11.5f, 12.f, 12.5f, 13.f, 13.5f, 16.5f};
constexpr int SIZE_COUNT = static_cast<int>(std::size(SIZES));
constexpr int STYLE_COUNT = 4;
constexpr float DEFAULT_SIZE = 13.f;

// Blocks that hold every character of the interface texts, the preset tables and the help text; a
// character outside them draws as U+FFFD (ImGui's first fallback choice).
constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x00FF, // Basic Latin, Latin-1 (±, ², ³, ¹, ·, ×, ä, ö, ÷)
    0x0370, 0x03FF, // Greek and Coptic (Γ, Δ, Θ, θ, π, σ, τ, ψ, ϴ)
    0x2000, 0x206F, // General Punctuation (–, —, ′, …)
    0x2070, 0x209F, // Superscripts and Subscripts (⁴, ⁻, ₀-₉, ₖ)
    0x2190, 0x21FF, // Arrows (←, →, ↔)
    0x2200, 0x22FF, // Mathematical Operators (−, √, ∞, ∫, ∈, ≈, ≠, ≤, ≥)
    0xFFFD, 0xFFFD, // replacement character
    0,
};

std::span<const uint8_t> face_data(FontStyle style) {
    switch (style) {
    case FontStyle::Regular:
        return embedded_font_sans();
    case FontStyle::Strong:
        return embedded_font_sans_bold();
    case FontStyle::Mono:
        return embedded_font_mono();
    case FontStyle::MonoStrong:
        return embedded_font_mono_bold();
    }
    return embedded_font_sans();
}

const char* face_name(FontStyle style) {
    static const char* const NAMES[STYLE_COUNT] = {"DejaVu Sans", "DejaVu Sans Bold", "DejaVu Sans Mono",
                                                   "DejaVu Sans Mono Bold"};
    return NAMES[static_cast<int>(style)];
}

int nearest_size_index(float size) {
    int best = 0;
    for (int i = 1; i < SIZE_COUNT; ++i)
        if (std::abs(SIZES[i] - size) < std::abs(SIZES[best] - size)) best = i;
    return best;
}

// ImGui indexes a font's glyphs by code point up to the highest one it holds, so U+FFFD alone makes
// each index 65,534 entries long (16 MB over the 40 fonts) where 8,960 reach every other glyph. Cut
// there, the index still finds every glyph below; a code point past it, U+FFFD included, gets the
// fallback glyph, which is the replacement character itself.
void trim_glyph_index(ImFont& f) {
    int top = 0;
    for (const ImFontGlyph& g : f.Glyphs)
        if (g.Codepoint != f.FallbackChar) top = std::max(top, static_cast<int>(g.Codepoint));
    const int size = top + 1;
    if (f.FallbackGlyph == nullptr || f.FallbackGlyph->Codepoint != f.FallbackChar || f.IndexLookup.Size <= size)
        return;
    auto cut = [size](auto& index) {
        std::remove_reference_t<decltype(index)> kept;
        kept.resize(size);
        std::memcpy(kept.Data, index.Data, static_cast<size_t>(size) * sizeof(*index.Data));
        index.swap(kept);
    };
    cut(f.IndexLookup);
    cut(f.IndexAdvanceX);
}

} // namespace

const uint16_t* glyph_ranges() { return GLYPH_RANGES; }

void load_fonts(float scale) {
    IM_ASSERT(std::isfinite(scale) && scale > 0 && "Need a positive finite interface scale!");
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    atlas->Clear();
    for (int s = 0; s < STYLE_COUNT; ++s) {
        auto style = static_cast<FontStyle>(s);
        std::span<const uint8_t> data = face_data(style);
        for (float size : SIZES) {
            ImFontConfig config;
            // The bytes live in the program image, so the atlas must not free them; AddFont copies them.
            config.FontData = const_cast<uint8_t*>(data.data());
            config.FontDataSize = static_cast<int>(data.size());
            config.FontDataOwnedByAtlas = false;
            config.SizePixels = size * scale;
            config.GlyphRanges = GLYPH_RANGES;
            // Two horizontal samples keep fractional advances smooth at half the atlas area of the default 3.
            config.OversampleH = 2;
            config.OversampleV = 1;
            std::snprintf(config.Name, sizeof config.Name, "%s %.1f", face_name(style), size);
            atlas->AddFont(&config);
        }
    }
    atlas->Build();
    // AddFont made a copy of the face for each font (21 MB for the 40 fonts); only the baked glyphs are
    // used from here on, and the next load starts again from Clear(). The font names stay.
    for (ImFontConfig& config : atlas->ConfigData) {
        if (config.FontDataOwnedByAtlas) IM_FREE(config.FontData);
        config.FontData = nullptr;
        config.FontDataSize = 0;
    }
    for (ImFont* f : atlas->Fonts) trim_glyph_index(*f);
    io.FontGlobalScale = 1.0f / scale;
    io.FontDefault = font(FontStyle::Regular, DEFAULT_SIZE);
}

ImFont* font(FontStyle style, float size) {
    if (!ImGui::GetCurrentContext()) return nullptr;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas->Fonts.Size != STYLE_COUNT * SIZE_COUNT) return nullptr; // load_fonts() has not run
    return atlas->Fonts[static_cast<int>(style) * SIZE_COUNT + nearest_size_index(size)];
}

} // namespace app

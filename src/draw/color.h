// Colours: 8-bit straight (unmultiplied) RGBA, the studio's named palette, per-theme colours.
#pragma once

#include <cmath>
#include <cstdint>

namespace draw {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    constexpr bool operator==(const Rgba&) const = default;
};

constexpr Rgba rgb(uint8_t r, uint8_t g, uint8_t b) { return Rgba{r, g, b, 255}; }
constexpr Rgba rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Rgba{r, g, b, a}; }

// The colour drawn at k of its opacity. The painter blends straight alpha, so scaling all four
// premultiplied components by k is the same as scaling alpha alone.
inline Rgba fade(Rgba c, float k) {
    float a = std::round(c.a * k);
    c.a = static_cast<uint8_t>(a < 0 ? 0 : (a > 255 ? 255 : a));
    return c;
}

// Each byte b replaced by min(255, trunc(b * k + 0.5)), alpha included.
inline Rgba scale_bytes(Rgba c, float k) {
    auto f = [k](uint8_t v) {
        float x = v * k + 0.5f;
        return static_cast<uint8_t>(x >= 255.f ? 255 : static_cast<int>(x));
    };
    return Rgba{f(c.r), f(c.g), f(c.b), f(c.a)};
}

// Fixed studio palette.
inline constexpr Rgba ACCENT_SKY = rgb(56, 189, 248);
inline constexpr Rgba ACCENT_VIOLET = rgb(192, 132, 252);
inline constexpr Rgba ACCENT_GREEN = rgb(52, 211, 153);
inline constexpr Rgba ACCENT_AMBER = rgb(251, 191, 36);
inline constexpr Rgba ACCENT_INDIGO = rgb(129, 140, 248);
inline constexpr Rgba ERROR_ROSE = rgb(251, 113, 133);
inline constexpr Rgba SELECTED_TEXT = rgb(7, 12, 22);

// Per-theme colours, indexed by theme (0 Obsidian Dark, 1 Blueprint, 2 Solar Paper).
inline constexpr Rgba PANEL_FILL[3] = {rgb(12, 16, 26), rgb(10, 23, 43), rgb(242, 246, 252)};
inline constexpr Rgba CARD_FILL[3] = {rgb(18, 24, 38), rgb(15, 33, 59), rgb(255, 255, 255)};
inline constexpr Rgba CARD_STROKE[3] = {rgb(38, 50, 72), rgb(38, 72, 118), rgb(204, 215, 230)};
inline constexpr Rgba KEY_FILL[3] = {rgb(10, 14, 23), rgb(8, 19, 36), rgb(248, 250, 253)};
inline constexpr Rgba TEXT_TITLE[3] = {rgb(232, 240, 250), rgb(232, 240, 250), rgb(18, 27, 42)};
inline constexpr Rgba TEXT_MUTED[3] = {rgb(124, 142, 170), rgb(124, 142, 170), rgb(96, 112, 136)};
inline constexpr Rgba TEXT_STATUS[3] = {rgb(172, 188, 212), rgb(172, 188, 212), rgb(56, 72, 96)};
inline constexpr Rgba KEY_TEXT[3] = {ACCENT_AMBER, ACCENT_AMBER, rgb(180, 83, 9)};
inline constexpr Rgba GRID_LINE[3] = {rgba(56, 189, 248, 36), rgba(125, 211, 252, 52), rgba(30, 64, 120, 38)};
inline constexpr Rgba OVERLAY_FILL[3] = {rgba(11, 16, 27, 226), rgba(9, 22, 42, 230), rgba(252, 253, 255, 236)};

// The eight-colour curve palette, assigned to equations by position (index mod 8).
inline constexpr Rgba CURVE_PALETTE[8] = {
    rgb(56, 189, 248), rgb(232, 121, 249), rgb(52, 211, 153), rgb(251, 191, 36),
    rgb(251, 113, 133), rgb(129, 140, 248), rgb(45, 212, 191), rgb(251, 146, 60),
};

} // namespace draw

// Colours: 8-bit straight (unmultiplied) RGBA, the studio's named palette, per-theme colours.
#pragma once

#include <algorithm>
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

// WCAG relative luminance of the colour's RGB (alpha ignored), 0 for black to 1 for white.
inline double relative_luminance(Rgba c) {
    auto channel = [](uint8_t v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

// WCAG contrast ratio of two opaque colours, from 1 (same) to 21 (black on white).
inline double contrast_ratio(Rgba a, Rgba b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top` painted over the opaque `bottom` with straight alpha.
constexpr Rgba over(Rgba top, Rgba bottom) {
    auto mix = [&](uint8_t t, uint8_t b) {
        return static_cast<uint8_t>((t * top.a + b * (255 - top.a) + 127) / 255);
    };
    return Rgba{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
}

// The same colour moved a fraction k of the way to white.
constexpr Rgba lighten(Rgba c, float k) {
    auto up = [k](uint8_t v) { return static_cast<uint8_t>(v + (255 - v) * k + 0.5f); };
    return Rgba{up(c.r), up(c.g), up(c.b), c.a};
}

// An accent or curve colour used as text (badges of any colour, sky and violet texts). On the dark
// themes it is lifted a quarter of the way to white, so that indigo reads on its own badge tint and
// violet and sky on the grey buttons. Solar Paper's white cards and grey buttons need a darker shade of
// the same hue: the channels scaled by 0.45 (hue and saturation stay) bring every accent and curve
// colour to 4.5:1 there.
constexpr Rgba accent_text(Rgba accent, int theme) {
    if (theme != 2) return lighten(accent, 0.25f);
    auto dim = [](uint8_t v) { return static_cast<uint8_t>((v * 45 + 50) / 100); };
    return Rgba{dim(accent.r), dim(accent.g), dim(accent.b), accent.a};
}

// Per-theme colours, indexed by theme (0 Obsidian Dark, 1 Blueprint, 2 Solar Paper).
inline constexpr Rgba PANEL_FILL[3] = {rgb(12, 16, 26), rgb(10, 23, 43), rgb(242, 246, 252)};
inline constexpr Rgba CARD_FILL[3] = {rgb(18, 24, 38), rgb(15, 33, 59), rgb(255, 255, 255)};
inline constexpr Rgba CARD_STROKE[3] = {rgb(38, 50, 72), rgb(38, 72, 118), rgb(204, 215, 230)};
inline constexpr Rgba KEY_FILL[3] = {rgb(10, 14, 23), rgb(8, 19, 36), rgb(248, 250, 253)};
inline constexpr Rgba TEXT_TITLE[3] = {rgb(232, 240, 250), rgb(232, 240, 250), rgb(18, 27, 42)};
inline constexpr Rgba TEXT_MUTED[3] = {rgb(124, 142, 170), rgb(124, 142, 170), rgb(96, 112, 136)};
inline constexpr Rgba TEXT_STATUS[3] = {rgb(172, 188, 212), rgb(172, 188, 212), rgb(56, 72, 96)};
// Muted text on the canvas (the 3D box's extent labels): Solar Paper's muted grey reads at 4.4:1 on
// the bottom of its canvas gradient, so it takes the status shade there.
inline constexpr Rgba CANVAS_MUTED_TEXT[3] = {TEXT_MUTED[0], TEXT_MUTED[1], TEXT_STATUS[2]};
inline constexpr Rgba KEY_TEXT[3] = {ACCENT_AMBER, ACCENT_AMBER, rgb(180, 83, 9)};
inline constexpr Rgba GRID_LINE[3] = {rgba(56, 189, 248, 36), rgba(125, 211, 252, 52), rgba(30, 64, 120, 38)};
// Accent-coloured texts per theme. Sky and violet are accent_text's (violet as it is reads at 4.0:1 on
// the dark grey buttons); green, amber and the error rose read as they are on the dark themes.
inline constexpr Rgba TEXT_SKY[3] = {accent_text(ACCENT_SKY, 0), accent_text(ACCENT_SKY, 1), accent_text(ACCENT_SKY, 2)};
inline constexpr Rgba TEXT_VIOLET[3] = {accent_text(ACCENT_VIOLET, 0), accent_text(ACCENT_VIOLET, 1),
                                        accent_text(ACCENT_VIOLET, 2)};
inline constexpr Rgba TEXT_GREEN[3] = {ACCENT_GREEN, ACCENT_GREEN, accent_text(ACCENT_GREEN, 2)};
inline constexpr Rgba TEXT_AMBER[3] = {ACCENT_AMBER, ACCENT_AMBER, accent_text(ACCENT_AMBER, 2)};
inline constexpr Rgba TEXT_ERROR[3] = {ERROR_ROSE, ERROR_ROSE, accent_text(ERROR_ROSE, 2)};
inline constexpr Rgba OVERLAY_FILL[3] = {rgba(11, 16, 27, 226), rgba(9, 22, 42, 230), rgba(252, 253, 255, 236)};

// The eight-colour curve palette, assigned to equations by position (index mod 8).
inline constexpr Rgba CURVE_PALETTE[8] = {
    rgb(56, 189, 248), rgb(232, 121, 249), rgb(52, 211, 153), rgb(251, 191, 36),
    rgb(251, 113, 133), rgb(129, 140, 248), rgb(45, 212, 191), rgb(251, 146, 60),
};

} // namespace draw

// The two-light surface model of the software renderer (internal to render3d): the scalar reference,
// Shader::shade, and shade_batch, which lights four corners at a time with SSE2 and must give the
// reference's bytes for every input.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "draw/color.h"
#include "render3d/colormap.h"
#include "render3d/mesh.h"
#include "render3d/shading.h"

namespace render3d {

// Key light and fill light, both normalised: (0.52, 0.38, 0.76) and (-0.62, -0.35, 0.38).
inline constexpr Vec3 KEY_LIGHT{0.5219873350112358, 0.3814522832774416, 0.7629045665548831};
inline constexpr Vec3 FILL_LIGHT{-0.768247490702491, -0.43368809959011584, 0.4708613652692687};

// Palette lookup and the two-light model; both sides of a surface are lit alike.
struct Shader {
    int colormap = 0;
    double vmin = 0, vmax = 0;
    double range = 1e-6; // max(vmax - vmin, 1e-6), worked out once per frame
    Vec3 half{0, 0, 1};  // halfway between the view direction and the key light
    uint8_t alpha = 255;

    void set_range(double lo, double hi) {
        vmin = lo;
        vmax = hi;
        range = std::max(vmax - vmin, 1e-6);
    }

    // Same arithmetic as normalise(v, vmin, vmax), with the range hoisted out of the loop.
    std::array<float, 3> palette(double v) const {
        return Colormap::sample(colormap, static_cast<float>(std::clamp((v - vmin) / range, 0.0, 1.0)));
    }

    // The reference: palette colour x (0.3 + 0.58 |n.K| + 0.18 |n.F|, at most 1.18) + 0.24 (n.H)^18,
    // each channel to a byte, in single precision after the double dot products.
    draw::Rgba shade(Vec3 n, double v) const {
        if (alpha == 0) return draw::rgba(0, 0, 0, 0);
        const std::array<float, 3> base = palette(v);
        float nl0 = static_cast<float>(dot(n, KEY_LIGHT));
        float nl1 = static_cast<float>(dot(n, FILL_LIGHT));
        float nh = static_cast<float>(dot(n, half));
        float diffuse = std::min(0.3f + 0.58f * std::fabs(nl0) + 0.18f * std::fabs(nl1), 1.18f);
        // (n.H)^18 by squaring; an even power keeps the highlight two-sided.
        float nh2 = nh * nh, nh4 = nh2 * nh2, nh8 = nh4 * nh4, nh16 = nh8 * nh8;
        float specular = 0.24f * (nh16 * nh2);
        // unit_to_byte already maps everything below 0 (and NaN) to 0 and everything above 1 to
        // 255, so no separate clamp to [0, 1] is needed.
        return draw::rgba(unit_to_byte(base[0] * diffuse + specular),
                         unit_to_byte(base[1] * diffuse + specular),
                         unit_to_byte(base[2] * diffuse + specular), alpha);
    }
};

// Corners waiting to be lit. The scene lights them in batches so that the two-light model runs
// four corners at a time; every lane does exactly the operations of Shader::shade, in the same
// precision and order, so the colours are the same bytes.
struct ShadeBatch {
    static constexpr size_t CAPACITY = 96; // a multiple of 4, with room for one more triangle
    alignas(16) std::array<double, CAPACITY> nx, ny, nz, v;
    std::array<draw::Rgba*, CAPACITY> out;
    size_t count = 0;

    void add(Vec3 n, double value, draw::Rgba* dest) {
        nx[count] = n.x;
        ny[count] = n.y;
        nz[count] = n.z;
        v[count] = value;
        out[count] = dest;
        ++count;
    }
};

// Writes shader.shade(n, v) of every corner of the batch to its destination and empties the batch.
// Requires shader.alpha != 0 (a transparent surface is not lit at all).
void shade_batch(const Shader& shader, ShadeBatch& b);

} // namespace render3d

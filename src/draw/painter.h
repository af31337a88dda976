// Painter: the small drawing interface every view paints through.
// The studio implements it over Dear ImGui's draw list; tests record calls; exports paint through cairo.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "draw/color.h"

namespace draw {

struct Vec2f {
    float x = 0, y = 0;
};
inline Vec2f operator+(Vec2f a, Vec2f b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2f operator-(Vec2f a, Vec2f b) { return {a.x - b.x, a.y - b.y}; }

// Screen rectangle in logical points, y down.
struct Rect {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;

    float width() const { return max_x - min_x; }
    float height() const { return max_y - min_y; }
    Vec2f center() const { return {(min_x + max_x) * 0.5f, (min_y + max_y) * 0.5f}; }
    bool contains(Vec2f p) const { return p.x >= min_x && p.x <= max_x && p.y >= min_y && p.y <= max_y; }
    Rect intersect(const Rect& o) const;
};

inline Rect Rect::intersect(const Rect& o) const {
    Rect r{min_x > o.min_x ? min_x : o.min_x, min_y > o.min_y ? min_y : o.min_y,
           max_x < o.max_x ? max_x : o.max_x, max_y < o.max_y ? max_y : o.max_y};
    if (r.max_x < r.min_x) r.max_x = r.min_x;
    if (r.max_y < r.min_y) r.max_y = r.min_y;
    return r;
}

// One vertex of a coloured triangle mesh.
struct MeshVertex {
    Vec2f pos;
    Rgba color;
};

enum class Font : uint8_t { Proportional, Monospace };

// Which point of the text's box sits at the given position.
enum class Anchor : uint8_t {
    LeftTop, CenterTop, RightTop,
    LeftCenter, CenterCenter, RightCenter,
    LeftBottom, CenterBottom, RightBottom,
};

class Painter {
public:
    virtual ~Painter() = default;

    virtual void line(Vec2f a, Vec2f b, float width, Rgba color) = 0;
    // Open polyline through the points (no closing segment).
    virtual void polyline(std::span<const Vec2f> points, float width, Rgba color) = 0;
    virtual void circle_filled(Vec2f center, float radius, Rgba color) = 0;
    virtual void circle(Vec2f center, float radius, float width, Rgba color) = 0;
    virtual void rect_filled(Rect r, float rounding, Rgba color) = 0;
    virtual void rect(Rect r, float rounding, float width, Rgba color) = 0;
    // Triangle list with per-vertex colours; indices refer to `vertices` (32-bit, any count).
    virtual void mesh(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices) = 0;
    virtual void text(Vec2f pos, Anchor anchor, Font font, float size, Rgba color, std::string_view text) = 0;
    virtual Vec2f measure_text(Font font, float size, std::string_view text) = 0;

    // Clipping: push intersects with the current clip rectangle.
    virtual void push_clip(Rect r) = 0;
    virtual void pop_clip() = 0;
    virtual Rect clip() const = 0;

    // Between begin_surface and end_surface, mesh() draws the shaded surface of a 3D scene rather than
    // flat 2D content. A painter may treat such a surface as one picture (a file export embeds it as an
    // image at its pixel density); the screen and the tests draw it like any other mesh.
    virtual void begin_surface() {}
    virtual void end_surface() {}
};

// Keeps a clip rectangle pushed for the lifetime of the scope.
class ClipScope {
public:
    ClipScope(Painter& p, Rect r) : painter_(p) { painter_.push_clip(r); }
    ~ClipScope() { painter_.pop_clip(); }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    Painter& painter_;
};

} // namespace draw

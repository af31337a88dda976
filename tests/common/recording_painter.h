// A Painter that records what it is asked to draw, for tests that check geometry.
#pragma once

#include <string>
#include <vector>

#include "draw/painter.h"

namespace testing_support {

using draw::Anchor;
using draw::Font;
using draw::MeshVertex;
using draw::Rect;
using draw::Rgba;
using draw::Vec2f;

// The Rec* records keep each call's arguments as they were passed. Polylines, meshes and text copy
// their spans and string views into owned vectors and strings, so a record stays readable after
// the caller's buffers are gone.
struct RecLine { Vec2f a, b; float width; Rgba color; };
struct RecPolyline { std::vector<Vec2f> points; float width; Rgba color; };
struct RecCircle { Vec2f center; float radius; float width; Rgba color; bool filled; };
struct RecRect { Rect r; float rounding; float width; Rgba color; bool filled; };
struct RecMesh { std::vector<MeshVertex> vertices; std::vector<uint32_t> indices; };
struct RecText { Vec2f pos; Anchor anchor; Font font; float size; Rgba color; std::string text; };

// Kind of each recorded call, in call order.
enum class Call { Line, Polyline, Circle, Rect, Mesh, Text };

// Each drawing override appends its arguments to the vector for its kind and appends the kind to
// `order`. Both overloads of circle and of rect share one vector, told apart by `filled`, and the
// filled ones record width 0.
class RecordingPainter : public draw::Painter {
public:
    // The clip stack starts with one rectangle, 1e6 by 1e6 by default, so clip() and push_clip
    // always have a back element to read.
    explicit RecordingPainter(Rect clip = {0, 0, 1e6f, 1e6f}) { clips.push_back(clip); }

    void line(Vec2f a, Vec2f b, float width, Rgba color) override {
        lines.push_back({a, b, width, color});
        order.push_back(Call::Line);
    }
    void polyline(std::span<const Vec2f> points, float width, Rgba color) override {
        polylines.push_back({std::vector<Vec2f>(points.begin(), points.end()), width, color});
        order.push_back(Call::Polyline);
    }
    void circle_filled(Vec2f c, float r, Rgba color) override {
        circles.push_back({c, r, 0, color, true});
        order.push_back(Call::Circle);
    }
    void circle(Vec2f c, float r, float width, Rgba color) override {
        circles.push_back({c, r, width, color, false});
        order.push_back(Call::Circle);
    }
    void rect_filled(Rect r, float rounding, Rgba color) override {
        rects.push_back({r, rounding, 0, color, true});
        order.push_back(Call::Rect);
    }
    void rect(Rect r, float rounding, float width, Rgba color) override {
        rects.push_back({r, rounding, width, color, false});
        order.push_back(Call::Rect);
    }
    void mesh(std::span<const MeshVertex> v, std::span<const uint32_t> i) override {
        meshes.push_back({std::vector<MeshVertex>(v.begin(), v.end()), std::vector<uint32_t>(i.begin(), i.end())});
        order.push_back(Call::Mesh);
    }
    void text(Vec2f pos, Anchor anchor, Font font, float size, Rgba color, std::string_view s) override {
        texts.push_back({pos, anchor, font, size, color, std::string(s)});
        order.push_back(Call::Text);
    }
    // Deterministic stand-in metrics: 0.6 em per byte, one em high.
    Vec2f measure_text(Font, float size, std::string_view s) override {
        // Example: size 10 and the text "abc" measure 0.6 * 10 * 3 = 18 wide by 10 high, whatever
        // the font.
        return {0.6f * size * static_cast<float>(s.size()), size};
    }
    // Each pushed clip is intersected with the current one, so nested clips can only shrink the
    // drawable area.
    void push_clip(Rect r) override { clips.push_back(r.intersect(clips.back())); }
    void pop_clip() override {
        // The base rectangle is never popped, so clips.back() stays valid even after more pops
        // than pushes.
        if (clips.size() > 1) clips.pop_back();
    }
    Rect clip() const override { return clips.back(); }

    // To find the record for order[k], count the earlier entries of the same kind in `order`; that
    // count is the index in the matching vector.
    std::vector<RecLine> lines;
    std::vector<RecPolyline> polylines;
    std::vector<RecCircle> circles;
    std::vector<RecRect> rects;
    std::vector<RecMesh> meshes;
    std::vector<RecText> texts;
    std::vector<Call> order;
    std::vector<Rect> clips;
};

} // namespace testing_support

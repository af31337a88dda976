// Painter over a Dear ImGui draw list: how every view's shapes, meshes and text reach the screen.
#pragma once

#include <vector>

#include "app/types.h"

struct ImDrawList;
struct ImVec2;

namespace app {

class ImGuiPainter : public Painter {
public:
    // Paints into `draw_list`, which must stay valid (and its frame open) while this painter is used.
    explicit ImGuiPainter(ImDrawList* draw_list);
    ~ImGuiPainter() override;
    ImGuiPainter(const ImGuiPainter&) = delete;
    ImGuiPainter& operator=(const ImGuiPainter&) = delete;

    void line(Vec2f a, Vec2f b, float width, Rgba color) override;
    void polyline(std::span<const Vec2f> points, float width, Rgba color) override;
    void circle_filled(Vec2f center, float radius, Rgba color) override;
    void circle(Vec2f center, float radius, float width, Rgba color) override;
    void rect_filled(Rect r, float rounding, Rgba color) override;
    void rect(Rect r, float rounding, float width, Rgba color) override;
    void mesh(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices) override;
    void text(Vec2f pos, Anchor anchor, Font font, float size, Rgba color, std::string_view text) override;
    Vec2f measure_text(Font font, float size, std::string_view text) override;

    void push_clip(Rect r) override;
    void pop_clip() override;
    Rect clip() const override;

    ImDrawList* draw_list() const { return draw_list_; }

private:
    void mesh_chunked(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices);

    ImDrawList* draw_list_;
    // Scratch kept across calls so repeated drawing does not allocate.
    std::vector<ImVec2> points_;
    std::vector<uint32_t> remap_;     // source vertex → chunk-local index, NO_INDEX when not in the chunk
    std::vector<uint32_t> chunk_vtx_; // source vertices of the current chunk, in local order
};

} // namespace app

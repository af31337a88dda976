// ImGuiPainter: Painter calls mapped onto ImDrawList primitives.
//
// Index limits: ImGui 1.86 uses 16-bit indices. The OpenGL3 backend lets a draw list pass 64k vertices by
// starting a new vertex offset, but only between PrimReserve calls, so every reserve here stays under
// 64k vertices: meshes are cut into chunks of whole triangles, and long polylines into overlapping runs.
#include "app/platform/imgui_painter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "app/platform/fonts.h"

namespace app {

namespace {

// Largest vertex count of one PrimReserve (indices 0..65534 after a fresh vertex offset).
constexpr uint32_t MAX_CHUNK_VERTICES = 65535;
// ImGui strokes a polyline with up to 4 vertices per point (thick anti-aliased), so runs of this many
// points stay well inside one reserve.
constexpr size_t MAX_POLYLINE_RUN = 8192;
constexpr uint32_t NO_INDEX = 0xFFFFFFFFu;

ImU32 pack(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 im(Vec2f p) { return {p.x, p.y}; }

ImFont* pick_font(Font f, float size) {
    ImFont* result = app::font(f == Font::Monospace ? FontStyle::Mono : FontStyle::Regular, size);
    return result ? result : ImGui::GetFont();
}

Vec2f anchor_offset(Anchor anchor, Vec2f size) {
    int col = static_cast<int>(anchor) % 3; // 0 left, 1 centre, 2 right
    int row = static_cast<int>(anchor) / 3; // 0 top, 1 centre, 2 bottom
    return {-size.x * 0.5f * static_cast<float>(col), -size.y * 0.5f * static_cast<float>(row)};
}

} // namespace

// ImGui feathers anti-aliased edges over one logical point, which a scaled display would show as a blur
// of several pixels; one pixel keeps curves and wireframes as sharp as at scale 1 (where nothing changes).
ImGuiPainter::ImGuiPainter(ImDrawList* draw_list) : draw_list_(draw_list) {
    const float pixels_per_point = ImGui::GetIO().DisplayFramebufferScale.x;
    if (pixels_per_point > 0) draw_list_->_FringeScale = 1.0f / pixels_per_point;
}
ImGuiPainter::~ImGuiPainter() = default;

void ImGuiPainter::line(Vec2f a, Vec2f b, float width, Rgba color) {
    draw_list_->AddLine(im(a), im(b), pack(color), width);
}

void ImGuiPainter::polyline(std::span<const Vec2f> points, float width, Rgba color) {
    if (points.size() < 2 || color.a == 0) return;
    const ImU32 col = pack(color);
    // Consecutive runs share their end point so the stroke stays continuous.
    for (size_t start = 0; start + 1 < points.size(); start += MAX_POLYLINE_RUN - 1) {
        size_t count = std::min(MAX_POLYLINE_RUN, points.size() - start);
        points_.clear();
        for (size_t i = 0; i < count; ++i) points_.push_back(im(points[start + i]));
        draw_list_->AddPolyline(points_.data(), static_cast<int>(count), col, ImDrawFlags_None, width);
    }
}

void ImGuiPainter::circle_filled(Vec2f center, float radius, Rgba color) {
    draw_list_->AddCircleFilled(im(center), radius, pack(color));
}

void ImGuiPainter::circle(Vec2f center, float radius, float width, Rgba color) {
    draw_list_->AddCircle(im(center), radius, pack(color), 0, width);
}

void ImGuiPainter::rect_filled(Rect r, float rounding, Rgba color) {
    draw_list_->AddRectFilled({r.min_x, r.min_y}, {r.max_x, r.max_y}, pack(color), rounding);
}

void ImGuiPainter::rect(Rect r, float rounding, float width, Rgba color) {
    draw_list_->AddRect({r.min_x, r.min_y}, {r.max_x, r.max_y}, pack(color), rounding, ImDrawFlags_None,
                        width);
}

void ImGuiPainter::mesh(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices) {
    const size_t index_count = indices.size() - indices.size() % 3;
    if (vertices.empty() || index_count == 0) return;
    if (vertices.size() > MAX_CHUNK_VERTICES) {
        mesh_chunked(vertices, indices.first(index_count));
        return;
    }
    // Fast path: the whole vertex array fits one reserve, indices shift by the reserve's base.
    const ImVec2 uv = draw_list_->_Data->TexUvWhitePixel;
    const uint32_t n = static_cast<uint32_t>(vertices.size());
    size_t valid = 0;
    for (size_t i = 0; i < index_count; i += 3)
        if (indices[i] < n && indices[i + 1] < n && indices[i + 2] < n) valid += 3;
    if (valid == 0) return;
    draw_list_->PrimReserve(static_cast<int>(valid), static_cast<int>(n));
    const uint32_t base = draw_list_->_VtxCurrentIdx;
    for (const MeshVertex& v : vertices) draw_list_->PrimWriteVtx(im(v.pos), uv, pack(v.color));
    for (size_t i = 0; i < index_count; i += 3) {
        if (indices[i] >= n || indices[i + 1] >= n || indices[i + 2] >= n) continue;
        for (int k = 0; k < 3; ++k) draw_list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + indices[i + k]));
    }
}

// Meshes with more vertices than one reserve holds: whole triangles are gathered into chunks of at most
// MAX_CHUNK_VERTICES distinct vertices, each chunk's vertices renumbered from 0 in first-use order.
void ImGuiPainter::mesh_chunked(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices) {
    const ImVec2 uv = draw_list_->_Data->TexUvWhitePixel;
    const uint32_t n = static_cast<uint32_t>(vertices.size());
    remap_.assign(vertices.size(), NO_INDEX);
    size_t tri = 0;
    const size_t index_count = indices.size();
    while (tri < index_count) {
        // Pass 1: extend the chunk while the next triangle's new vertices still fit.
        chunk_vtx_.clear();
        size_t end = tri;
        size_t chunk_indices = 0;
        for (; end < index_count; end += 3) {
            const uint32_t* t = &indices[end];
            if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
            uint32_t fresh = 0;
            for (int k = 0; k < 3; ++k)
                if (remap_[t[k]] == NO_INDEX && (k == 0 || t[k] != t[0]) && (k < 2 || t[2] != t[1])) ++fresh;
            if (chunk_vtx_.size() + fresh > MAX_CHUNK_VERTICES) break;
            for (int k = 0; k < 3; ++k)
                if (remap_[t[k]] == NO_INDEX) {
                    remap_[t[k]] = static_cast<uint32_t>(chunk_vtx_.size());
                    chunk_vtx_.push_back(t[k]);
                }
            chunk_indices += 3;
        }
        // Pass 2: write the chunk, then forget its numbering for the next one.
        if (chunk_indices > 0) {
            draw_list_->PrimReserve(static_cast<int>(chunk_indices), static_cast<int>(chunk_vtx_.size()));
            const uint32_t base = draw_list_->_VtxCurrentIdx;
            for (uint32_t src : chunk_vtx_)
                draw_list_->PrimWriteVtx(im(vertices[src].pos), uv, pack(vertices[src].color));
            for (size_t i = tri; i < end; i += 3) {
                const uint32_t* t = &indices[i];
                if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
                for (int k = 0; k < 3; ++k)
                    draw_list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + remap_[t[k]]));
            }
        }
        for (uint32_t src : chunk_vtx_) remap_[src] = NO_INDEX;
        tri = end;
    }
}

void ImGuiPainter::text(Vec2f pos, Anchor anchor, Font font, float size, Rgba color, std::string_view text) {
    if (text.empty() || color.a == 0) return;
    ImFont* f = pick_font(font, size);
    const char* begin = text.data();
    const char* end = begin + text.size();
    Vec2f offset{0, 0};
    if (anchor != Anchor::LeftTop) {
        ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end);
        offset = anchor_offset(anchor, {extent.x, extent.y});
    }
    draw_list_->AddText(f, size, im(pos + offset), pack(color), begin, end);
}

Vec2f ImGuiPainter::measure_text(Font font, float size, std::string_view text) {
    ImVec2 extent =
        pick_font(font, size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return {extent.x, extent.y};
}

void ImGuiPainter::push_clip(Rect r) {
    draw_list_->PushClipRect({r.min_x, r.min_y}, {r.max_x, r.max_y}, true);
}

void ImGuiPainter::pop_clip() { draw_list_->PopClipRect(); }

Rect ImGuiPainter::clip() const {
    ImVec2 lo = draw_list_->GetClipRectMin(), hi = draw_list_->GetClipRectMax();
    return {lo.x, lo.y, hi.x, hi.y};
}

} // namespace app

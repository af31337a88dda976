// The canvas picture of the current mode (see view.h).
//
// [SECTION] Caption card
// [SECTION] Views
#include "app/view.h"

#include <algorithm>

#include <fmt/format.h>

#include "plot2d/plot.h"
#include "polytope4d/manifold.h"
#include "polytope4d/polytope.h"
#include "polytope4d/rotation.h"
#include "render3d/colormap.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Caption card
//-----------------------------------------------------------------------------

std::string caption_formula(std::string_view formula) {
    // LIMIT is the most code points kept whole; KEEP leaves room for the ellipsis, so a cut line
    // is 61 code points plus "…", 62 in all.
    constexpr size_t LIMIT = 64, KEEP = 61;
    // Counted in code points: a byte of the form 10xxxxxx continues the previous one.
    size_t points = 0, keep_bytes = formula.size();
    for (size_t i = 0; i < formula.size(); ++i) {
        if ((static_cast<unsigned char>(formula[i]) & 0xC0) == 0x80) continue;
        // Records the byte offset of the 62nd code point's lead byte, so the cut ends on a code
        // point boundary and never splits a multi-byte sequence; with 61 points or fewer it keeps
        // the whole size and is never used.
        if (points == KEEP) keep_bytes = i;
        ++points;
    }
    // Exactly 64 code points stay whole; 65 are cut to 61 and the ellipsis.
    if (points <= LIMIT) return std::string(formula);
    std::string cut(formula.substr(0, keep_bytes));
    cut += "…";
    return cut;
}

void paint_caption(Painter& painter, Rect canvas, int theme, std::string_view title, std::string_view formula) {
    // Without a title no card is drawn at all, even when a formula is given.
    if (title.empty()) return;
    // The colour tables are indexed by theme, so an out-of-range theme is clamped to 0..2 rather
    // than read past them.
    const int th = std::clamp(theme, 0, 2);
    const std::string line = caption_formula(formula);
    const Vec2f title_size = painter.measure_text(Font::Proportional, 13.0f, title);
    const Vec2f formula_size = painter.measure_text(Font::Proportional, 11.0f, line);

    const float left = canvas.min_x + 12.0f, top = canvas.min_y + 12.0f;
    // The card is as wide as the wider of the two lines plus 22 units (14 before the text, 8
    // after) and as tall as both lines plus 16.
    const Rect box{left, top, left + std::max(title_size.x, formula_size.x) + 22.0f,
                   top + title_size.y + formula_size.y + 16.0f};
    painter.rect_filled(box, 8.0f, OVERLAY_FILL[th]);
    painter.rect(box, 8.0f, 1.0f, CARD_STROKE[th]);
    // The accent bar sits 6 to 9 units in from the card's left edge and is inset 7 units from its
    // top and bottom, so it follows the card's height.
    painter.rect_filled(Rect{left + 6.0f, top + 7.0f, left + 9.0f, box.max_y - 7.0f}, 2.0f, ACCENT_SKY);
    painter.text({left + 14.0f, top + 6.0f}, Anchor::LeftTop, Font::Proportional, 13.0f, TEXT_TITLE[th], title);
    // The formula starts 24 units below the card's top, under the 13-point title.
    painter.text({left + 14.0f, top + 24.0f}, Anchor::LeftTop, Font::Proportional, 11.0f, TEXT_SKY[th], line);
}

//-----------------------------------------------------------------------------
// [SECTION] Views
//-----------------------------------------------------------------------------

std::array<Rgba, 4> axis_label_colors(int theme) {
    const int th = std::clamp(theme, 0, 2);
    // The order is X, Y, Z, W.
    return {TEXT_ERROR[th], TEXT_GREEN[th], TEXT_SKY[th], TEXT_VIOLET[th]};
}

render3d::RenderOptions render_options(const Model& m) {
    render3d::RenderOptions o;
    o.opacity = m.face_opacity;
    o.colormap = m.colormap;
    // The theme index is narrowed to one byte for the renderer.
    o.theme = static_cast<uint8_t>(index_of(m.theme));
    o.wireframe = m.wireframe;
    o.axes = m.show_axes;
    o.box = m.show_box;
    o.grid = m.show_grid;
    // The cage is off for every mode here; view_4d turns it on for manifolds.
    o.tesseract_cage = false;
    o.gizmo = true;
    o.axis_labels = axis_label_colors(index_of(m.theme));
    return o;
}

namespace {

// Rows keep raw pointers into scratch.member_params, so a first pass counts the list members and
// sizes that buffer once; resizing it after the pointers were taken would leave them dangling.
void view_2d(const Model& m, const Views& v, const Caches& c, PaintScratch& scratch, Painter& painter, Rect rect,
             std::optional<Vec2f> hover, float density, std::optional<double> screen_pixel_ratio) {
    // Kept in the scratch so listing the rows does not allocate once the list has been seen.
    std::vector<plot2d::Row>& rows = scratch.rows;
    rows.clear();
    // A row reading a list is drawn once per member, each with the member's parameter values.
    const auto params_read = [](const expr::EquationForm& form) {
        // The union of the parameter bits read by the form's three expressions.
        return form.exprs[0].params_used | form.exprs[1].params_used | form.exprs[2].params_used;
    };
    size_t members = 0;
    for (size_t i = 0; i < m.eqs2d.size(); ++i)
        if (const expr::EquationForm* form = shown_form(m.eqs2d[i], c.forms2d[i]))
            members += c.definitions.members(params_read(*form));
    // Each member gets a slot of MAX_PARAMS doubles: a form reading a 3-member list takes slots at
    // offsets 0, MAX_PARAMS and 2·MAX_PARAMS, one row each.
    scratch.member_params.resize(members * expr::MAX_PARAMS);
    double* next_params = scratch.member_params.data();
    for (size_t i = 0; i < m.eqs2d.size(); ++i) {
        const expr::EquationForm* form = shown_form(m.eqs2d[i], c.forms2d[i]);
        if (form == nullptr) continue;
        const uint64_t read = params_read(*form);
        // A form reading no list gives one row with no member parameters.
        if (!c.definitions.reads_list(read)) {
            rows.push_back({form, m.eqs2d[i].color, m.eqs2d[i].range});
            rows.back().point = m.eqs2d[i].point;
            continue;
        }
        for (size_t k = 0, n = c.definitions.members(read); k < n; ++k, next_params += expr::MAX_PARAMS) {
            c.definitions.member_values(read, k, next_params);
            rows.push_back({form, m.eqs2d[i].color, m.eqs2d[i].range});
            rows.back().params = next_params;
            rows.back().point = m.eqs2d[i].point;
        }
    }
    const plot2d::CalcSettings calc{m.integral_a,         m.integral_b,         m.theta_max,    m.u_max_2d,
                                    m.show_roots_extrema, m.show_intersections, m.show_integral};
    // The plain path has no faithful settings and no frame deadline.
    if (!m.faithful_2d) {
        plot2d::paint_plane(painter, rect, v.view2d, index_of(m.theme), rows, base_vars(m, c), calc, hover, density);
        return;
    }
    plot2d::Faithful faithful;
    faithful.pixels_per_point = density;
    // On screen the faithful picture is cached in the scratch and refined within a frame budget at
    // the display's ratio; exports get no cache and compute it whole at the look's density.
    if (screen_pixel_ratio) {
        faithful.cache = &scratch.faithful;
        faithful.deadline = std::chrono::steady_clock::now() + plot2d::FAITHFUL_FRAME_BUDGET;
        faithful.pixels_per_point = *screen_pixel_ratio;
    }
    plot2d::paint_plane(painter, rect, v.view2d, index_of(m.theme), rows, base_vars(m, c), calc, hover, density, &faithful);
}

void view_3d(const Model& m, const Views& v, const Caches& c, Painter& painter, Rect rect) {
    const auto range =
        render3d::paint_scene(painter, rect, v.camera3d, c.mesh3d, nullptr, m.extent3d, render_options(m));
    // The legend is drawn only when the scene reports a value range.
    if (range)
        render3d::draw_legend(painter, rect, index_of(m.theme), m.colormap, "Height z", range->first, range->second);
}

void view_4d(const Model& m, const Views& v, const Caches& c, PaintScratch& scratch, Painter& painter, Rect rect) {
    const bool slice = m.rep4d == Rep4D::Slice;
    // Complex shares the manifold path below.
    const bool manifold = m.rep4d == Rep4D::Manifold || m.rep4d == Rep4D::Complex;

    render3d::RenderOptions options = render_options(m);
    // The bounding box is only for slices and the cage only for manifolds.
    options.box = slice && m.show_box;
    options.tesseract_cage = manifold && m.tesseract_cage;

    if (slice) {
        const auto range = render3d::paint_scene(painter, rect, v.camera4d, c.slice_mesh, nullptr, m.extent4d, options);
        if (range) {
            char title[48];
            // format_to_n truncates to the 48-byte buffer and reports where it stopped; w_slice
            // 0.5 gives "Slice z  (w = +0.50)".
            const auto end = fmt::format_to_n(title, sizeof title, "Slice z  (w = {:+.2f})", m.w_slice).out;
            render3d::draw_legend(painter, rect, index_of(m.theme), m.colormap,
                                  std::string_view(title, static_cast<size_t>(end - title)), range->first,
                                  range->second);
        }
        return;
    }
    // The cached 4D object turned and projected by this frame's rotation (the rotation never dirties the
    // geometry), filled in place so its buffers are reused from frame to frame.
    render3d::Mesh3D& frame_mesh = scratch.frame_mesh;
    // Both calls refill frame_mesh with the cached geometry turned by this frame's rotation.
    if (manifold)
        poly4d::manifold_mesh_into(frame_mesh, c.manifold_grid, v.rotation4d);
    else
        poly4d::polytope_mesh_into(frame_mesh, c.polytope_geometry, v.rotation4d, m.crystal_faces, m.vertex_spheres);
    const render3d::Guides4D guides = poly4d::guides_4d(v.rotation4d, m.extent4d);
    const auto range = render3d::paint_scene(painter, rect, v.camera4d, frame_mesh, &guides, m.extent4d, options);
    if (range)
        render3d::draw_legend(painter, rect, index_of(m.theme), m.colormap, "4D Depth (w)", range->first,
                              range->second);
}

} // namespace

void paint_canvas(const Model& m, const Views& v, const Caches& c, PaintScratch& scratch, Painter& painter, Rect rect,
                  std::optional<Vec2f> hover, const CanvasLook& look, std::optional<double> screen_pixel_ratio) {
    // The clip scope bounds every drawing call below to `rect` until it ends with the function.
    ClipScope clip(painter, rect);
    if (look.background) plot2d::paint_background(painter, rect, index_of(m.theme));
    switch (m.dimension) {
    case Dimension::Plane2D: view_2d(m, v, c, scratch, painter, rect, hover, look.density, screen_pixel_ratio); break;
    case Dimension::Space3D: view_3d(m, v, c, painter, rect); break;
    case Dimension::Hyper4D: view_4d(m, v, c, scratch, painter, rect); break;
    }
    // The caption is painted last so it lies over the plot or scene.
    if (look.caption) paint_caption(painter, rect, index_of(m.theme), m.model_title, m.model_formula);
}

} // namespace app

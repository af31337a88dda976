// The bottom bar.
#include "app/ui/bottom_bar.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/ui/layout.h"
#include "app/ui/widgets.h"
#include "polytope4d/polytope.h"

namespace app {

// Builds the text from the mode. 2D counts the rows that have a shown form, 3D reports the cached
// mesh sizes, and 4D is decided after the switch from the representation.
std::string status_text(const Studio& s) {
    switch (s.model.dimension) {
    case Dimension::Plane2D: {
        size_t active = 0;
        // Adds 1 for each row whose shown_form is non-null. This assumes caches.forms2d is indexed
        // like eqs2d and is at least as long.
        for (size_t i = 0; i < s.model.eqs2d.size(); ++i) active += shown_form(s.model.eqs2d[i], s.caches.forms2d[i]) != nullptr;
        return fmt::format("{} active equation(s)   ·   scale {:.0f} px/unit   ·   t = {:.2f}", active,
                           s.views.view2d.scale, s.model.t);
    }
    case Dimension::Space3D:
        return fmt::format("{} tris · {} segments   ·   bounds ±{:.1f}   ·   t = {:.2f}", s.caches.mesh3d.triangles.size(),
                           s.caches.mesh3d.segments.size(), s.model.extent3d, s.model.t);
    // Hyper4D leaves the switch so that the representation checks below pick its text.
    case Dimension::Hyper4D:
        break;
    }
    // Manifold and Complex share one text: an n×n grid and the three W-plane rotation angles.
    if (s.model.rep4d == Rep4D::Manifold || s.model.rep4d == Rep4D::Complex) {
        const int n = s.caches.manifold_grid.n;
        const poly4d::Rotation4D& r = s.views.rotation4d;
        return fmt::format("{}×{} manifold   ·   XW {:+.2f} · YW {:+.2f} · ZW {:+.2f}   ·   Shift+Drag: 4D Rotate", n,
                           n, r.xw, r.yw, r.zw);
    }
    if (s.model.rep4d == Rep4D::Slice)
        return fmt::format("w = {:+.2f}   ·   {} tris   ·   t = {:.2f}", s.model.w_slice, s.caches.slice_mesh.triangles.size(), s.model.t);
    // An index past the table falls back to its last entry, so a bad index never reads out of
    // bounds.
    const poly4d::PolytopeInfo& info = poly4d::POLYTOPES[std::min<int>(s.model.polytope, doc::POLYTOPE_COUNT - 1)];
    return fmt::format("{}   ·   {} faces · {} edges · {} vertices   ·   Shift+Drag: 4D Rotate", info.name, info.faces,
                       info.edges, info.vertices);
}

// Pins the bar to the bottom of the viewport at full width and BOTTOM_BAR_HEIGHT tall. It then
// lays out its items by hand along one row.
void bottom_bar(const Studio& s, const std::string& status, const ImGuiViewport* vp) {
    const int th = index_of(s.model.theme);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + vp->Size.y - BOTTOM_BAR_HEIGHT));
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x, BOTTOM_BAR_HEIGHT));
    PanelStyle style(s, ImVec2(12.0f, 3.0f));
    ImGui::Begin(BOTTOM_BAR_WINDOW, nullptr, BAR_WINDOW);
    // The panel style is popped right after Begin, so only the window picks up the padding and
    // later widgets don't inherit it.
    style.pop();

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The row height is the bar height minus 6, twice the 3-point vertical padding. cy is the
    // row's vertical centre, and every item is centred on it.
    const float row_h = BOTTOM_BAR_HEIGHT - 6.0f;
    const float cy = origin.y + row_h * 0.5f;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    constexpr float SEPARATOR = 6.0f;
    float x = origin.x;
    // Moves x past the item just drawn, so each item starts where the last one ended plus the gap.
    auto advance = [&](float gap) { x = ImGui::GetItemRectMax().x + gap; };

    static constexpr const char* TAGS[3] = {"2D", "3D", "4D"};
    const char* tag = TAGS[index_of(s.model.dimension)];
    place_centered(x, cy, badge_size(tag).y);
    badge(s, tag, ACCENT_SKY);
    advance(spacing);

    place_centered(x, cy, measure(FontStyle::Mono, 11.0f, "0").y);
    text_item(FontStyle::Mono, 11.0f, TEXT_STATUS[th], status.data(), status.data() + status.size());
    advance(spacing);

    // The newer of the screenshot and document messages; a failure is shown in the error colour.
    const std::string* message = nullptr;
    bool failed = false;
    // When both messages exist, the screenshot message is the one shown.
    if (s.session.screenshot_message) {
        message = &*s.session.screenshot_message;
        failed = s.session.screenshot_failed;
    } else if (s.session.document_message) {
        message = &*s.session.document_message;
        failed = s.session.document_message_failed;
    }
    if (message) {
        vertical_separator(x, origin.y + 2.0f, origin.y + row_h - 2.0f, SEPARATOR);
        x += SEPARATOR + spacing;
        place_centered(x, cy, measure(FontStyle::Strong, 11.0f, "0").y);
        text_item(FontStyle::Strong, 11.0f, failed ? TEXT_ERROR[th] : TEXT_GREEN[th], message->data(),
                  message->data() + message->size());
    }

    // Right-aligned group: Library [E] Play [Space] Reset [R] PNG [F12] | N FPS
    struct KeyPair {
        const char* label;
        const char* key;
    };
    static constexpr KeyPair PAIRS[] = {{"Library", "E"}, {"Play", "Space"}, {"Reset", "R"}, {"PNG", "F12"}};
    constexpr float LABEL_SIZE = 10.5f, KEY_GAP = 4.0f;
    char fps[32];
    // Writing at most sizeof fps - 1 chars leaves room for the terminator; longer text is cut to
    // 31 chars.
    const auto fps_end = fmt::format_to_n(fps, sizeof fps - 1, "{:.0f} FPS", s.ui.fps).out;
    *fps_end = '\0';

    // Measures the right-hand group before drawing it. The sum follows the drawing loop: for each
    // pair the label, the key gap, the badge and the spacing; then the separator, the spacing and
    // the FPS text.
    float total = 0.0f;
    for (const KeyPair& p : PAIRS)
        total += measure(FontStyle::Regular, LABEL_SIZE, p.label).x + KEY_GAP + key_badge_size(p.key).x + spacing;
    total += SEPARATOR + spacing + measure(FontStyle::Mono, LABEL_SIZE, fps).x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // Right-aligns the group, but never starts it before the left content ends. In a narrow window
    // the group overlaps nothing on the left and may run past the right edge.
    x = std::max(x + spacing, right - total);

    const float label_h = measure(FontStyle::Regular, LABEL_SIZE, "0").y;
    for (const KeyPair& p : PAIRS) {
        place_centered(x, cy, label_h);
        text_item(FontStyle::Regular, LABEL_SIZE, TEXT_MUTED[th], p.label);
        advance(KEY_GAP);
        place_centered(x, cy, key_badge_size(p.key).y);
        key_badge(s, p.key);
        advance(spacing);
    }
    vertical_separator(x, origin.y + 2.0f, origin.y + row_h - 2.0f, SEPARATOR);
    x += SEPARATOR + spacing;
    place_centered(x, cy, measure(FontStyle::Mono, LABEL_SIZE, "0").y);
    text_item(FontStyle::Mono, LABEL_SIZE, TEXT_MUTED[th], fps);
    ImGui::End();
}

} // namespace app

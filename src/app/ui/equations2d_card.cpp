// The "2D Equations" card. Each edit goes through the edit layer, which parses the row again.
#include "app/ui/equations2d_card.h"

#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/rules.h"
#include "app/ui/widgets.h"
#include "expr/hints.h"

namespace app {

namespace {

// Side of the swatch's square hit area. The row line also centres the swatch on this height, so a
// 14-point swatch in a taller row sits halfway down it.
constexpr float SWATCH_SIZE = 14.0f;

// Clickable colour dot of a 2D row at the cursor; true on click.
bool color_swatch(Rgba color) {
    // The corner is read before the invisible button, because the button moves the cursor on; the
    // dot is drawn from this corner.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The invisible button supplies only the click and hover state, and everything visible is
    // drawn onto the window draw list. With size 14, the dot's centre lands at pos + (7, 7).
    bool clicked = ImGui::InvisibleButton("##swatch", ImVec2(SWATCH_SIZE, SWATCH_SIZE));
    item_tooltip("Click to cycle curve color");
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 center(pos.x + SWATCH_SIZE * 0.5f, pos.y + SWATCH_SIZE * 0.5f);
    draw->AddCircleFilled(center, 5.8f, to_imu32(color));
    draw->AddCircle(center, 5.8f, to_imu32(rgba(128, 128, 128, 128)), 0, 1.0f);
    // Hovering or pressing adds a ring at radius 6.8, one point outside the grey outline, in the
    // separator's hover or active colour.
    if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        draw->AddCircle(center, 6.8f, ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_SeparatorActive : ImGuiCol_SeparatorHovered),
                        0, 1.0f);
    return clicked;
}

// Text size of the small range line under polar and parametric rows.
constexpr float RANGE_TEXT_SIZE = 10.5f;

// One end of a polar or parametric row's range: a small label and its field. The edit is applied while
// typing; a range the edit refuses (from not below to) leaves the stored one.
void range_end(Studio& s, size_t row, FlowRow& flow, const char* label, plot2d::ParameterRange shown, bool to) {
    // The field width scales with the font, so the same digits still fit at larger sizes. The flow
    // row gets label, spacing and field as one width, so they wrap together.
    const float field_width = ImGui::GetFontSize() * 3.6f;
    flow.place(text_width(label) + ImGui::GetStyle().ItemInnerSpacing.x + field_width);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::SetNextItemWidth(field_width);
    // Only the edited end changes. The other end stays as `shown` holds it, and `shown` is a
    // by-value copy that is written and then handed to the edit layer.
    double value = to ? shown.to : shown.from;
    if (ImGui::InputDouble(to ? "##to" : "##from", &value, 0.0, 0.0, "%g")) {
        (to ? shown.to : shown.from) = value;
        // The edit is sent on every change the field reports. A refused range leaves the stored
        // one, so the field shows it again on the next frame.
        set_equation_range(s, row, shown);
    }
}

// The θ or u range under a polar or parametric row, with a way back to the plane's.
void range_line(Studio& s, size_t row, plot2d::ParameterRange shown, bool polar) {
    // This style object lives for the whole function, so the labels, fields and Reset button of
    // the line are all drawn at the small size.
    TextStyle small(FontStyle::Regular, RANGE_TEXT_SIZE);
    FlowRow flow;
    range_end(s, row, flow, polar ? "θ from" : "u from", shown, false);
    range_end(s, row, flow, "to", shown, true);
    // Reset appears only when the row carries a range of its own. Without one, the row already
    // shows the plane's default range.
    if (!s.model.eqs2d[row].range) return;
    flow.place(button_width("Reset"));
    // Clearing the row's range with nullopt makes it fall back to 0 .. θ max or 0 .. u max.
    if (small_button("Reset")) set_equation_range(s, row, std::nullopt);
    item_tooltip(polar ? "Back to 0 .. θ max" : "Back to 0 .. u max");
}

} // namespace

void RowLine::next(float height, float spacing) {
    // The first item starts at the row's left edge. Each later one starts after the right edge of
    // the last drawn item, using the style's item spacing when `spacing` is negative (the
    // default).
    const float x = first_ ? left_ : ImGui::GetItemRectMax().x + (spacing < 0.0f ? ImGui::GetStyle().ItemSpacing.x : spacing);
    first_ = false;
    // Centres the item vertically: an item of height h starts (row height − h) / 2 below the top,
    // floored to whole pixels. For example, a 20-point row and the 14-point swatch give an offset
    // of 3.
    ImGui::SetCursorScreenPos(ImVec2(x, IM_FLOOR(top_ + (height_ - height) * 0.5f)));
}

void RowLine::end() {
    // Moves the cursor to the row's left edge, below the full row height plus the style's vertical
    // spacing, so the next widget starts on a fresh line.
    ImGui::SetCursorScreenPos(ImVec2(left_, top_ + height_ + ImGui::GetStyle().ItemSpacing.y));
}

void error_line(const Studio& s, const char* prefix, const std::string& message) {
    constexpr float ERROR_TEXT_SIZE = 10.5f;
    // The prefix and message go on one line in the current theme's error colour. A hint, if any,
    // goes beneath, indented by as many spaces as the prefix has characters.
    styled_label(fmt::format("{}{}", prefix, message), FontStyle::Regular, ERROR_TEXT_SIZE, TEXT_ERROR[index_of(s.model.theme)]);
    // "kx" is one name to the language; when it splits into known ones, say how to write the product.
    if (std::optional<std::string> hint = expr::product_hint(message, &s.caches.definitions))
        styled_label(fmt::format("{}{}", std::string(std::strlen(prefix), ' '), *hint), FontStyle::Regular,
                     ERROR_TEXT_SIZE, TEXT_STATUS[index_of(s.model.theme)]);
}

// Under a point row: its marker, the marker's size and the coordinate label.
void point_style_line(Studio& s, size_t i) {
    // The order must match plot2d::MarkerStyle, because the combo index is cast straight to the
    // enum and back.
    static constexpr const char* MARKERS[] = {"Filled", "Open", "Cross"};
    // A copy of the row's style collects marker, size and label. It is written back once at the
    // end, so changes made in one frame go out as a single edit.
    plot2d::PointStyle style = s.model.eqs2d[i].point;
    bool changed = false;
    ImGui::Indent(ImGui::GetFrameHeight());
    int marker = static_cast<int>(style.marker);
    ImGui::SetNextItemWidth(84.0f);
    if (ImGui::Combo("##marker", &marker, MARKERS, IM_ARRAYSIZE(MARKERS))) {
        style.marker = static_cast<plot2d::MarkerStyle>(marker);
        changed = true;
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(96.0f);
    float size = style.size;
    // The slider's bounds are plot2d's marker limits, so dragging keeps the size inside them.
    if (ImGui::SliderFloat("##size", &size, plot2d::MIN_MARKER_SIZE, plot2d::MAX_MARKER_SIZE, "size %.1f")) {
        style.size = size;
        changed = true;
    }
    ImGui::SameLine();
    // `|=` keeps a marker or size change made earlier in the same frame; a plain assignment would
    // drop it.
    changed |= checkbox("Label", &style.label);
    // The indent is undone before the edit is applied, so the next row starts at the card's normal
    // margin.
    ImGui::Unindent(ImGui::GetFrameHeight());
    if (changed) set_point_style(s, List::Plane2D, i, style);
}

void equations2d_card(Studio& s) {
    // Each label is also the exact text the button hands to insert_text.
    static constexpr const char* INSERTS[10] = {"π", "θ", "√(", "^2", "sin(", "cos(", "abs(", "gamma(", "j0(", "<="};

    // The ID scope keeps "##visible", "##text" and the other widget IDs apart from the 3D card's
    // identical ones; each row adds its own index below.
    ImGui::PushID("equations2d");
    // Edits wait until the loop is done so row references stay valid; one removal per frame.
    std::optional<size_t> removal, recolor;
    const float frame_h = ImGui::GetFrameHeight();
    for (size_t i = 0; i < s.model.eqs2d.size(); ++i) {
        const Equation& e = s.model.eqs2d[i];
        ImGui::PushID(static_cast<int>(i));
        RowLine line(frame_h);
        line.next(frame_h);
        bool visible = e.visible;
        if (checkbox("##visible", &visible)) set_equation_visible(s, List::Plane2D, i, visible);
        line.next(SWATCH_SIZE);
        // A click only records the row. The colour cycles after the loop.
        if (color_swatch(s.model.eqs2d[i].color)) recolor = i;
        const Equation& shown = s.model.eqs2d[i];
        const char* tag = expr::badge_2d(s.caches.forms2d[i]);
        // Room kept right of the field: two item spacings, the badge's width and the × button.
        const float tail = ImGui::GetStyle().ItemSpacing.x * 2.0f + badge_size(tag).x + button_width("×");
        line.next(frame_h);
        // The field fills to the card's right edge minus that room, but never becomes narrower
        // than 72 points.
        ImGui::SetNextItemWidth(std::max(content_right_edge() - ImGui::GetCursorScreenPos().x - tail, 72.0f));
        std::string text = shown.text;
        const bool changed = text_field(s, "##text", &text);
        // An active field also selects its row, so focusing a field selects that equation even
        // before any typing.
        if (changed || ImGui::IsItemActive()) select_equation(s, i);
        if (changed) set_equation_text(s, List::Plane2D, i, std::move(text));
        // The row and its parsed form are read again after set_equation_text, so the badge and
        // error line already reflect this frame's typing.
        const Equation& row = s.model.eqs2d[i];
        const auto& form = s.caches.forms2d[i];
        line.next(badge_size(expr::badge_2d(form)).y);
        badge(s, expr::badge_2d(form), expr::is_ok(form) ? row.color : ERROR_ROSE);
        line.next(ImGui::GetFontSize());
        // If × is clicked on several rows in one frame, only the last index is kept.
        if (small_button("×")) removal = i;
        item_tooltip("Remove equation");
        line.end();
        if (!expr::is_ok(form)) error_line(s, "  ! ", expr::error_of(form));
        // A range comes back only for rows that use one. For a polar row, the θ labels are shown;
        // otherwise the u labels.
        if (const std::optional<plot2d::ParameterRange> range = row_parameter_range(s, i))
            range_line(s, i, *range, expr::ok_ptr(form)->kind == expr::FormKind::Polar);
        if (const expr::EquationForm* point = expr::ok_ptr(form); point && point->kind == expr::FormKind::Point2)
            point_style_line(s, i);
        ImGui::PopID();
    }
    // Recolouring runs before removal, so the recorded index still names the same row when the
    // colour changes.
    if (recolor) cycle_equation_color(s, List::Plane2D, *recolor);
    if (removal) remove_equation(s, List::Plane2D, *removal);

    vgap(3);
    // "+ Add" and the insert buttons share one flow row, which wraps when the panel is narrow.
    FlowRow row;
    row.place(button_width("+ Add"));
    if (small_button("+ Add")) add_equation(s, List::Plane2D);
    {
        TextStyle small(FontStyle::Regular, 10.5f);
        for (const char* text : INSERTS) {
            row.place(button_width(text));
            if (small_button(text)) insert_text(s, text);
        }
    }

    vgap(3);
    switch_checkbox(s, "Faithful (interval arithmetic)", Switch::Faithful);
    // The θ max and u max sliders appear only when one of the cached 2D forms needs them.
    if (shows_theta_max(s.caches.forms2d)) {
        vgap(3);
        setting_slider(s, "θ max", Setting::ThetaMax);
    }
    if (shows_u_max_2d(s.caches.forms2d)) {
        vgap(3);
        setting_slider(s, "u max", Setting::UMax2D);
    }
    ImGui::PopID();
}

} // namespace app

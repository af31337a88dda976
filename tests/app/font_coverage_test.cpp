// Font coverage as drawn: every text the interface draws, in every mode, card, window, menu and tooltip,
// is read back from the frame's glyph quads; a character without a glyph in the embedded fonts is drawn
// as the fallback glyph (U+FFFD), which the walk reports with the text around it.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/session.h"
#include "app/ui/layout.h"
#include "panel_fixture.h"

namespace {

using app::Dimension;
using testing_support::PanelTest;

class DrawnCoverage : public PanelTest {
protected:
    void SetUp() override {
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
            for (const ImFontGlyph& g : font->Glyphs)
                if (g.Visible) glyph_at_[{g.U0, g.V0}] = g.Codepoint;
    }

    // Reads every glyph quad of the last frame: each run of glyphs drawn one after another is a text.
    void collect() {
        const ImDrawData* data = shell.draw_data();
        ASSERT_NE(data, nullptr);
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
            std::u32string run;
            bool missing = false;
            auto close_run = [&] {
                if (missing) {
                    std::string text;
                    for (char32_t c : run) text += c == 0xFFFD ? '?' : c < 0x80 ? char(c) : '~';
                    failures_.insert(text);
                }
                run.clear();
                missing = false;
            };
            for (int i = 0; i + 3 < v.Size;) {
                // A glyph quad: corners in the order top-left, top-right, bottom-right, bottom-left, the
                // top-left carrying the glyph's atlas origin.
                auto it = glyph_at_.find({v[i].uv.x, v[i].uv.y});
                if (it == glyph_at_.end() || v[i + 1].pos.y != v[i].pos.y || v[i + 3].pos.x != v[i].pos.x) {
                    close_run();
                    ++i;
                    continue;
                }
                const char32_t c = it->second;
                drawn_.insert(c);
                run += c;
                missing |= c == 0xFFFD;
                i += 4;
            }
            close_run();
        }
    }

    void frame_and_collect(int frames = 1) {
        for (int k = 0; k < frames; ++k) {
            shell.frame(*studio);
            collect();
        }
    }

    void hover_and_collect(const char* window, const char* text) {
        for (const testing_support::DrawnText& hit : in_window(window, text)) {
            shell.mouse_move(hit.center().x, hit.center().y);
            frame_and_collect(3); // tooltips appear after a short delay
        }
        shell.mouse_move(-1000, -1000);
    }

    // Scrolls a window through its content, collecting at each step.
    void scroll_through(const char* name_part) {
        for (float y = 0;; y += 200) {
            ImGuiWindow* list = nullptr;
            for (ImGuiWindow* w : GImGui->Windows)
                if (std::strstr(w->Name, name_part)) list = w;
            ASSERT_NE(list, nullptr) << name_part;
            ImGui::SetScrollY(list, y);
            frame_and_collect(2);
            if (y >= list->ScrollMax.y) break;
        }
    }

    std::map<std::pair<float, float>, char32_t> glyph_at_;
    std::set<char32_t> drawn_;
    std::set<std::string> failures_;
};

TEST_F(DrawnCoverage, EveryDrawnCharacterHasAGlyph) {
    start(Dimension::Plane2D);
    // Every preset of every mode, with the calculus read-outs, an error line and the collapsible
    // sections open.
    for (Dimension d : {Dimension::Plane2D, Dimension::Space3D, Dimension::Hyper4D}) {
        app::set_dimension(*studio, d);
        for (int i = 0; i < app::preset_count(d); ++i) {
            app::load_preset(*studio, d, i);
            app::set_switch(*studio, app::Switch::Integral, true);
            frame_and_collect(2);
        }
    }
    for (const char* section : {"3D Planes (XY · XZ · YZ)", "Sliders a · b · c · Speed"})
        if (!in_panel(section).empty()) click_panel(section);
    for (uint8_t rep = 0; rep < 4; ++rep) {
        app::set_rep4d(*studio, app::Rep4D(rep));
        for (uint8_t p = 0; p < 4; ++p) {
            app::pick_polytope(*studio, p);
            frame_and_collect(2);
        }
    }
    app::set_dimension(*studio, Dimension::Plane2D);
    app::set_equation_text(*studio, app::List::Plane2D, 0, "y = sin(x");
    app::set_calc_input(*studio, "1/0 +");
    frame_and_collect(2);

    // Tooltips of the top bar, the File menu and the colormap list.
    for (const char* label : {"Equations (39)", "Play t", "Reset", "PNG", "?", "File"})
        hover_and_collect(app::TOP_BAR_WINDOW, label);
    click(single(in_window(app::TOP_BAR_WINDOW, "File"), "File").center());
    frame_and_collect(2);
    shell.press(app::Key::Escape);
    frame_and_collect(1);

    // The floating windows: the library on each tab scrolled end to end, the reference, the chooser and
    // the unsaved-changes question.
    app::open_library(*studio);
    for (Dimension tab : {Dimension::Plane2D, Dimension::Space3D, Dimension::Hyper4D}) {
        studio->ui.library_tab = tab;
        frame_and_collect(2);
        scroll_through("##library_list");
    }
    studio->ui.library_open = false;
    app::toggle_reference(*studio);
    frame_and_collect(2);
    scroll_through("Syntax & Controls Reference");
    app::toggle_reference(*studio);
    app::request_open(*studio);
    frame_and_collect(2);
    studio->session.chooser.open = false;
    studio->session.pending = app::PendingAction::New;
    frame_and_collect(2);
    studio->session.pending = app::PendingAction::None;

    for (const std::string& text : failures_) ADD_FAILURE() << "a character without a glyph in \"" << text << "\"";
    // The walk really read the interface: characters of labels, cards, windows and the canvas.
    for (char32_t c : {U'·', U'±', U'θ', U'₄', U'∫', U'ψ', U'—', U'→', U'…', U'×', U'√', U'π'})
        EXPECT_TRUE(drawn_.count(c)) << "U+" << std::hex << uint32_t(c) << " was never drawn";
}

} // namespace

// Library and reference windows and the side-panel preset cards: the filter rules alone, then the
// windows driven through the headless shell.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/rules.h"
#include "common/model_builder.h"
#include "panel_fixture.h"

namespace {

using testing_support::reshape;

using app::Dimension;
using app::FontStyle;
using testing_support::DrawnText;
using testing_support::PanelTest;

// Window titles the searches below look for; in_window can only find text in a window whose title
// matches exactly.
constexpr const char* LIBRARY = "Equation & Polychora Library (39 Built-In Models)";
constexpr const char* REFERENCE = "Zorvane — Syntax & Controls Reference";

TEST(LibraryFilter, TrimsFoldsAsciiAndSearchesTitleCategoryAndDescription) {
    const std::vector<int> all2d{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    struct Case {
        Dimension d;
        const char* filter;
        std::vector<int> listed;
    };
    const Case cases[] = {
        {Dimension::Plane2D, "", all2d},
        {Dimension::Plane2D, "   ", all2d},
        {Dimension::Plane2D, "IMPLICIT", {1, 6, 7, 11}}, // category "Implicit Curves"
        {Dimension::Plane2D, "gibbs", {5, 14}},          // description only
        {Dimension::Plane2D, "zzz", {}},
        {Dimension::Space3D, "\u00a0 Gyroid\t", {2}}, // Unicode white space trimmed
        {Dimension::Space3D, "schoen gyroid ", {2}},  // inner spaces kept
        {Dimension::Space3D, "M\u00d6BIUS", {}},      // only ASCII letters fold
        {Dimension::Space3D, "m\u00f6bius", {7}},
        {Dimension::Hyper4D, "Schl\u00e4fli", {}}, // the formula line is not searched
        {Dimension::Hyper4D, "klein", {5}},
    };
    // The whole vector is compared, so order counts, and a failure names the filter that caused
    // it.
    for (const Case& c : cases) EXPECT_EQ(app::library_listing(c.d, c.filter), c.listed) << c.filter;
}

class LibraryUi : public PanelTest {
protected:
    // Card titles are drawn in this font, so a search with it skips descriptions that repeat a
    // title's words.
    ImFont* title_font() { return app::font(FontStyle::Strong, 13.0f); }
    // True if at least one piece of text in the library window, drawn in the title font, matches
    // the title.
    bool lists(const char* title) { return !in_window(LIBRARY, title, title_font()).empty(); }
};

TEST_F(LibraryUi, FilterNarrowsTheListAndSurvivesATabSwitch) {
    start(Dimension::Plane2D, /*show_library=*/true);
    ASSERT_EQ(studio->ui.library_tab, Dimension::Plane2D);
    EXPECT_TRUE(lists("Wave Packet"));

    // The filter is written straight into the UI state; settle(1) runs one frame so the list is
    // drawn again with it.
    studio->ui.library_filter = "IMPLICIT";
    settle(1);
    EXPECT_TRUE(lists("Algebraic Heart"));
    EXPECT_TRUE(lists("Cassini Ovals"));
    EXPECT_FALSE(lists("Wave Packet"));

    // Clicking the 3D tab must keep the filter: the same "IMPLICIT" now narrows the 3D list.
    click(single(in_window(LIBRARY, "3D Space (11)"), "3D tab").center());
    EXPECT_EQ(studio->ui.library_tab, Dimension::Space3D);
    EXPECT_EQ(studio->ui.library_filter, "IMPLICIT");
    settle(1);
    EXPECT_TRUE(lists("Ring Torus & Villarceau"));
    EXPECT_FALSE(lists("Sinc Ripple"));

    studio->ui.library_filter = "no such model";
    settle(1);
    // With nothing listed there is no Load button, yet the window stays open.
    EXPECT_TRUE(in_window(LIBRARY, "Load").empty());
    EXPECT_TRUE(studio->ui.library_open);
}

TEST_F(LibraryUi, LoadSwitchesModeAppliesAndClosesInTheSameFrame) {
    start(Dimension::Plane2D, /*show_library=*/true);
    // Only the library's tab changes here; the model stays in 2D until a Load is clicked.
    studio->ui.library_tab = Dimension::Space3D;
    settle(1);

    // The "Load" button on the title's row.
    const DrawnText title = single(in_window(LIBRARY, "Schoen Gyroid", title_font()), "title");
    // Every card has its own Load button, so the one whose centre is vertically closest to the
    // title's centre is taken as that title's button.
    const std::vector<DrawnText> loads = in_window(LIBRARY, "Load");
    auto same_row = std::min_element(loads.begin(), loads.end(), [&](const DrawnText& a, const DrawnText& b) {
        return std::fabs(a.center().y - title.center().y) < std::fabs(b.center().y - title.center().y);
    });
    // min_element returns end only when no Load was drawn, which would make the click invalid.
    ASSERT_NE(same_row, loads.end());
    click(same_row->center());

    // All of these hold right after the click, before any further frame: mode switch, preset
    // index, closed window, title and equation.
    EXPECT_EQ(studio->model.dimension, Dimension::Space3D);
    EXPECT_EQ(studio->model.active_preset_3d, 2);
    EXPECT_FALSE(studio->ui.library_open);
    EXPECT_EQ(studio->model.model_title, "Schoen Gyroid");
    ASSERT_EQ(studio->model.eqs3d.size(), 1u);
    EXPECT_EQ(studio->model.eqs3d[0].text, app::presets_3d()[2].equations[0]);
    // One more frame confirms the closed window draws no Load buttons.
    settle(1);
    EXPECT_TRUE(in_window(LIBRARY, "Load").empty());
}

TEST_F(LibraryUi, PresetCardReappliesTheActiveEntry) {
    start(Dimension::Plane2D);
    // Clearing the equations and setting the scale to 300 means only reapplying preset 0 could
    // bring back its three equations and a scale of 72.
    reshape(*studio, [](app::Model& m, app::Views& v) {
        m.eqs2d.clear();
        v.view2d.scale = 300;
    });
    settle(1);

    // Wave Packet is already the active preset, so this checks that clicking the active card
    // reapplies it rather than being ignored.
    click_panel("Wave Packet");
    EXPECT_EQ(studio->model.active_preset_2d, 0);
    EXPECT_EQ(studio->model.eqs2d.size(), 3u);
    EXPECT_EQ(studio->views.view2d.scale, 72);

    click_panel("Butterfly Curve");
    EXPECT_EQ(studio->model.active_preset_2d, 2);
    EXPECT_EQ(studio->model.model_title, "Butterfly Curve");
    settle(1);
    EXPECT_TRUE(panel_shows(app::presets_2d()[2].description, app::font(FontStyle::Regular, 10.5f)));
}

TEST_F(LibraryUi, ReferenceTextsWrapInsideTheWindow) {
    start(Dimension::Plane2D);
    studio->ui.reference_open = true;
    // A few frames let the window settle its size before its rectangle is read; a width of zero
    // would mean it never appeared.
    settle(3);
    const ImRect window = testing_support::window_rect(REFERENCE);
    ASSERT_GT(window.GetWidth(), 0.0f);

    // Long lines are found whole (the match skips line breaks) and stay inside the window.
    const DrawnText functions =
        single(in_window(REFERENCE,
                         "Functions: sin, cos, tan, sec, csc, cot, asin, acos, atan, atan2, sinh, cosh, "
                         "tanh, asinh, acosh, atanh, sqrt (√), cbrt, abs, ln, log, log2, exp, floor, ceil, "
                         "round, fract, sign, sinc, step, sq, tri, saw, sigmoid, erf, gamma, fact, j0, "
                         "min(...), max(...), hypot(...), pow, mod, clamp, lerp, ifpos",
                         app::font(FontStyle::Mono, 10.5f)),
               "functions");
    // The wrapped text must end inside the window's right edge.
    EXPECT_LE(functions.max.x, window.Max.x);
    // More than 30 pixels of height means the text took more than one line.
    EXPECT_GT(functions.max.y - functions.min.y, 30.0f); // more than one line
    const DrawnText shortcuts = single(
        in_window(REFERENCE,
                  "T: Cycle Theme   ·   F12: Save PNG Screenshot   ·   Shift + Left-Drag (in 4D): Rotate "
                  "XW & YW Planes"),
        "shortcuts");
    EXPECT_LE(shortcuts.max.x, window.Max.x);
    // Exactly one match, so the row is neither missing nor drawn twice.
    EXPECT_EQ(in_window(REFERENCE, "— 2D polar curve using theta / θ").size(), 1u);
    // The language's own rows and the special functions.
    EXPECT_EQ(in_window(REFERENCE, "— exact derivatives of user functions and of any expression").size(), 1u);
    const DrawnText special = single(in_window(REFERENCE,
                                               "Special: erfc, erfinv, besselj, bessely, besseli, besselk, airyai, "
                                               "airybi, ei, si, ci, shi, chi, li, lambertw, zeta, digamma, polygamma, "
                                               "lngamma, lowergamma, uppergamma, ellipk, ellipe, fresnels, fresnelc",
                                               app::font(FontStyle::Mono, 10.5f)),
                                     "special functions");
    // The special-functions row must wrap inside the window too.
    EXPECT_LE(special.max.x, window.Max.x);
}

} // namespace

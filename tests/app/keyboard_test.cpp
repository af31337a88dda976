// Keyboard navigation through the headless shell: Tab and Shift+Tab walk the side panel's fields, arrows
// reach every control, Enter presses or commits, and the plain shortcut keys never act on the focused
// widget (nor fire while a field is being typed in).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/platform/fonts.h"
#include "panel_fixture.h"

namespace {

using app::Dimension;
using app::Key;
using testing_support::PanelTest;

class Keyboard : public PanelTest {
protected:
    // One press of an ImGui key, then frames with it released (as the window settles after input), so
    // the next press is a new one and what it started shows in ImGui's io.
    void tap(ImGuiKey key, bool shift = false) {
        shell.shift(shift);
        shell.press_imgui_key(key);
        shell.frame(*studio);
        shell.shift(false);
        settle(2);
    }
    void press(Key key) {
        shell.press(key);
        shell.frame(*studio);
        settle(2);
    }
    static ImGuiID active_id() { return GImGui->ActiveId; }
    static bool typing() { return ImGui::GetIO().WantTextInput; }
    static bool panel_has_keyboard() {
        const ImGuiWindow* nav = GImGui->NavWindow;
        return nav && nav->RootWindow && std::string(nav->RootWindow->Name) == app::SIDE_PANEL_WINDOW;
    }
};

TEST_F(Keyboard, TabEntersThePanelAndWalksItsFieldsBothWays) {
    start(Dimension::Plane2D);
    ASSERT_GE(studio->model.eqs2d.size(), 3u);
    EXPECT_FALSE(panel_has_keyboard());

    // From nowhere, Tab puts the keyboard on the panel's first control without opening anything.
    tap(ImGuiKey_Tab);
    EXPECT_TRUE(panel_has_keyboard());
    EXPECT_EQ(active_id(), 0u);
    EXPECT_FALSE(typing());

    // Then each Tab opens the next field: the equation rows in order.
    std::vector<ImGuiID> forward;
    for (size_t row = 0; row < 3; ++row) {
        tap(ImGuiKey_Tab);
        EXPECT_TRUE(typing()) << "row " << row;
        EXPECT_EQ(studio->ui.selected_eq2d, row);
        forward.push_back(active_id());
    }
    EXPECT_EQ(std::set<ImGuiID>(forward.begin(), forward.end()).size(), 3u);
    // Shift+Tab retraces the same fields backwards.
    tap(ImGuiKey_Tab, true);
    EXPECT_EQ(active_id(), forward[1]);
    tap(ImGuiKey_Tab, true);
    EXPECT_EQ(active_id(), forward[0]);
    EXPECT_EQ(studio->ui.selected_eq2d, 0u);
    EXPECT_TRUE(typing());
}

TEST_F(Keyboard, TabbedFieldTakesTypingAndEnterCommitsIt) {
    start(Dimension::Plane2D);
    tap(ImGuiKey_Tab);
    tap(ImGuiKey_Tab);
    ASSERT_TRUE(typing());
    const std::string before = studio->model.eqs2d[0].text;
    const size_t undo_steps = studio->session.history.undo.size();

    // Tabbing selects the whole text, so typing replaces it; the digits and letters that are shortcuts
    // elsewhere are plain characters here.
    shell.type_text("y = 3");
    shell.frame(*studio);
    shell.press(Key::Num3);
    shell.press(Key::T);
    shell.frame(*studio);
    EXPECT_EQ(studio->model.eqs2d[0].text, "y = 33t");
    EXPECT_EQ(studio->model.dimension, Dimension::Plane2D);
    EXPECT_EQ(studio->model.theme, app::Theme::ObsidianDark);

    press(Key::Enter);
    EXPECT_FALSE(typing()) << "Enter leaves the field";
    EXPECT_EQ(active_id(), 0u);
    EXPECT_EQ(studio->model.eqs2d[0].text, "y = 33t");
    EXPECT_NE(studio->model.eqs2d[0].text, before);
    EXPECT_EQ(studio->session.history.undo.size(), undo_steps + 1) << "one field edit, one undo step";

    // Out of the field the shortcuts work again.
    press(Key::Num3);
    EXPECT_EQ(studio->model.dimension, Dimension::Hyper4D);
}

TEST_F(Keyboard, SpaceStaysPlayWhileEnterPressesTheReachedControl) {
    start(Dimension::Hyper4D);
    ASSERT_EQ(studio->model.active_preset_4d, 0);
    tap(ImGuiKey_Tab);           // the first preset, the one already shown
    tap(ImGuiKey_RightArrow);    // the next preset in its row
    ASSERT_TRUE(panel_has_keyboard());

    const bool playing = studio->model.playing;
    press(Key::Space);
    EXPECT_NE(studio->model.playing, playing);
    EXPECT_EQ(studio->model.active_preset_4d, 0) << "Space must not also press the reached control";

    press(Key::R); // other shortcuts keep working with a control reached
    press(Key::Enter);
    EXPECT_EQ(studio->model.active_preset_4d, 1);
    EXPECT_EQ(studio->model.playing, !playing) << "Enter is not a shortcut";
}

TEST_F(Keyboard, CtrlTabSwitchesBetweenThePanelAndAnOpenWindow) {
    start(Dimension::Hyper4D);
    tap(ImGuiKey_Tab);
    press(Key::E);
    ASSERT_TRUE(studio->ui.library_open);
    auto ctrl_tab = [&] {
        shell.ctrl(true);
        shell.press_imgui_key(ImGuiKey_Tab);
        shell.frame(*studio);
        shell.ctrl(false); // ImGui switches when Ctrl is let go
        settle(2);
    };
    EXPECT_FALSE(panel_has_keyboard()) << "the opened library takes the keyboard";
    ctrl_tab();
    EXPECT_TRUE(panel_has_keyboard());
    ctrl_tab();
    EXPECT_FALSE(panel_has_keyboard());
}

TEST_F(Keyboard, ReferenceListsEveryShortcutAndTheNavigationKeys) {
    start(Dimension::Plane2D);
    press(Key::F1);
    ASSERT_TRUE(studio->ui.reference_open);
    const char* reference = "Zorvane — Syntax & Controls Reference";
    for (const char* entry :
         {"1 / 2 / 3:", "E: Equation Library", "Space: Play/Pause t", "R: Reset View", "T: Cycle Theme",
          "F12: Save PNG Screenshot", "Ctrl+N: New", "Ctrl+O: Open", "Ctrl+S: Save", "Ctrl+Shift+S: Save As",
          "Ctrl+Z: Undo", "Ctrl+Shift+Z / Ctrl+Y: Redo", "Ctrl+Shift+E: Export",
          "Tab / Shift+Tab: Next / Previous Field", "Arrows: Move Between Controls",
          "Enter: Press Control, Commit Field", "Ctrl+Tab: Switch Window", "Esc: Leave Field, Close Windows", "F1: This Reference"})
        EXPECT_EQ(in_window(reference, entry).size(), 1u) << entry;
}

} // namespace

// A real studio in a headless window tall enough for every side-panel card to be laid out
// without scrolling, with helpers that find drawn labels and click them.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/fonts.h"
#include "app/shells/headless_shell.h"
#include "app/ui/layout.h"
#include "drawn_text.h"

namespace testing_support {

class PanelTest : public ::testing::Test {
protected:
    void start(app::Dimension d, bool show_library = false) {
        app::StartupOptions options;
        options.dimension = d;
        options.show_library = show_library;
        studio = shell.make_studio(options);
        settle();
    }

    // A few frames let new windows appear and sizes settle.
    void settle(int frames = 3) {
        for (int k = 0; k < frames; ++k) shell.frame(*studio);
    }

    std::vector<DrawnText> in_window(const char* window, std::string_view text,
                                     const ImFont* font = nullptr) {
        return find_drawn_text_in(shell, window, text, font);
    }
    std::vector<DrawnText> in_panel(std::string_view text, const ImFont* font = nullptr) {
        return in_window(app::SIDE_PANEL_WINDOW, text, font);
    }
    bool panel_shows(std::string_view text, const ImFont* font = nullptr) {
        return !in_panel(text, font).empty();
    }

    // The only hit; a test failure (and a position off screen) when there are none or several.
    static DrawnText single(const std::vector<DrawnText>& hits, std::string_view what) {
        if (hits.size() != 1) {
            ADD_FAILURE() << "expected one drawn \"" << what << "\", found " << hits.size();
            if (hits.empty()) return DrawnText{ImVec2(-1e5f, -1e5f), ImVec2(-1e5f, -1e5f), nullptr};
        }
        return hits.front();
    }

    // The hit drawn lowest on screen (the last of several same labels in a panel).
    static DrawnText lowest(const std::vector<DrawnText>& hits, std::string_view what) {
        if (hits.empty()) return single(hits, what);
        return *std::max_element(hits.begin(), hits.end(),
                                 [](const DrawnText& a, const DrawnText& b) { return a.min.y < b.min.y; });
    }

    void click(ImVec2 p) { click_at(shell, *studio, p); }
    void click_panel(std::string_view text, const ImFont* font = nullptr) {
        click(single(in_panel(text, font), text).center());
    }

    // Clicks into a text field just right of its drawn text, which puts the cursor at the end.
    void click_into_field_after(const DrawnText& text) {
        click(ImVec2(text.max.x + 12.0f, text.center().y));
        shell.press_imgui_key(ImGuiKey_End);
        shell.frame(*studio);
    }

    app::HeadlessShell shell{1400, 2400};
    std::unique_ptr<app::Studio> studio;
};

} // namespace testing_support

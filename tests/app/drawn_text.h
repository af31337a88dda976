// Finds where a text was drawn in a finished ImGui frame, so headless tests can click widgets by
// their labels. Every glyph ImGui draws is one quad whose corners carry the glyph's atlas UVs, and
// a string's glyphs are written as consecutive quads; a text is found by matching that UV run.
// Matching is by substring: "= 24" is also found in "= 240".
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/shells/headless_shell.h"

namespace testing_support {

struct DrawnText {
    ImVec2 min, max; // screen box of the glyph quads
    const ImFont* font = nullptr;
    ImU32 color = 0; // of the first glyph

    ImVec2 center() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// Every place `text` was drawn, in draw order; restricted to the font `only` and to the draw lists
// in `lists` when given. Glyphs without pixels (spaces) are skipped, so "a b" also matches "ab"
// drawn in one run, and a wrapped text still matches as a whole.
inline std::vector<DrawnText> find_drawn_text(const ImDrawData* data, std::string_view text,
                                              const ImFont* only = nullptr,
                                              const std::vector<const ImDrawList*>* lists = nullptr) {
    std::vector<DrawnText> hits;
    if (data == nullptr || text.empty()) return hits;
    const ImVector<ImFont*>& fonts = ImGui::GetIO().Fonts->Fonts;
    for (const ImFont* font : fonts) {
        if (only != nullptr && font != only) continue;
        std::vector<const ImFontGlyph*> glyphs;
        for (const char* p = text.data(); p < text.data() + text.size();) {
            unsigned int c = 0;
            p += ImTextCharFromUtf8(&c, p, text.data() + text.size());
            const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(c));
            if (g != nullptr && g->Visible) glyphs.push_back(g);
        }
        if (glyphs.empty()) continue;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            if (lists && std::find(lists->begin(), lists->end(), data->CmdLists[l]) == lists->end()) continue;
            const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
            const int quads_needed = static_cast<int>(glyphs.size()) * 4;
            for (int i = 0; i + quads_needed <= v.Size; ++i) {
                bool match = true;
                for (size_t k = 0; k < glyphs.size() && match; ++k) {
                    // The top-left UV alone names the glyph: widgets clip their labels on the CPU,
                    // which trims the bottom of descenders and with it the far corner's UV.
                    const ImDrawVert& a = v[i + static_cast<int>(k) * 4];
                    match = a.uv.x == glyphs[k]->U0 && a.uv.y == glyphs[k]->V0;
                }
                if (!match) continue;
                DrawnText hit{v[i].pos, v[i].pos, font, v[i].col};
                for (int j = i; j < i + quads_needed; ++j) {
                    hit.min = ImVec2(std::min(hit.min.x, v[j].pos.x), std::min(hit.min.y, v[j].pos.y));
                    hit.max = ImVec2(std::max(hit.max.x, v[j].pos.x), std::max(hit.max.y, v[j].pos.y));
                }
                hits.push_back(hit);
                i += quads_needed - 1;
            }
        }
    }
    return hits;
}

inline std::vector<DrawnText> find_drawn_text(const app::HeadlessShell& shell, std::string_view text,
                                              const ImFont* only = nullptr) {
    return find_drawn_text(shell.draw_data(), text, only);
}

// The draw lists of a window and of every child window inside it.
inline std::vector<const ImDrawList*> window_draw_lists(const char* root_name) {
    std::vector<const ImDrawList*> lists;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->RootWindow != nullptr && std::strcmp(w->RootWindow->Name, root_name) == 0)
            lists.push_back(w->DrawList);
    }
    return lists;
}

// Texts drawn inside the window named `root_name` (children included).
inline std::vector<DrawnText> find_drawn_text_in(const app::HeadlessShell& shell, const char* root_name,
                                                 std::string_view text, const ImFont* only = nullptr) {
    const std::vector<const ImDrawList*> lists = window_draw_lists(root_name);
    return find_drawn_text(shell.draw_data(), text, only, &lists);
}

// Screen rectangle of the window named `name`; empty when it does not exist.
inline ImRect window_rect(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w ? ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)) : ImRect();
}

// A press and release at `p`, one frame each; the widget reacts in the release frame.
inline void click_at(app::HeadlessShell& shell, app::Studio& studio, ImVec2 p) {
    shell.mouse_move(p.x, p.y);
    shell.mouse_button(0, true);
    shell.frame(studio);
    shell.mouse_button(0, false);
    shell.frame(studio);
}

} // namespace testing_support

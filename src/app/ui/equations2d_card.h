// The "2D Equations" card: the rows of the plane, insert buttons and the θ / u sliders.
#pragma once

#include <string>

#include <imgui.h>

#include "app/studio.h"

namespace app {

void equations2d_card(Studio& s);

// A row of items of different heights that share one vertical centre: next(height) places the cursor for
// the next item (after the previous one, `spacing` apart, the style's when negative), end() moves below.
class RowLine {
public:
    explicit RowLine(float height) : left_(ImGui::GetCursorScreenPos().x), top_(ImGui::GetCursorScreenPos().y), height_(height) {}
    void next(float height, float spacing = -1.0f);
    void end();

private:
    float left_, top_, height_;
    bool first_ = true;
};

// Shared by the equation editors: a row's error line under its field.
void error_line(const Studio& s, const char* prefix, const std::string& message);

} // namespace app

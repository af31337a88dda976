// Shared helpers for the 2D plane tests: classified rows and the default 800 × 600 canvas.
#pragma once

#include <cmath>
#include <deque>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "draw/painter.h"
#include "expr/expr.h"
#include "plot2d/grid.h"
#include "plot2d/plot.h"

namespace plot2d_test {

inline constexpr draw::Rect CANVAS{0, 0, 800, 600};

// Classifies `text`, failing the test when it does not classify.
inline expr::EquationForm form_of(std::string_view text) {
    auto result = expr::classify(text);
    if (const expr::EquationForm* f = expr::ok_ptr(result)) return *f;
    ADD_FAILURE() << "'" << text << "' did not classify: " << expr::error_of(result);
    return {};
}

// Owns classified forms so rows can point at them.
struct Rows {
    std::deque<expr::EquationForm> forms;
    std::vector<plot2d::Row> rows;

    Rows& add(std::string_view text, draw::Rgba color = draw::rgb(56, 189, 248)) {
        forms.push_back(form_of(text));
        rows.push_back({&forms.back(), color});
        return *this;
    }
};

inline plot2d::Plane default_plane(plot2d::View2D view = {}) { return plot2d::make_plane(CANVAS, view); }

inline double dist(double x, double y) { return std::hypot(x, y); }

} // namespace plot2d_test

// Straight lines of one stroke collected and handed on as polylines (vector painters): a contour drawn
// segment by segment becomes a few paths that an editor can select and restyle whole.
#pragma once

#include <array>
#include <vector>

#include "draw/painter.h"
#include "plot2d/polylines.h"

namespace exporter {

class LineBatch {
public:
    // True when a line of this stroke joins the batch (it is empty or has the same stroke).
    bool accepts(float width, draw::Rgba color) const {
        return segments_.empty() || (width == width_ && color == color_);
    }
    void add(draw::Vec2f a, draw::Vec2f b, float width, draw::Rgba color) {
        width_ = width;
        color_ = color;
        segments_.push_back({a, b});
    }
    bool empty() const { return segments_.empty(); }
    float width() const { return width_; }
    draw::Rgba color() const { return color_; }
    // The batch's polylines; the batch is empty afterwards.
    std::vector<std::vector<draw::Vec2f>> take() {
        std::vector<std::vector<draw::Vec2f>> lines =
            plot2d::join_segments(std::span<const std::array<draw::Vec2f, 2>>(segments_));
        segments_.clear();
        return lines;
    }

private:
    std::vector<std::array<draw::Vec2f, 2>> segments_;
    float width_ = 0;
    draw::Rgba color_{};
};

} // namespace exporter

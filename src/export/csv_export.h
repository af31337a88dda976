// The sampled points of 2D rows as CSV: header `row,piece,x,y`, one line per sample, numbers to 17
// significant digits (the same bits when read back), with a point under every locale.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plot2d/grid.h"

namespace exporter {

// The samples of one visible 2D equation row, in world coordinates.
struct CsvRow {
    int row = 1;                                           // 1-based equation row
    std::vector<std::vector<plot2d::Vec2d>> pieces;        // polylines, numbered first
    std::vector<std::array<plot2d::Vec2d, 2>> segments;    // contour segments, joined into polylines after them
};

// Appends a sample stream to `row`, starting a new piece at every break: a point with a non-finite
// coordinate is a break and is not written. Pieces of fewer than two points are left out, as the
// screen draws no line through them.
void append_pieces(CsvRow& row, std::span<const plot2d::Vec2d> samples);

// The whole file as text; pieces are numbered from 0 within each row. Contour segments that share an end
// point are one piece (plot2d::join_segments), so a closed curve is one piece that ends where it starts.
std::string csv_text(std::span<const CsvRow> rows);

// Writes csv_text(rows) to `path` atomically; empty on success, else the reason.
std::optional<std::string> write_csv(const std::filesystem::path& path, std::span<const CsvRow> rows);

} // namespace exporter

// CSV of sampled 2D rows. %.17g prints every double so that reading it back gives the same bits.
#include "export/csv_export.h"

#include <cmath>
#include <cstdio>

#include "export/files.h"
#include "plot2d/polylines.h"

namespace exporter {

void append_pieces(CsvRow& row, std::span<const plot2d::Vec2d> samples) {
    bool open = false;
    for (const plot2d::Vec2d& p : samples) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            open = false;
            continue;
        }
        if (!open) row.pieces.emplace_back();
        row.pieces.back().push_back(p);
        open = true;
    }
}

std::string csv_text(std::span<const CsvRow> rows) {
    std::string out = "row,piece,x,y\n";
    char line[128];
    auto emit = [&](int row, size_t piece, plot2d::Vec2d p) {
        int n = std::snprintf(line, sizeof line, "%d,%zu,%.17g,%.17g\n", row, piece, p.x, p.y);
        out.append(line, size_t(n));
    };
    for (const CsvRow& r : rows) {
        size_t piece = 0;
        for (const auto& poly : r.pieces) {
            if (poly.empty()) continue;
            for (const plot2d::Vec2d& p : poly) emit(r.row, piece, p);
            ++piece;
        }
        for (const auto& joined : plot2d::join_segments(std::span<const std::array<plot2d::Vec2d, 2>>(r.segments))) {
            for (const plot2d::Vec2d& p : joined) emit(r.row, piece, p);
            ++piece;
        }
    }
    return out;
}

std::optional<std::string> write_csv(const std::filesystem::path& path, std::span<const CsvRow> rows) {
    const std::string text = csv_text(rows);
    return write_file(
        path, [&](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); });
}

} // namespace exporter

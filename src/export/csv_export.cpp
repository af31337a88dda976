// CSV of sampled 2D rows. 17 significant digits print every double so that reading it back gives the
// same bits.
#include "export/csv_export.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include <fmt/format.h>

#include "export/files.h"
#include "plot2d/polylines.h"

namespace exporter {

void append_pieces(CsvRow& row, std::span<const plot2d::Vec2d> samples) {
    bool open = false;
    auto close = [&] {
        if (open && row.pieces.back().size() < 2) row.pieces.pop_back(); // no line through one point
        open = false;
    };
    for (const plot2d::Vec2d& p : samples) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            close();
            continue;
        }
        if (!open) row.pieces.emplace_back();
        row.pieces.back().push_back(p);
        open = true;
    }
    close();
}

std::string csv_text(std::span<const CsvRow> rows) {
    std::string out = "row,piece,x,y\n";
    // fmt rather than printf: the decimal point stays a point whatever locale the process runs in.
    auto emit = [&](int row, size_t piece, plot2d::Vec2d p) {
        fmt::format_to(std::back_inserter(out), "{},{},{:.17g},{:.17g}\n", row, piece, p.x, p.y);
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

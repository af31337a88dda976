/*
 * Checks CSV export of sampled curves and contour segments. sample evaluates an expression into
 * points, inserting a NaN break at jumps across the view, and append_pieces turns those points
 * into numbered pieces of a CsvRow. write_csv writes the rows to a file and csv_text returns them
 * as a string; parse reads either back strictly, field by field, so layout, numbering and exact
 * doubles can all be checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "export/csv_export.h"
#include "export/scratch_dir.h"
#include "expr/expr.h"

using exporter::CsvRow;
using plot2d::Vec2d;
using testing_support::read_all;
using testing_support::ScratchDir;

namespace {

constexpr double PI = 3.141592653589793;

// One data line: the row number, the piece index within that row, and the point.
struct CsvLine {
    int row;
    size_t piece;
    double x, y;
};

// Parses the file strictly: the header, then four fields per line.
std::vector<CsvLine> parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::vector<CsvLine> out;
    std::getline(in, line);
    EXPECT_EQ(line, "row,piece,x,y");
    while (std::getline(in, line)) {
        CsvLine l{};
        char* end = nullptr;
        // Each number stops at the first non-numeric character, which must then be a comma, so a
        // missing or extra field fails.
        l.row = int(std::strtol(line.c_str(), &end, 10));
        EXPECT_EQ(*end, ',') << line;
        l.piece = std::strtoul(end + 1, &end, 10);
        EXPECT_EQ(*end, ',') << line;
        l.x = std::strtod(end + 1, &end);
        EXPECT_EQ(*end, ',') << line;
        l.y = std::strtod(end + 1, &end);
        // y must run to the very end of the line.
        EXPECT_EQ(*end, '\0') << line;
        out.push_back(l);
    }
    return out;
}

// Samples f across [x0, x1] the way a plot does: a break (NaN) wherever consecutive samples jump from
// above the view (|y| < half_height) to below it or back.
CsvRow sample(int row, const char* text, double x0, double x1, int n, double half_height) {
    auto parsed = expr::parse(text);
    EXPECT_TRUE(expr::is_ok(parsed));
    const expr::Expr f = expr::value_of(parsed);
    std::vector<Vec2d> samples;
    // previous starts as NaN, so every comparison against it is false and no break precedes the
    // first sample.
    double previous = NAN;
    for (int i = 0; i <= n; ++i) {
        expr::EvalVars vars;
        // For x0 = −6, x1 = 6 and n = 1200, the step is 0.01.
        vars.x = x0 + (x1 - x0) * i / n;
        const double y = expr::eval(f, vars);
        // A break goes in only for a jump from beyond one edge of the view to beyond the other; a
        // move within the view never splits a piece.
        if ((previous > half_height && y < -half_height) || (previous < -half_height && y > half_height))
            samples.push_back({NAN, NAN});
        samples.push_back({vars.x, y});
        previous = y;
    }
    CsvRow r;
    r.row = row;
    exporter::append_pieces(r, samples);
    return r;
}

} // namespace

TEST(CsvExport, SamplesRoundTripExactly) {
    ScratchDir dir;
    // 997 intervals give 998 samples, and x² never falls below −100, so no break splits the curve.
    const std::vector<CsvRow> rows = {sample(1, "x^2", -3.7, 2.9, 997, 100)};
    ASSERT_EQ(exporter::write_csv(dir / "samples.csv", rows), std::nullopt);
    const std::vector<CsvLine> lines = parse(read_all(dir / "samples.csv"));
    ASSERT_EQ(lines.size(), 998u);
    for (const CsvLine& l : lines) {
        EXPECT_EQ(l.row, 1);
        EXPECT_EQ(l.piece, 0u);
        // Exact equality holds only if the text round-trips every double.
        EXPECT_EQ(l.y, l.x * l.x) << l.x; // bit for bit
    }
}

TEST(CsvExport, TangentStartsANewPieceAtEveryPole) {
    // Poles at +-pi/2 and +-3 pi/2 inside [-6, 6]: five pieces.
    const std::vector<CsvRow> rows = {sample(2, "tan(x)", -6, 6, 1200, 10)};
    const std::vector<CsvLine> lines = parse(exporter::csv_text(rows));
    const double poles[] = {-1.5 * PI, -0.5 * PI, 0.5 * PI, 1.5 * PI};
    ASSERT_FALSE(lines.empty());
    // Four poles give five pieces, numbered 0 to 4.
    EXPECT_EQ(lines.back().piece, 4u);
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_GE(lines[i].piece, lines[i - 1].piece);
        const bool new_piece = lines[i].piece != lines[i - 1].piece;
        // Piece numbers never skip.
        EXPECT_LE(lines[i].piece - lines[i - 1].piece, 1u);
        bool crosses_pole = false;
        for (double p : poles) crosses_pole = crosses_pole || (lines[i - 1].x < p && p < lines[i].x);
        EXPECT_EQ(new_piece, crosses_pole) << "between x = " << lines[i - 1].x << " and " << lines[i].x;
    }
}

TEST(CsvExport, RowsNumberTheirPiecesAndSegmentsSeparately) {
    CsvRow curve;
    curve.row = 1;
    // Traced: the leading NaN opens nothing; (0, 1) and (1, 2) form piece 0; the infinite x ends
    // it; (5, 5) stands alone before the NaN; (2, 3) and (3, 4) become piece 1.
    const std::vector<Vec2d> samples = {{NAN, 0}, {0, 1}, {1, 2}, {INFINITY, 3}, {5, 5}, {NAN, NAN}, {2, 3}, {3, 4}};
    exporter::append_pieces(curve, samples);
    CsvRow contour;
    contour.row = 3;
    // Each two-point segment becomes its own piece, numbered from 0 within row 3.
    contour.segments = {{{{0.5, 0}, {0, 0.5}}}, {{{-0.5, 0}, {0, -0.5}}}};
    const std::vector<CsvRow> rows = {curve, contour};
    EXPECT_EQ(exporter::csv_text(rows), "row,piece,x,y\n"
                                        "1,0,0,1\n"
                                        "1,0,1,2\n"
                                        "1,1,2,3\n" // the lone (5, 5) between two breaks is no piece
                                        "1,1,3,4\n"
                                        "3,0,0.5,0\n"
                                        "3,0,0,0.5\n"
                                        "3,1,-0.5,0\n"
                                        "3,1,0,-0.5\n");
}

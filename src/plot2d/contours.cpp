// Marching-squares contours and inequality fills.
//
// Cell corners and edge directions (world orientation, y up):
//
//   TL ---- top ---- TR      contour edges: bottom BL→BR, right BR→TR, top TL→TR, left BL→TL
//    |                |      fill edges:    bottom BL→BR, right BR→TR, top TR→TL, left TL→BL
//  left            right     (the crossing point is the same either way; the fill walks the
//    |                |       boundary of the cell counter-clockwise)
//   BL --- bottom --- BR
#include "plot2d/contours.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "common/parallel.h"
#include "expr/batch.h"

namespace plot2d {

namespace {

constexpr int FILL_COLS = 136, CONTOUR_COLS = 144;
constexpr float CONTOUR_STROKE = 2.3f, STRICT_STROKE = 1.8f;

// The screen's grid (`cols` columns, rows within [lo, hi]) times the picture's density.
GridSize scaled_grid(int cols, float width, float height, int lo, int hi, float density) {
    const double k = std::isfinite(density) && density > 1.0f ? static_cast<double>(density) : 1.0;
    const double columns = std::round(cols * k);
    double rows = std::round(columns * static_cast<double>(height) / std::max(static_cast<double>(width), 1.0));
    if (!(rows >= std::round(lo * k))) rows = std::round(lo * k); // NaN from a degenerate rectangle: the minimum
    if (rows > std::round(hi * k)) rows = std::round(hi * k);
    return {static_cast<int>(columns), static_cast<int>(rows)};
}

// Where F crosses zero on the edge P0→P1, by linear interpolation clamped to the edge.
Vec2d crossing(Vec2d p0, double f0, Vec2d p1, double f1) {
    double diff = f1 - f0;
    double t = std::fabs(diff) <= 1e-12 ? 0.5 : std::clamp(-f0 / diff, 0.0, 1.0);
    return {p0.x + t * (p1.x - p0.x), p0.y + t * (p1.y - p0.y)};
}

bool inside(double f, expr::Relation relation) {
    switch (relation) {
    case expr::Relation::Less:
        return f < 0;
    case expr::Relation::LessEqual:
        return f <= 0;
    case expr::Relation::Greater:
        return f > 0;
    case expr::Relation::GreaterEqual:
        return f >= 0;
    }
    return false;
}

} // namespace

GridSize fill_grid_size(float width, float height, float density) {
    return scaled_grid(FILL_COLS, width, height, 68, 136, density);
}

GridSize contour_grid_size(float width, float height, float density) {
    return scaled_grid(CONTOUR_COLS, width, height, 68, 148, density);
}

void sample_grid(const expr::Expr& f, const expr::EvalVars& base_vars, const Plane& plane, GridSize size,
                 SampleGrid& grid) {
    grid.cols = size.cols;
    grid.rows = size.rows;
    grid.x0 = plane.xmin;
    grid.y0 = plane.ymin;
    grid.dx = (plane.xmax - plane.xmin) / size.cols;
    grid.dy = (plane.ymax - plane.ymin) / size.rows;
    const size_t stride = static_cast<size_t>(size.cols) + 1;
    grid.values.assign(stride * (static_cast<size_t>(size.rows) + 1),
                       std::numeric_limits<double>::quiet_NaN());

    // The grid goes to the evaluator in chunks of whole evaluation blocks, not by grid rows (137 to
    // 145 points would each leave most of a second block idle), and the chunks run in parallel. x
    // is written into the value array and evaluated in place; y needs its own array, kept across
    // calls so that sampling allocates nothing once it has grown.
    thread_local std::vector<double> ys_kept;
    std::vector<double>& ys = ys_kept; // the caller's, also inside the parallel loop
    const size_t total = grid.values.size();
    if (total == 0) return;
    ys.resize(total);
    for (int i = 0; i <= size.rows; ++i) {
        const size_t row = static_cast<size_t>(i) * stride;
        const double y = grid.y(i);
        for (int j = 0; j <= size.cols; ++j) {
            grid.values[row + static_cast<size_t>(j)] = grid.x(j);
            ys[row + static_cast<size_t>(j)] = y;
        }
    }
    constexpr size_t CHUNK = 2048;
    double* values = grid.values.data();
    par::for_range((total + CHUNK - 1) / CHUNK, 1, [&](size_t first, size_t last) {
        for (size_t c = first; c < last; ++c) {
            const size_t start = c * CHUNK, count = std::min(CHUNK, total - start);
            expr::BatchVars points;
            points.x = values + start;
            points.y = ys.data() + start;
            points.theta_from_xy = true;
            expr::eval_batch(f, base_vars, points, count, values + start);
        }
    });
}

namespace {

// Grid rows per parallel task in the contour and fill builders.
constexpr size_t ROW_GRAIN = 8;

// F at a point of the plane (θ = atan2(y, x), as the grid was sampled).
double eval_at(const expr::Expr& f, expr::EvalVars& vars, Vec2d p) {
    vars.x = p.x;
    vars.y = p.y;
    vars.theta = std::atan2(p.y, p.x);
    return expr::eval(f, vars);
}

} // namespace

bool is_false_crossing(const expr::Expr& f, const interval::Program& enclosure, expr::EvalVars& vars,
                       Vec2d p0, double f0, Vec2d p1, double f1, const interval::Box& cell, int& continuity) {
    // F continuous on the cell (the common case, one evaluation per cell): the sign change is a zero.
    if (continuity < 0) continuity = enclosure.eval(cell).continuous() ? 1 : 0;
    if (continuity == 1) return false;
    // Narrow the sign change down the edge: at a zero |F| goes to 0, at a pole it grows, across a jump
    // it stays at the two one-sided values.
    Vec2d a = p0, b = p1;
    double fa = f0, fb = f1;
    for (int k = 0; k < 12; ++k) {
        const Vec2d m{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
        const double fm = eval_at(f, vars, m);
        if (fm == 0 || std::isnan(fm)) return false; // an exact zero, or a gap: left as it was drawn
        if ((fm >= 0) == (fa >= 0)) {
            a = m;
            fa = fm;
        } else {
            b = m;
            fb = fm;
        }
    }
    return std::min(std::fabs(fa), std::fabs(fb)) > 0.01 * std::max(std::fabs(f0), std::fabs(f1));
}

bool crosses_discontinuity(const interval::Program& enclosure, const interval::Box& box, Vec2d a, Vec2d b,
                           int depth) {
    interval::Box piece = box;
    piece.x() = {std::min(a.x, b.x), std::max(a.x, b.x)};
    piece.y() = {std::min(a.y, b.y), std::max(a.y, b.y)};
    const interval::Set s = enclosure.eval(piece);
    if (s.continuous()) return false;
    if (!s.contains(0.0)) return true;
    if (depth == 0) return false;
    const Vec2d m{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
    return crosses_discontinuity(enclosure, box, a, m, depth - 1) ||
           crosses_discontinuity(enclosure, box, m, b, depth - 1);
}

namespace {

// The contour segments of cell row i, in cell order. With `enclosure`, a segment with a crossing
// across a pole or jump is left out.
template <class Emit>
void march_row(const SampleGrid& grid, const expr::Expr& f, const interval::Program* enclosure,
               const interval::Box& box, expr::EvalVars& vars, bool dashed, int i, const Emit& emit_segment) {
    const double y0 = grid.y(i), y1 = grid.y(i + 1);
    for (int j = 0; j < grid.cols; ++j) {
        if (dashed && ((j / 2 + i / 2) & 1)) continue;
        const double bl = grid.at(i, j), br = grid.at(i, j + 1), tr = grid.at(i + 1, j + 1),
                     tl = grid.at(i + 1, j);
        if (!std::isfinite(bl) || !std::isfinite(br) || !std::isfinite(tr) || !std::isfinite(tl)) continue;
        const int c = (bl >= 0) | (br >= 0) << 1 | (tr >= 0) << 2 | (tl >= 0) << 3;
        if (c == 0 || c == 15) continue;

        const double x0 = grid.x(j), x1 = grid.x(j + 1);
        const Vec2d pbl{x0, y0}, pbr{x1, y0}, ptr{x1, y1}, ptl{x0, y1};
        auto bottom = [&] { return crossing(pbl, bl, pbr, br); };
        auto right = [&] { return crossing(pbr, br, ptr, tr); };
        auto top = [&] { return crossing(ptl, tl, ptr, tr); };
        auto left = [&] { return crossing(pbl, bl, ptl, tl); };

        // Each edge's crossing is checked once, when a segment first needs it.
        int continuity = -1;
        int8_t false_edge[4] = {-1, -1, -1, -1}; // bottom, right, top, left
        interval::Box cell = box;
        cell.x() = {x0, x1};
        cell.y() = {y0, y1};
        auto is_false = [&](int edge) {
            if (!enclosure) return false;
            if (false_edge[edge] < 0) {
                static constexpr int ENDS[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};
                const Vec2d p[4] = {pbl, pbr, ptr, ptl};
                const double v[4] = {bl, br, tr, tl};
                const int a = ENDS[edge][0], b = ENDS[edge][1];
                false_edge[edge] =
                    is_false_crossing(f, *enclosure, vars, p[a], v[a], p[b], v[b], cell, continuity);
            }
            return false_edge[edge] == 1;
        };
        // A segment between the crossings on two edges (0 bottom, 1 right, 2 top, 3 left). In a cell
        // where F is not continuous, two true crossings may still be joined across a pole.
        auto emit = [&](int ea, Vec2d a, int eb, Vec2d b) {
            if (is_false(ea) || is_false(eb)) return;
            if (enclosure && continuity == 0 && crosses_discontinuity(*enclosure, box, a, b, 6)) return;
            emit_segment(a, b);
        };

        // Case c and 15 − c cut the same edges.
        switch (c <= 7 ? c : 15 - c) {
        case 1:
            emit(3, left(), 0, bottom());
            break;
        case 2:
            emit(0, bottom(), 1, right());
            break;
        case 3:
            emit(3, left(), 1, right());
            break;
        case 4:
            emit(1, right(), 2, top());
            break;
        case 6:
            emit(0, bottom(), 2, top());
            break;
        case 7:
            emit(2, top(), 3, left());
            break;
        case 5: {
            // Saddle (5: BL and TR non-negative; 10: BR and TL). The centre decides which
            // diagonal pair is joined through the middle (a NaN centre counts as negative):
            //   centre sides with BL -> TL and BR cut off: (left, top), (bottom, right)
            //   otherwise            -> BL and TR cut off: (left, bottom), (right, top)
            const double centre = eval_at(f, vars, {x0 + 0.5 * grid.dx, y0 + 0.5 * grid.dy});
            const bool same = (centre >= 0) == (c == 5);
            if (same) {
                emit(3, left(), 2, top());
                emit(0, bottom(), 1, right());
            } else {
                emit(3, left(), 0, bottom());
                emit(1, right(), 2, top());
            }
            break;
        }
        default:
            break;
        }
    }
}

struct Segment {
    Vec2d a, b;
};

} // namespace

void march_squares(const SampleGrid& grid, const expr::Expr& f, const expr::EvalVars& base_vars, bool dashed,
                   FunctionRef<void(Vec2d, Vec2d)> emit, bool drop_false_crossings) {
    if (grid.rows <= 0) return;
    // The enclosure program is compiled once per call, outside the loops over cells.
    std::optional<interval::Program> enclosure;
    if (drop_false_crossings) enclosure.emplace(f);
    interval::Box box = interval::box_at(base_vars);
    box.theta_from_xy = true;
    // Rows are marched in parallel into their own lists (kept across calls), then handed on in row
    // order: the consumer sees the same segments in the same order for any thread count.
    thread_local std::vector<std::vector<Segment>> rows_kept;
    std::vector<std::vector<Segment>>& rows = rows_kept;
    if (rows.size() < static_cast<size_t>(grid.rows)) rows.resize(static_cast<size_t>(grid.rows));
    par::for_range(static_cast<size_t>(grid.rows), ROW_GRAIN, [&](size_t first, size_t last) {
        expr::EvalVars vars = base_vars;
        for (size_t i = first; i < last; ++i) {
            std::vector<Segment>& out = rows[i];
            out.clear();
            march_row(grid, f, enclosure ? &*enclosure : nullptr, box, vars, dashed, static_cast<int>(i),
                      [&](Vec2d a, Vec2d b) {
                          out.push_back({a, b});
                      });
        }
    });
    for (int i = 0; i < grid.rows; ++i)
        for (const Segment& s : rows[static_cast<size_t>(i)]) emit(s.a, s.b);
}

void inside_row(const SampleGrid& grid, expr::Relation relation, int i, FunctionRef<void(std::span<const Vec2d>)> emit) {
    const double y0 = grid.y(i), y1 = grid.y(i + 1);
    for (int j = 0; j < grid.cols; ++j) {
        const double f[4] = {grid.at(i, j), grid.at(i, j + 1), grid.at(i + 1, j + 1), grid.at(i + 1, j)};
        if (!std::isfinite(f[0]) || !std::isfinite(f[1]) || !std::isfinite(f[2]) || !std::isfinite(f[3]))
            continue;
        const double x0 = grid.x(j), x1 = grid.x(j + 1);
        const Vec2d p[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        bool in[4];
        for (int k = 0; k < 4; ++k) in[k] = inside(f[k], relation);

        // Each corner contributes itself when inside and a crossing when its edge changes
        // status. Status changes come in pairs, so the polygon has at most 6 vertices (two
        // inside corners and four crossings, the alternating saddle).
        Vec2d poly[6];
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            const int next = (k + 1) & 3;
            if (in[k]) poly[n++] = p[k];
            if (in[k] != in[next]) poly[n++] = crossing(p[k], f[k], p[next], f[next]);
        }
        if (n >= 3) emit(std::span<const Vec2d>(poly, n));
    }
}

void build_fill_mesh(const SampleGrid& grid, expr::Relation relation, draw::Rgba color, const Plane& plane,
                     FillMesh& mesh) {
    mesh.vertices.clear();
    mesh.indices.clear();
    if (grid.rows <= 0) return;
    const draw::Rgba fill = draw::rgba(color.r, color.g, color.b, FILL_ALPHA);
    // Each row's fans are built in parallel with row-local indices (lists kept across calls), then
    // appended in row order with the indices moved past the rows before.
    thread_local std::vector<FillMesh> rows_kept;
    std::vector<FillMesh>& rows = rows_kept;
    if (rows.size() < static_cast<size_t>(grid.rows)) rows.resize(static_cast<size_t>(grid.rows));
    par::for_range(static_cast<size_t>(grid.rows), ROW_GRAIN, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            FillMesh& row = rows[i];
            row.vertices.clear();
            row.indices.clear();
            inside_row(grid, relation, static_cast<int>(i), [&](std::span<const Vec2d> poly) {
                const auto base = static_cast<uint32_t>(row.vertices.size());
                for (const Vec2d& q : poly) row.vertices.push_back({plane.to_screen(q.x, q.y), fill});
                for (uint32_t k = 1; k + 1 < poly.size(); ++k) {
                    row.indices.push_back(base);
                    row.indices.push_back(base + k);
                    row.indices.push_back(base + k + 1);
                }
            });
        }
    });
    for (int i = 0; i < grid.rows; ++i) {
        const FillMesh& row = rows[static_cast<size_t>(i)];
        const auto base = static_cast<uint32_t>(mesh.vertices.size());
        mesh.vertices.insert(mesh.vertices.end(), row.vertices.begin(), row.vertices.end());
        for (uint32_t index : row.indices) mesh.indices.push_back(base + index);
    }
}

void paint_inequality_fill(draw::Painter& painter, const Row& row, const expr::EvalVars& base_vars,
                           const Plane& plane) {
    if (!row.form || row.color.a == 0) return;
    SampleGrid grid;
    sample_grid(row.form->expr(), base_vars, plane, fill_grid_size(plane.rect.width(), plane.rect.height(), plane.density),
                grid);
    FillMesh mesh;
    build_fill_mesh(grid, row.form->relation, row.color, plane, mesh);
    if (!mesh.indices.empty()) painter.mesh(mesh.vertices, mesh.indices);
}

void paint_contour(draw::Painter& painter, const Row& row, const expr::EvalVars& base_vars,
                   const Plane& plane) {
    if (!row.form || row.color.a == 0) return;
    const bool strict =
        row.form->kind == expr::FormKind::Inequality && !expr::is_non_strict(row.form->relation);
    const float width = strict ? STRICT_STROKE : CONTOUR_STROKE;
    const draw::Rgba color = strict ? draw::scale_bytes(row.color, 0.75f) : row.color;

    SampleGrid grid;
    sample_grid(row.form->expr(), base_vars, plane,
                contour_grid_size(plane.rect.width(), plane.rect.height(), plane.density), grid);
    march_squares(grid, row.form->expr(), base_vars, strict, [&](Vec2d a, Vec2d b) {
        painter.line(plane.to_screen(a.x, a.y), plane.to_screen(b.x, b.y), width, color);
    });
}

} // namespace plot2d

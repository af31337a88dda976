// Faithful relations: every pixel of an implicit equation or inequality classified by interval
// arithmetic as certainly true (it holds a point of the relation), certainly false (it holds none) or
// uncertain, and refined in steps so a screen can show the coarse picture first.
//
// Pixels are anchored to the world: pixel (col, row) is [col·p, (col+1)·p) × [row·p, (row+1)·p) for
// the pixel size p, so a pan by whole pixels keeps every pixel's box and what was proven about it.
// A pixel is taken as the points of the plane the studio can name in it, the doubles from its left
// (bottom) edge up to the last double before the next pixel's edge: a line along an edge (x = 1 when
// 1 is an edge, y = 0 always) belongs to one pixel, and the pixel before it is proven empty.
// The quadtree over the pixels is anchored the same way, so what a pixel becomes depends only on the
// relation, the variables and p: never on the window, the order of work, the time budget or the
// number of threads. The screen after refinement and an export of the same view and pixel size show
// the same pixels.
//
// A block of pixels is false when the enclosure of F over it misses the relation, true when the
// relation holds on all of it; otherwise it is split, down to single pixels. A pixel is then proven
// true by a point (an exact zero of F, or a point where an inequality certainly holds), by a sign
// change of F between two points of a box on which F is continuous, or by a sub-box where the
// relation holds everywhere; it is proven false when every sub-box misses. What remains is uncertain.
// Where two points of a pixel differ in sign across a pole or a jump, nothing is claimed.
//
// [SECTION] Relations
// [SECTION] Pixel windows
// [SECTION] Pictures
// [SECTION] Curves
// [SECTION] Painting
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "draw/painter.h"
#include "expr/expr.h"
#include "interval/program.h"
#include "plot2d/curves.h"
#include "plot2d/grid.h"

namespace plot2d {

//-----------------------------------------------------------------------------
// [SECTION] Relations
//-----------------------------------------------------------------------------

// F = 0, or F compared with 0.
enum class RelationKind : uint8_t { Equal, Less, LessEqual, Greater, GreaterEqual };

// The relation of a row drawn as a contour or region (Implicit forms and implicit-drawn expressions
// are F = 0; Inequality forms their relation).
RelationKind relation_of(const expr::EquationForm& form);

// A program with the zero set of `f` whose sign changes where f's zeros are (f = g^2, |g|, √g, c·g,
// g - 0 ... as g): a zero of even order has no sign change to prove it by, its base has one.
expr::Expr zero_set_program(const expr::Expr& f);

// The number with the fewest significant bits in [lo, hi) (0 when the range holds 0); lo < hi.
// Probing there finds exact zeros: at x = 1 in a pixel around 1, (x - 1)^2 is exactly 0.
double simplest_in(double lo, double hi);

//-----------------------------------------------------------------------------
// [SECTION] Pixel windows
//-----------------------------------------------------------------------------

// What a pixel is known to be. Pending pixels have not been reached yet.
enum class Truth : uint8_t { Pending = 0, False, True, Uncertain };

// The pixels a canvas shows: size p in world units and the world indices of its columns and rows.
struct PixelWindow {
    double pixel = 0;
    int64_t col0 = 0, row0 = 0; // left column, bottom row
    int cols = 0, rows = 0;

    // The world coordinate of pixel edge `index` (the same double for both pixels that share it).
    double edge(int64_t index) const { return static_cast<double>(index) * pixel; }
    bool operator==(const PixelWindow&) const = default;
};

// The window of a plane at `pixels_per_point` pixels per canvas unit (the display's or an export's
// pixel ratio). Empty when the view is degenerate or too far out for whole-number pixel indices.
PixelWindow pixel_window(const Plane& plane, double pixels_per_point = 1.0);

// The verdict on one pixel's box [x0, x1) × [y0, y1) (the pixel procedure alone, for tests and the
// picture): True, False or Uncertain. `base` carries the other variables.
Truth judge_pixel(const interval::Program& f, RelationKind kind, const interval::Box& base, double x0,
                  double x1, double y0, double y1);

//-----------------------------------------------------------------------------
// [SECTION] Pictures
//-----------------------------------------------------------------------------

// One row's relation over a pixel window, refined in steps.
class RelationPicture {
public:
    using Clock = std::chrono::steady_clock;

    // Starts on F `kind` 0 with the variables of `vars` over `window`. Nothing is redone when all three
    // are as before; when only the window moved at the same pixel size, the pixels both windows show
    // are kept and the new ones are pending.
    void set(const expr::Expr& f, RelationKind kind, const expr::EvalVars& vars, const PixelWindow& window);

    // Classifies pending pixels, coarse blocks first, until none is left or `deadline` has passed (a
    // step in progress finishes first; steps are sized from the time the last ones took). True when
    // no pixel is pending.
    bool refine(Clock::time_point deadline);
    // Refines until no pixel is pending.
    void finish() { refine(Clock::time_point::max()); }

    bool done() const { return queue_.empty() && next_.empty(); }
    const PixelWindow& window() const { return window_; }
    // Truth of window pixel (col, row), row 0 at the bottom.
    Truth at(int col, int row) const {
        return truth_[static_cast<size_t>(row) * static_cast<size_t>(window_.cols) +
                      static_cast<size_t>(col)];
    }
    // Window pixel row `row`, columns left to right.
    const Truth* row_data(int row) const {
        return truth_.data() + static_cast<size_t>(row) * static_cast<size_t>(window_.cols);
    }
    size_t count(Truth t) const { return counts_[static_cast<int>(t)]; }
    // Pixels decided (true, false or uncertain) out of the window's.
    double progress() const;
    // Changes whenever a pixel changes (a painter rebuilds its mesh when it differs).
    uint64_t version() const { return version_; }
    RelationKind kind() const { return kind_; }

private:
    struct Block {
        int64_t col, row; // block index at its level: pixels [col·2^level, (col+1)·2^level)
        int level;
    };
    bool same_inputs(const expr::Expr& f, RelationKind kind, const expr::EvalVars& vars) const;
    void start(bool keep_known);
    void queue_top_blocks();
    bool has_pending(const Block& b) const;
    struct Changes {
        size_t to[4] = {}; // pending pixels that became each truth
    };
    void mark(const Block& b, Truth t, Changes& changes);
    void process(const Block& b, Block* children, int& child_count, Changes& changes);

    expr::Expr source_;
    RelationKind kind_ = RelationKind::Equal;
    expr::EvalVars vars_;
    std::vector<double> params_; // the parameters the box points to
    interval::Program program_;
    interval::Box base_{};
    PixelWindow window_;
    std::vector<Truth> truth_;
    size_t counts_[4] = {};
    std::vector<Block> queue_, next_;
    size_t head_ = 0;
    bool partial_ = false; // some pixels were known when the queue was made
    // The time a block of each level took in the last step (a pessimistic guess before the first).
    double seconds_per_block_[8] = {2e-4, 2e-4, 2e-4, 2e-4, 2e-4, 2e-4, 2e-4, 2e-4};
    uint64_t version_ = 0;
};

//-----------------------------------------------------------------------------
// [SECTION] Curves
//-----------------------------------------------------------------------------

// An explicit, polar or parametric row sampled adaptively under interval enclosures (see
// faithful_curves.cpp): pieces in screen coordinates, broken at poles and jumps, reaching the view's
// edge at asymptotes. `range` is the parameter's (θ or u; explicit graphs span the view).
void sample_curve_faithful(const expr::EquationForm& form, const expr::EvalVars& vars, const Plane& plane,
                           ParameterRange range, double pixels_per_point, std::vector<draw::Vec2f>& pending,
                           PieceSink sink);

// Strokes a row sampled so, with the halo and main strokes of paint_curve.
void paint_curve_faithful(draw::Painter& painter, const Row& row, const expr::EvalVars& base_vars,
                          const Plane& plane, const CalcSettings& calc, double pixels_per_point,
                          std::vector<draw::Vec2f>& pending);

//-----------------------------------------------------------------------------
// [SECTION] Painting
//-----------------------------------------------------------------------------

// The time a screen frame gives faithful refinement (the rest of the frame's work comes on top).
inline constexpr std::chrono::milliseconds FAITHFUL_FRAME_BUDGET{6};

// Region alpha of certainly true pixels of an inequality (equations use the row's colour as it is).
inline constexpr uint8_t FAITHFUL_REGION_ALPHA = 110;

// The colours of a row's certain and uncertain pixels: certain in the row's colour (inequalities at
// FAITHFUL_REGION_ALPHA), uncertain in a lighter, fainter shade of it.
draw::Rgba certain_color(draw::Rgba row, bool region);
draw::Rgba uncertain_color(draw::Rgba row, bool region);

struct PixelMesh {
    std::vector<draw::MeshVertex> vertices;
    std::vector<uint32_t> indices;
};

// The picture as screen quads, one per run of equal pixels in a pixel row: true pixels in the certain
// colour, uncertain and pending ones in the uncertain colour.
void build_pixel_mesh(const RelationPicture& picture, const Plane& plane, draw::Rgba row_color,
                      PixelMesh& mesh);

// The relation pictures of a plane's rows kept from frame to frame, so that refinement goes on where
// the last frame stopped, a pan keeps what was proven, and a zoom back to the previous pixel size finds
// that size's pictures again.
class FaithfulCache {
public:
    // Whether some row still has pending pixels after the last frame (the screen keeps repainting).
    bool refining() const { return refining_; }
    // Decided pixels out of all relation pixels, and the uncertain ones among them, after the last frame.
    double progress() const { return progress_; }
    size_t uncertain() const { return uncertain_; }

    // Makes room for `rows` rows; call before taking pictures (which stay in place until the next call).
    void prepare(size_t rows);
    // Row k's picture, set to `f`, `kind`, `vars` over `window` (earlier pictures reused).
    RelationPicture& picture(size_t k, const expr::Expr& f, RelationKind kind, const expr::EvalVars& vars,
                             const PixelWindow& window);
    // After a frame: the rows' progress and uncertain pixels, and drops pictures of rows past `rows`.
    void note(size_t rows);
    // The mesh the frame paints pictures with, kept so its room is reused from frame to frame.
    PixelMesh& mesh() { return mesh_; }

private:
    std::vector<RelationPicture> pictures_, earlier_;
    std::vector<bool> used_;
    PixelMesh mesh_;
    bool refining_ = false;
    double progress_ = 1.0;
    size_t uncertain_ = 0;
};

// Faithful mode's status on the canvas: a thin bar along the bottom edge with the share of pixels
// decided while some are pending, then the count of pixels left uncertain, if any.
void paint_faithful_status(draw::Painter& painter, const Plane& plane, int theme, bool refining,
                           double progress, size_t uncertain);

} // namespace plot2d

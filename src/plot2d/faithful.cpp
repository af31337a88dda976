// Faithful relations (see faithful.h).
//
// [SECTION] Relations
// [SECTION] Pixel windows
// [SECTION] Judging boxes and pixels
// [SECTION] Pictures
// [SECTION] Painting
#include "plot2d/faithful.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "common/parallel.h"
#include "expr/slots.h"

namespace plot2d {

using expr::OpTag;
using interval::Interval;
using interval::Set;

//-----------------------------------------------------------------------------
// [SECTION] Relations
//-----------------------------------------------------------------------------

RelationKind relation_of(const expr::EquationForm& form) {
    // Every form that is not an inequality is judged as F = 0, whatever its relation field holds.
    if (form.kind != expr::FormKind::Inequality) return RelationKind::Equal;
    switch (form.relation) {
    case expr::Relation::Less:
        return RelationKind::Less;
    case expr::Relation::LessEqual:
        return RelationKind::LessEqual;
    case expr::Relation::Greater:
        return RelationKind::Greater;
    case expr::Relation::GreaterEqual:
        return RelationKind::GreaterEqual;
    }
    // Reached only for a relation value the switch does not list; it falls back to an equation.
    return RelationKind::Equal;
}

namespace {

// True for a constant that scales without creating or erasing zeros: NaN, infinities and 0 are
// rejected.
bool nonzero_finite(double c) { return std::isfinite(c) && c != 0; }

// Whether the program's last instruction applies a function whose only zero is at 0 (and which has
// a value wherever its argument is 0) to the value below it, so that dropping it keeps the zero set.
bool peel_last(std::vector<expr::Op>& ops) {
    // On an empty program nothing can be peeled, and the caller's loop stops.
    if (ops.empty()) return false;
    expr::Op& last = ops.back();
    switch (last.tag) {
    // g², g³, g⁴ and -g are 0 exactly where g is, so the instruction is popped; this turns an
    // even-order zero of F back into the sign change of g.
    case OpTag::Square:
    case OpTag::Cube:
    case OpTag::Pow4:
    case OpTag::Neg:
        ops.pop_back();
        return true;
    case OpTag::PowC:
        // Only a positive finite exponent keeps the zero set: g^0 is never 0 and a negative power
        // has a pole where g is 0.
        if (!(last.value > 0 && std::isfinite(last.value))) return false;
        ops.pop_back();
        return true;
    case OpTag::MulC:
    case OpTag::DivC:
        if (!nonzero_finite(last.value)) return false;
        ops.pop_back();
        return true;
    case OpTag::AddC:
    case OpTag::SubC:
        // Adding or subtracting anything but 0 moves the zero set, so only c = 0 is peeled.
        if (last.value != 0) return false;
        ops.pop_back();
        return true;
    case OpTag::CallOne: {
        const auto f = static_cast<expr::OneArgFn>(last.arg);
        // Only |g|, √g and ∛g are peeled; every other one-argument function stops the peeling.
        if (f != expr::OneArgFn::Abs && f != expr::OneArgFn::Sqrt && f != expr::OneArgFn::Cbrt) return false;
        ops.pop_back();
        return true;
    }
    case OpTag::LoadSq:
    case OpTag::LoadCube:
    case OpTag::LoadPow4:
        // A fused load-and-power is rewritten to a plain load of the same operand, and only when
        // it is the whole program.
        if (ops.size() != 1) return false;
        last = {OpTag::Load, last.arg, 0.0};
        return true;
    case OpTag::LoadMulC:
    case OpTag::LoadDivC:
        if (ops.size() != 1 || !nonzero_finite(last.value)) return false;
        last = {OpTag::Load, last.arg, 0.0};
        return true;
    case OpTag::Pow:
    case OpTag::Mul:
    case OpTag::Div:
    case OpTag::Add:
    case OpTag::Sub: {
        // Parser programs: `g c op` with a constant c.
        if (ops.size() < 2 || ops[ops.size() - 2].tag != OpTag::Const) return false;
        const double c = ops[ops.size() - 2].value;
        // Example: for `g 3 *` the constant is 3, so the check passes and both instructions go; `g
        // 2 +` fails because adding 2 moves the zeros.
        const bool ok = last.tag == OpTag::Pow                             ? (c > 0 && std::isfinite(c))
                        : last.tag == OpTag::Mul || last.tag == OpTag::Div ? nonzero_finite(c)
                                                                           : c == 0;
        if (!ok) return false;
        ops.resize(ops.size() - 2);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

expr::Expr zero_set_program(const expr::Expr& f) {
    expr::Expr g = f;
    // Peels from the end until an instruction cannot be removed or one remains. Example: ops [...,
    // Const 3, Mul, Square] first loses Square, then Const 3 and Mul, and stops at g's last
    // instruction.
    while (g.ops.size() > 1 && peel_last(g.ops)) {
    }
    return g;
}

namespace {

// 2^k for a normal-range k, built from its bits.
double power_of_two(int k) { return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52); }

} // namespace

double simplest_in(double lo, double hi) {
    // An empty or reversed range, or a NaN bound, returns lo unchanged.
    if (!(lo < hi)) return lo;
    // Zero has no significant bits at all, so it wins whenever the range holds it.
    if (lo <= 0 && 0 < hi) return 0.0;
    // With an infinite bound there is no finite magnitude to search down from, so an endpoint is
    // returned.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return std::isfinite(lo) ? lo : hi;
    // The coarsest power of two with a multiple in [lo, hi), from the magnitude down to the width.
    int top = 0, width_exp = 0;
    // top is the binary exponent of the larger magnitude and width_exp that of the width; frexp
    // gives 1.1 = 0.55·2^1, so top = 1.
    std::frexp(std::max(std::fabs(lo), std::fabs(hi)), &top);
    std::frexp(hi - lo, &width_exp);
    // From the coarsest step down, the first power of two with a multiple in range gives the
    // answer. The clamp to ±1000 keeps power_of_two in the normal range, and the two steps below
    // the width always hold a multiple.
    for (int k = std::min(top, 1000); k >= std::max(width_exp - 2, -1000); --k) {
        // ceil gives the smallest multiple of 2^k that is at least lo. Example: lo = 0.9, hi =
        // 1.1. At k = 1 this gives 2, which is not below 1.1; at k = 0 it gives 1, which is
        // returned. For [-3.7, -3.2) the loop reaches k = -1 and returns -3.5.
        const double v = std::ceil(lo * power_of_two(-k)) * power_of_two(k);
        if (v < hi) return v;
    }
    return lo;
}

//-----------------------------------------------------------------------------
// [SECTION] Pixel windows
//-----------------------------------------------------------------------------

namespace {

// Pixel indices stay exact doubles and their products with the pixel size ordered below this.
constexpr double INDEX_LIMIT = 0x1p50;

} // namespace

PixelWindow pixel_window(const Plane& plane, double pixels_per_point) {
    PixelWindow w;
    // A zero, negative or non-finite ratio falls back to one pixel per point.
    const double ratio = pixels_per_point > 0 && std::isfinite(pixels_per_point) ? pixels_per_point : 1.0;
    const double scale = plane.view.scale * ratio; // pixels per world unit
    // A degenerate scale or an empty canvas returns the default window, whose cols and rows are 0.
    if (!(scale > 0) || !std::isfinite(scale) || !(plane.rect.width() > 0) || !(plane.rect.height() > 0))
        return w;
    const double p = 1.0 / scale;
    // Edges are rounded outward to whole multiples of p, so the window covers the view. Example: p
    // = 0.01 and xmin = -1.234 give c0 = -124.
    const double c0 = std::floor(plane.xmin / p), c1 = std::ceil(plane.xmax / p);
    const double r0 = std::floor(plane.ymin / p), r1 = std::ceil(plane.ymax / p);
    // Indices beyond 2^50 could no longer be exact doubles, so such a view gets an empty window.
    if (!(std::fabs(c0) < INDEX_LIMIT && std::fabs(c1) < INDEX_LIMIT && std::fabs(r0) < INDEX_LIMIT &&
          std::fabs(r1) < INDEX_LIMIT))
        return w;
    w.pixel = p;
    w.col0 = static_cast<int64_t>(c0);
    w.row0 = static_cast<int64_t>(r0);
    // At least one column and one row, even when the view is narrower than a pixel.
    w.cols = static_cast<int>(std::max(1.0, c1 - c0));
    w.rows = static_cast<int>(std::max(1.0, r1 - r0));
    return w;
}

//-----------------------------------------------------------------------------
// [SECTION] Judging boxes and pixels
//-----------------------------------------------------------------------------

namespace {

enum class Verdict : uint8_t { False, True, Unknown };

// The relation over a whole box: false when no point can satisfy it, true when every point does.
Verdict judge(const Set& s, RelationKind kind) {
    // No value at all over the box means the relation cannot hold there.
    if (s.empty()) return Verdict::False;
    switch (kind) {
    case RelationKind::Equal:
        // An equation is certainly true only when the enclosure is exactly {0}; otherwise
        // containing 0 merely allows a zero.
        if (!s.contains(0.0)) return Verdict::False;
        return s.is_zero() ? Verdict::True : Verdict::Unknown;
    case RelationKind::Less:
        // Each inequality is False when even the most favourable bound fails. It is True only when
        // the worst bound passes and the set reports defined(), so undefined points keep it
        // Unknown.
        if (s.lo() >= 0) return Verdict::False;
        return s.defined() && s.hi() < 0 ? Verdict::True : Verdict::Unknown;
    case RelationKind::LessEqual:
        if (s.lo() > 0) return Verdict::False;
        return s.defined() && s.hi() <= 0 ? Verdict::True : Verdict::Unknown;
    case RelationKind::Greater:
        if (s.hi() <= 0) return Verdict::False;
        return s.defined() && s.lo() > 0 ? Verdict::True : Verdict::Unknown;
    case RelationKind::GreaterEqual:
        if (s.hi() < 0) return Verdict::False;
        return s.defined() && s.lo() >= 0 ? Verdict::True : Verdict::Unknown;
    }
    return Verdict::Unknown;
}

Set eval_box(const interval::Program& f, interval::Box& box, double x0, double x1, double y0, double y1) {
    // The caller's box keeps every other variable from the base; only x and y are overwritten, as
    // degenerate intervals when probing a point.
    box.x() = {x0, x1};
    box.y() = {y0, y1};
    return f.eval(box);
}

// Probes inside one box on which F may be continuous: the signs seen so far.
struct Signs {
    bool negative = false, positive = false;
};

// One point: true when it proves the pixel (an exact zero, or the inequality holds there); records
// the point's sign for equations.
bool probe(const interval::Program& f, RelationKind kind, interval::Box& box, double x, double y,
           Signs& signs) {
    const Set s = eval_box(f, box, x, x, y, y);
    // An undefined point proves nothing and records no sign.
    if (!s.defined()) return false;
    if (judge(s, kind) == Verdict::True) return true;
    // A sign is recorded only when the whole enclosure is strictly on one side of 0; an enclosure
    // straddling 0 leaves both flags unchanged.
    if (s.hi() < 0)
        signs.negative = true;
    else if (s.lo() > 0)
        signs.positive = true;
    return false;
}

// Sub-pixel search: boxes down to 1/2^MAX_DEPTH of the pixel, at most MAX_EVALUATIONS evaluations.
constexpr int MAX_DEPTH = 3;
// Probes count toward this budget too. A continuous equation spends 11 before the sub-boxes and 6
// per sub-box, so about 15 sub-boxes are searched before the pixel turns Uncertain.
constexpr int MAX_EVALUATIONS = 96;

struct SubBox {
    double x0, x1, y0, y1;
    // 1 for the four quadrants of the pixel, up to MAX_DEPTH.
    int depth;
};

} // namespace

Truth judge_pixel(const interval::Program& f, RelationKind kind, const interval::Box& base, double x0,
                  double x1, double y0, double y1) {
    interval::Box box = base;
    const bool equation = kind == RelationKind::Equal;
    // The pixel's points run up to the last double before the next pixel's edge.
    const double xr = interval::next_down(x1), yt = interval::next_down(y1);
    // One enclosure over the whole pixel settles most pixels before any probing.
    const Set whole = eval_box(f, box, x0, xr, y0, yt);
    const Verdict v = judge(whole, kind);
    if (v == Verdict::False) return Truth::False;
    if (v == Verdict::True) return Truth::True;

    // Points of the pixel [x0, x1) × [y0, y1): the simplest one (where exact zeros are), the centre,
    // the corners (the right and top ones just inside) and the quarter points.
    const double xm = x0 + 0.5 * (x1 - x0), ym = y0 + 0.5 * (y1 - y0);
    const double xq[2] = {x0 + 0.25 * (x1 - x0), x0 + 0.75 * (x1 - x0)};
    const double yq[2] = {y0 + 0.25 * (y1 - y0), y0 + 0.75 * (y1 - y0)};
    const double points[10][2] = {{simplest_in(x0, x1), simplest_in(y0, y1)},
                                  {xm, ym},
                                  {x0, y0},
                                  {xr, yt},
                                  {xr, y0},
                                  {x0, yt},
                                  {xq[0], yq[0]},
                                  {xq[1], yq[1]},
                                  {xq[1], yq[0]},
                                  {xq[0], yq[1]}};
    Signs signs;
    // Sign changes prove a zero only by continuity, so they are used only when the whole pixel's
    // enclosure reports continuous().
    const bool continuous = whole.continuous();
    // Counts the whole-box evaluation already done.
    int evaluations = 1;
    for (const auto& p : points) {
        ++evaluations;
        if (probe(f, kind, box, p[0], p[1], signs)) return Truth::True;
        // Two probes of opposite sign under continuity prove a zero in between.
        if (equation && continuous && signs.negative && signs.positive) return Truth::True;
        if (!equation || !continuous) break; // the simplest point only: the sub-boxes probe the rest
    }

    // Sub-boxes, breadth first: a box that misses is dropped, a box that holds the relation everywhere
    // or (equations) shows a sign change while F is continuous on it proves the pixel.
    SubBox queue[4 + 16 + 64];
    int head = 0, tail = 0;
    bool undecided = false;
    for (int k = 0; k < 4; ++k) {
        // Bit 0 of k picks the right half and bit 1 the top half.
        const double sx0 = (k & 1) ? xm : x0, sy0 = (k & 2) ? ym : y0;
        queue[tail++] = {sx0, (k & 1) ? x1 : xm, sy0, (k & 2) ? y1 : ym, 1};
    }
    while (head < tail) {
        // The budget is checked before each box, so the probes of the last box may take the count
        // a little past 96.
        if (evaluations >= MAX_EVALUATIONS) return Truth::Uncertain;
        const SubBox b = queue[head++];
        // Only the pixel's own right and top edges are clamped to xr and yt. Inner sub-box edges
        // stay shared, because the sub-boxes only need to cover the pixel.
        const Set s = eval_box(f, box, b.x0, std::min(b.x1, xr), b.y0, std::min(b.y1, yt));
        ++evaluations;
        const Verdict sv = judge(s, kind);
        if (sv == Verdict::False) continue;
        if (sv == Verdict::True) return Truth::True;
        // Points of this box that lie in the pixel (its right and top edges belong to the neighbours).
        const double bxm = b.x0 + 0.5 * (b.x1 - b.x0), bym = b.y0 + 0.5 * (b.y1 - b.y0);
        if (equation && s.continuous()) {
            Signs local;
            // The box's corners, those on the pixel's right or top edge moved just inside.
            const double px[3] = {b.x0, bxm, std::min(b.x1, xr)}, py[3] = {b.y0, bym, std::min(b.y1, yt)};
            // The centre first, then the four corners.
            const int order[5][2] = {{1, 1}, {0, 0}, {2, 0}, {0, 2}, {2, 2}};
            for (const auto& o : order) {
                const double x = px[o[0]], y = py[o[1]];
                ++evaluations;
                if (probe(f, kind, box, x, y, local)) return Truth::True;
                // The signs here are local to this box, whose own enclosure is continuous, so a
                // change proves a zero inside it.
                if (local.negative && local.positive) return Truth::True;
            }
        } else {
            Signs unused;
            ++evaluations;
            if (probe(f, kind, box, bxm, bym, unused)) return Truth::True;
        }
        // Boxes that stay Unknown are split until depth 3. An Unknown box at depth 3 marks the
        // pixel Uncertain, unless a later box proves it.
        if (b.depth < MAX_DEPTH && tail + 4 <= static_cast<int>(std::size(queue)))
            for (int k = 0; k < 4; ++k)
                queue[tail++] = {(k & 1) ? bxm : b.x0, (k & 1) ? b.x1 : bxm, (k & 2) ? bym : b.y0,
                                 (k & 2) ? b.y1 : bym, b.depth + 1};
        else
            undecided = true; // undecided at the finest depth; another box may still prove the pixel
    }
    // False only when every box that was not split missed the relation.
    return undecided ? Truth::Uncertain : Truth::False;
}

//-----------------------------------------------------------------------------
// [SECTION] Pictures
//-----------------------------------------------------------------------------

namespace {

// Blocks of 2^TOP_LEVEL pixels start the quadtree.
constexpr int TOP_LEVEL = 6; // below the 8 levels timed in seconds_per_block_

// Example: pixel -1 >> 6 = -1, so negative indices fall into block -1, not block 0.
int64_t floor_shift(int64_t v, int level) { return v >> level; } // arithmetic shift: floor division

} // namespace

bool RelationPicture::same_inputs(const expr::Expr& f, RelationKind kind, const expr::EvalVars& vars) const {
    // An empty params_ means the picture was never set.
    if (params_.empty() || kind != kind_ || !expr::same_program(f, source_)) return false;
    // Slots are compared bit for bit, so -0 and 0 count as different, and an identical NaN counts
    // as equal.
    for (int s = 0; s < expr::SLOT_R; ++s)
        if (std::bit_cast<uint64_t>(vars.*expr::detail::SLOT_FIELDS[s]) !=
            std::bit_cast<uint64_t>(vars_.*expr::detail::SLOT_FIELDS[s]))
            return false;
    // Only the parameters the program uses are compared, one set bit of params_used at a time;
    // `used &= used - 1` clears the lowest set bit.
    for (uint64_t used = f.params_used; used != 0; used &= used - 1) {
        const int p = __builtin_ctzll(used);
        // A missing parameter array reads as 0, the same value set stores for it.
        const double v = vars.params ? vars.params[p] : 0.0;
        if (std::bit_cast<uint64_t>(v) != std::bit_cast<uint64_t>(params_[static_cast<size_t>(p)]))
            return false;
    }
    return true;
}

void RelationPicture::set(const expr::Expr& f, RelationKind kind, const expr::EvalVars& vars,
                          const PixelWindow& window) {
    const bool same = same_inputs(f, kind, vars);
    // Same inputs and the same window: the picture and its progress stay as they are.
    if (same && window == window_) return;
    if (!same) {
        source_ = f;
        kind_ = kind;
        vars_ = vars;
        // The parameters are copied into params_ and the box points there, so the picture never
        // reads the caller's array after set returns.
        vars_.params = nullptr;
        params_.assign(expr::MAX_PARAMS, 0.0);
        if (vars.params)
            for (int p = 0; p < expr::MAX_PARAMS; ++p) params_[static_cast<size_t>(p)] = vars.params[p];
        // Equations are judged on the peeled program, whose sign changes prove zeros that an even
        // power of F would hide.
        program_ = interval::Program(kind == RelationKind::Equal ? zero_set_program(f) : f);
        base_ = interval::box_at(vars_);
        base_.params = params_.data();
        base_.theta_from_xy = true;
    }
    // Known pixels carry over only with the same inputs, the same pixel size and a non-empty old
    // window; otherwise every pixel starts pending.
    const bool keep = same && window.pixel == window_.pixel && window_.cols > 0;
    if (keep) {
        // Move the known pixels to their places in the new window.
        std::vector<Truth> moved(static_cast<size_t>(window.cols) * static_cast<size_t>(window.rows),
                                 Truth::Pending);
        for (int r = 0; r < window.rows; ++r) {
            // Both windows use world indices, so a pixel's old row is its world row minus the old
            // window's row0; rows outside the old window stay Pending.
            const int64_t old_r = window.row0 + r - window_.row0;
            if (old_r < 0 || old_r >= window_.rows) continue;
            for (int c = 0; c < window.cols; ++c) {
                const int64_t old_c = window.col0 + c - window_.col0;
                if (old_c < 0 || old_c >= window_.cols) continue;
                moved[static_cast<size_t>(r) * static_cast<size_t>(window.cols) + static_cast<size_t>(c)] =
                    at(static_cast<int>(old_c), static_cast<int>(old_r));
            }
        }
        truth_.swap(moved);
    }
    window_ = window;
    start(keep);
}

void RelationPicture::start(bool keep_known) {
    const size_t n = static_cast<size_t>(window_.cols) * static_cast<size_t>(window_.rows);
    // With keep_known, truth_ already holds the moved pixels.
    if (!keep_known) truth_.assign(n, Truth::Pending);
    std::fill(std::begin(counts_), std::end(counts_), 0);
    for (Truth t : truth_) ++counts_[static_cast<int>(t)];
    // partial_ makes the queue skip blocks whose pixels are all known.
    partial_ = counts_[static_cast<int>(Truth::Pending)] != n;
    queue_.clear();
    next_.clear();
    head_ = 0;
    // Bumped so a painter rebuilds even when nothing new has been decided yet.
    ++version_;
    if (window_.cols > 0 && window_.rows > 0) queue_top_blocks();
}

void RelationPicture::queue_top_blocks() {
    // The top blocks cover the window from its first to its last pixel. Example: col0 = -100 and
    // cols = 325 give blocks -2 to 3.
    const int64_t c0 = floor_shift(window_.col0, TOP_LEVEL),
                  c1 = floor_shift(window_.col0 + window_.cols - 1, TOP_LEVEL);
    const int64_t r0 = floor_shift(window_.row0, TOP_LEVEL),
                  r1 = floor_shift(window_.row0 + window_.rows - 1, TOP_LEVEL);
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c) {
            const Block b{c, r, TOP_LEVEL};
            // With nothing known every block is queued, without scanning its pixels.
            if (!partial_ || has_pending(b)) queue_.push_back(b);
        }
}

namespace {

// The window pixels a block covers, as window-relative column and row ranges [c0, c1) × [r0, r1).
struct Span {
    int c0, c1, r0, r1;
};

template <class Block> Span span_of(const Block& b, const PixelWindow& w) {
    const int64_t size = int64_t{1} << b.level;
    const int64_t c0 = std::max<int64_t>(b.col * size, w.col0),
                  c1 = std::min<int64_t>((b.col + 1) * size, w.col0 + w.cols);
    const int64_t r0 = std::max<int64_t>(b.row * size, w.row0),
                  r1 = std::min<int64_t>((b.row + 1) * size, w.row0 + w.rows);
    // The max with the start keeps a block outside the window an empty span instead of a reversed
    // one.
    return {static_cast<int>(c0 - w.col0), static_cast<int>(std::max(c0, c1) - w.col0),
            static_cast<int>(r0 - w.row0), static_cast<int>(std::max(r0, r1) - w.row0)};
}

} // namespace

bool RelationPicture::has_pending(const Block& b) const {
    const Span s = span_of(b, window_);
    for (int r = s.r0; r < s.r1; ++r)
        for (int c = s.c0; c < s.c1; ++c)
            if (at(c, r) == Truth::Pending) return true;
    return false;
}

void RelationPicture::mark(const Block& b, Truth t, Changes& changes) {
    const Span s = span_of(b, window_);
    for (int r = s.r0; r < s.r1; ++r) {
        Truth* row = truth_.data() + static_cast<size_t>(r) * static_cast<size_t>(window_.cols);
        for (int c = s.c0; c < s.c1; ++c)
            if (row[c] == Truth::Pending) {
                row[c] = t;
                ++changes.to[static_cast<int>(t)];
            }
    }
}

void RelationPicture::process(const Block& b, Block* children, int& child_count, Changes& changes) {
    child_count = 0;
    const int64_t size = int64_t{1} << b.level;
    // Block edges come from the same world edges as the pixels, so a block's box is exactly the
    // union of its pixels' boxes.
    const double x0 = window_.edge(b.col * size), x1 = window_.edge((b.col + 1) * size);
    const double y0 = window_.edge(b.row * size), y1 = window_.edge((b.row + 1) * size);
    if (b.level == 0) {
        // Single pixels go through the full sub-pixel search.
        mark(b, judge_pixel(program_, kind_, base_, x0, x1, y0, y1), changes);
        return;
    }
    interval::Box box = base_;
    // The right and top edges are made exclusive, as for a pixel.
    const Verdict v =
        judge(eval_box(program_, box, x0, interval::next_down(x1), y0, interval::next_down(y1)), kind_);
    if (v != Verdict::Unknown) {
        mark(b, v == Verdict::True ? Truth::True : Truth::False, changes);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        // Bit 0 of k picks the right child column and bit 1 the upper child row, one level down.
        const Block child{b.col * 2 + (k & 1), b.row * 2 + (k >> 1), b.level - 1};
        const Span s = span_of(child, window_);
        if (s.c0 >= s.c1 || s.r0 >= s.r1) continue;
        // Children with nothing pending are dropped, so a kept picture only works on the pixels it
        // newly shows.
        if (partial_ && !has_pending(child)) continue;
        children[child_count++] = child;
    }
}

bool RelationPicture::refine(Clock::time_point deadline) {
    // Blocks are taken in steps sized to take about a quarter of the time left (at least one block);
    // the blocks of a step are judged in parallel and write disjoint pixels.
    std::vector<Block> children, skipped_blocks;
    std::vector<int> child_counts;
    std::vector<Changes> changes;
    std::vector<uint8_t> skipped;
    while (!done()) {
        // queue_ holds one level at a time; when it is used up, the children gathered in next_
        // become the next level.
        if (head_ == queue_.size()) {
            queue_.swap(next_);
            next_.clear();
            head_ = 0;
            continue;
        }
        const auto now = Clock::now();
        if (now >= deadline) break;
        size_t n = queue_.size() - head_;
        if (deadline != Clock::time_point::max()) {
            const double left = std::chrono::duration<double>(deadline - now).count();
            const double per_block = seconds_per_block_[queue_[head_].level];
            // Example: 6 ms left at 2e-4 s per block gives 0.25 · 0.006 / 0.0002 = 7.5, so 7
            // blocks. Without a deadline the whole level is one step.
            n = std::min(n, std::max<size_t>(1, static_cast<size_t>(0.25 * left / per_block)));
        }
        children.resize(4 * n);
        child_counts.assign(n, 0);
        changes.assign(n, Changes{});
        skipped.assign(n, 0);
        // A block not started before the deadline waits for the next call: a step overshoots by one
        // block at most, whatever the blocks cost.
        par::for_range(n, 1, [&](size_t first, size_t last) {
            for (size_t i = first; i < last; ++i) {
                // Each block checks the clock before it starts, so work never begins past the
                // deadline.
                if (deadline != Clock::time_point::max() && Clock::now() >= deadline) {
                    skipped[i] = 1;
                    continue;
                }
                process(queue_[head_ + i], children.data() + 4 * i, child_counts[i], changes[i]);
            }
        });
        size_t total_changed = 0, done_blocks = 0;
        std::vector<Block>& later = skipped_blocks;
        later.clear();
        for (size_t i = 0; i < n; ++i) {
            if (skipped[i]) {
                later.push_back(queue_[head_ + i]);
                continue;
            }
            ++done_blocks;
            for (int k = 0; k < child_counts[i]; ++k)
                next_.push_back(children[4 * i + static_cast<size_t>(k)]);
            // Index 0 is Pending: every pixel that changed leaves the pending count.
            for (int t = 1; t < 4; ++t) {
                counts_[t] += changes[i].to[t];
                counts_[0] -= changes[i].to[t];
                total_changed += changes[i].to[t];
            }
        }
        // All blocks of a step share one level, so the first one's level names the timing slot.
        const int level = queue_[head_].level;
        head_ += n;
        // The skipped blocks go back just before the head, in their order.
        head_ -= later.size();
        std::copy(later.begin(), later.end(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
        const double took = std::chrono::duration<double>(Clock::now() - now).count();
        // The floor of 1e-8 keeps the step-size division finite.
        if (done_blocks) seconds_per_block_[level] = std::max(1e-8, took / static_cast<double>(done_blocks));
        if (total_changed) ++version_;
        // Emptying the queue here is what makes done() true once the last level is finished.
        if (head_ == queue_.size() && next_.empty()) {
            queue_.clear();
            head_ = 0;
        }
    }
    return done();
}

double RelationPicture::progress() const {
    const double n = static_cast<double>(truth_.size());
    // An empty window counts as complete.
    return n > 0 ? 1.0 - static_cast<double>(count(Truth::Pending)) / n : 1.0;
}

//-----------------------------------------------------------------------------
// [SECTION] Painting
//-----------------------------------------------------------------------------

draw::Rgba certain_color(draw::Rgba row, bool region) {
    if (!region) return row;
    // Example: region alpha 110 on a row colour of alpha 128 gives 110 · 128 / 255 = 55.
    return draw::rgba(row.r, row.g, row.b, static_cast<uint8_t>(FAITHFUL_REGION_ALPHA * row.a / 255));
}

draw::Rgba uncertain_color(draw::Rgba row, bool region) {
    // Moves each channel halfway to 255; 100 becomes 177.
    auto lighter = [](uint8_t c) { return static_cast<uint8_t>(c + (255 - c) / 2); };
    // Regions get 110 · 45 / 100 = 49 before the row's alpha scales it, and curves get 115.
    const int alpha = region ? FAITHFUL_REGION_ALPHA * 45 / 100 : 115;
    return draw::rgba(lighter(row.r), lighter(row.g), lighter(row.b),
                      static_cast<uint8_t>(alpha * row.a / 255));
}

void build_pixel_mesh(const RelationPicture& picture, const Plane& plane, draw::Rgba row_color,
                      PixelMesh& mesh) {
    mesh.vertices.clear();
    mesh.indices.clear();
    const PixelWindow& w = picture.window();
    const bool region = picture.kind() != RelationKind::Equal;
    const draw::Rgba sure = certain_color(row_color, region), unsure = uncertain_color(row_color, region);
    auto quad = [&](int c0, int c1, int r, draw::Rgba color) {
        // a is the run's left edge at the row's upper world edge and b its right edge at the lower
        // one; the four corners make two triangles, 0-1-2 and 0-2-3.
        const draw::Vec2f a = plane.to_screen(w.edge(w.col0 + c0), w.edge(w.row0 + r + 1));
        const draw::Vec2f b = plane.to_screen(w.edge(w.col0 + c1), w.edge(w.row0 + r));
        const auto base = static_cast<uint32_t>(mesh.vertices.size());
        mesh.vertices.push_back({{a.x, a.y}, color});
        mesh.vertices.push_back({{b.x, a.y}, color});
        mesh.vertices.push_back({{b.x, b.y}, color});
        mesh.vertices.push_back({{a.x, b.y}, color});
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + k);
    };
    for (int r = 0; r < w.rows; ++r) {
        const Truth* row = picture.row_data(r);
        int c = 0;
        while (c < w.cols) {
            while (c < w.cols && row[c] == Truth::False) ++c; // most pixels: skipped in a tight loop
            if (c == w.cols) break;
            const bool certain = row[c] == Truth::True;
            int end = c + 1;
            while (end < w.cols && row[end] != Truth::False && (row[end] == Truth::True) == certain) ++end;
            quad(c, end, r, certain ? sure : unsure);
            c = end;
        }
    }
}

RelationPicture& FaithfulCache::picture(size_t k, const expr::Expr& f, RelationKind kind,
                                        const expr::EvalVars& vars, const PixelWindow& window) {
    // Grows the vectors if needed, so index k is valid.
    prepare(k + 1);
    RelationPicture& current = pictures_[k];
    // Another pixel size: the earlier size's picture may be the one wanted (a zoom back); the current
    // one becomes the earlier.
    if (current.window().pixel != window.pixel) std::swap(current, earlier_[k]);
    current.set(f, kind, vars, window);
    used_[k] = true;
    return current;
}

void FaithfulCache::prepare(size_t rows) {
    // Only grows; shrinking is done by note.
    if (pictures_.size() >= rows) return;
    pictures_.resize(rows);
    earlier_.resize(rows);
    used_.resize(rows);
}

void FaithfulCache::note(size_t rows) {
    refining_ = false;
    uncertain_ = 0;
    double decided = 0, total = 0;
    for (size_t k = 0; k < pictures_.size(); ++k) {
        // Rows not taken this frame, or past `rows`, are left out of the totals.
        if (!used_[k] || k >= rows) continue;
        const RelationPicture& p = pictures_[k];
        refining_ = refining_ || !p.done();
        uncertain_ += p.count(Truth::Uncertain);
        const double n = static_cast<double>(p.window().cols) * p.window().rows;
        total += n;
        decided += n - static_cast<double>(p.count(Truth::Pending));
    }
    // With no pixels at all, the progress reads as complete.
    progress_ = total > 0 ? decided / total : 1.0;
    // Cleared so that the next frame's picture calls mark which rows are in use.
    std::fill(used_.begin(), used_.end(), false);
    if (pictures_.size() > rows) {
        pictures_.resize(rows);
        earlier_.resize(rows);
        used_.resize(rows);
    }
}

void paint_faithful_status(draw::Painter& painter, const Plane& plane, int theme, bool refining,
                           double progress, size_t uncertain) {
    const int t = theme_slot(theme);
    const draw::Rect r = plane.rect;
    if (refining) {
        constexpr float BAR = 3.0f;
        // The filled part of the bar is progress · width, measured from the left edge.
        const float filled = r.min_x + static_cast<float>(std::clamp(progress, 0.0, 1.0)) * r.width();
        painter.rect_filled({r.min_x, r.max_y - BAR, r.max_x, r.max_y}, 0.0f, MINOR_GRID[t]);
        painter.rect_filled({r.min_x, r.max_y - BAR, filled, r.max_y}, 0.0f, AXIS_LINE[t]);
        char text[48];
        // The percentage is truncated, so 0.999 shows 99%.
        const int n = std::snprintf(text, sizeof text, "Refining %d%%", static_cast<int>(progress * 100));
        painter.text({r.max_x - 8.0f, r.max_y - BAR - 4.0f}, draw::Anchor::RightBottom,
                     draw::Font::Proportional, TICK_FONT_SIZE, TICK_TEXT[t],
                     std::string_view(text, static_cast<size_t>(std::max(n, 0))));
        return;
    }
    // Once refinement is finished, text appears only when uncertain pixels are left.
    if (uncertain == 0) return;
    char text[64];
    const int n =
        std::snprintf(text, sizeof text, "%zu pixel%s uncertain", uncertain, uncertain == 1 ? "" : "s");
    painter.text({r.max_x - 8.0f, r.max_y - 6.0f}, draw::Anchor::RightBottom, draw::Font::Proportional,
                 TICK_FONT_SIZE, TICK_TEXT[t], std::string_view(text, static_cast<size_t>(std::max(n, 0))));
}

} // namespace plot2d

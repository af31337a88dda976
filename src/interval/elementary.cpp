// The language's built-in functions over decorated interval sets.
//
// Library values are rounded to nearest by glibc within a couple of ulps; each is widened outward by
// LIBM_ULPS (more for the hyperbolic and special functions), except at the points where the value is
// known exactly (sin 0 = 0, exp 0 = 1, ln 1 = 0 ...), so that exact zeros stay exact.
//
// [SECTION] Helpers
// [SECTION] Trigonometric functions
// [SECTION] Monotone functions
// [SECTION] Steps and waves
// [SECTION] Special functions
// [SECTION] Two and three arguments
// [SECTION] Dispatch
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "expr/builtins.h"
#include "interval/interval.h"
#include "interval/kernels.h"
#include "interval/special.h"

namespace interval {

using kernel::map;
using kernel::map2;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

constexpr int LIBM_ULPS = 4;
constexpr int HYPERBOLIC_ULPS = 8;

constexpr double PI_D = std::numbers::pi;         // below π
const Interval PI_IV{PI_D, 0x1.921fb54442d19p+1}; // π lies between the double and the next one up
constexpr double HALF_PI_D = std::numbers::pi / 2;

// Beyond this magnitude an argument's place in the period is not worth resolving: sin and cos give
// [-1, 1], tan and cot everything.
constexpr double PERIODIC_LIMIT = 0x1p40;

// Whether [lo, hi] may hold a point offset + n·π (n whole), from the quotients (v - offset) / π with
// a margin for their rounding and for the double π: the first and last such n, or false.
bool multiples_of_pi(double lo, double hi, double offset, double& n0, double& n1) {
    const double q_lo = (lo - offset) / PI_D, q_hi = (hi - offset) / PI_D;
    const double margin_lo = (std::fabs(q_lo) + 1) * 0x1p-48, margin_hi = (std::fabs(q_hi) + 1) * 0x1p-48;
    n0 = std::ceil(q_lo - margin_lo);
    n1 = std::floor(q_hi + margin_hi);
    return n0 <= n1;
}

bool is_even(double n) { return std::fmod(n, 2.0) == 0.0; }

// f at v, widened by `ulps` each way, clipped to [floor, ceil].
struct Bounds {
    double lo, hi;
};
Bounds widen(double v, int ulps, double floor = -INF, double ceil = INF) {
    return {std::max(floor, ulps_down(v, ulps)), std::min(ceil, ulps_up(v, ulps))};
}

// Clips a piece to the domain [lo, hi]; the decoration drops to None when some of it falls outside.
bool in_domain(Interval x, double lo, double hi, Interval& part, Dec& dec) {
    if (!kernel::clip(x, lo, hi, part)) {
        dec = Dec::None;
        return false;
    }
    if (part.lo != x.lo || part.hi != x.hi) dec = Dec::None;
    return true;
}

// Midpoint and an upper bound of the radius of a bounded piece.
void mid_rad(Interval x, double& mid, double& rad) {
    mid = x.lo + 0.5 * (x.hi - x.lo);
    if (!std::isfinite(mid)) mid = 0.5 * x.lo + 0.5 * x.hi;
    rad = std::max(sub_up(mid, x.lo), sub_up(x.hi, mid));
}

// Lipschitz enclosure: f(mid) ± (err + L·rad), intersected with the function's range.
Interval lipschitz(double f_mid, double err, double lipschitz_bound, double range_lo, double range_hi,
                   double rad) {
    const double spread = add_up(err, mul_up(lipschitz_bound, rad));
    return {std::max(range_lo, sub_dn(f_mid, spread)), std::min(range_hi, add_up(f_mid, spread))};
}

//-----------------------------------------------------------------------------
// [SECTION] Trigonometric functions
//-----------------------------------------------------------------------------

// Odd functions keep the sign of a small argument: widening a subnormal result by ulps must not
// cross 0.
double keep_sign_dn(double bound, double v) { return v > 0 ? std::max(0.0, bound) : bound; }
double keep_sign_up(double bound, double v) { return v < 0 ? std::min(0.0, bound) : bound; }

// Bounds of sin or cos at one point, from one library call.
Bounds sin_at(double v) {
    if (v == 0) return {0.0, 0.0};
    Bounds b = widen(std::sin(v), LIBM_ULPS, -1, 1);
    if (std::fabs(v) < 1) b = {keep_sign_dn(b.lo, v), keep_sign_up(b.hi, v)};
    return b;
}
Bounds cos_at(double v) { return v == 0 ? Bounds{1.0, 1.0} : widen(std::cos(v), LIBM_ULPS, -1, 1); }

// sin (offset π/2: its extremes are at π/2 + nπ, maxima for even n) or cos (offset 0, maxima at even
// multiples of π).
Interval sine_like(Interval x, bool cosine) {
    if (!(std::fabs(x.lo) < PERIODIC_LIMIT && std::fabs(x.hi) < PERIODIC_LIMIT) || x.hi - x.lo >= 2 * PI_D)
        return {-1.0, 1.0};
    const Bounds a = cosine ? cos_at(x.lo) : sin_at(x.lo);
    const Bounds b = x.is_point() ? a : (cosine ? cos_at(x.hi) : sin_at(x.hi));
    Interval r{std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
    double n0, n1;
    if (multiples_of_pi(x.lo, x.hi, cosine ? 0.0 : HALF_PI_D, n0, n1)) {
        if (n1 > n0 || is_even(n0)) r.hi = 1.0;
        if (n1 > n0 || !is_even(n0)) r.lo = -1.0;
    }
    return r;
}

// tan (poles at π/2 + nπ, increasing between them) and cot (poles at nπ, decreasing).
Dec tan_like(Interval x, bool cot, Set& out) {
    double n0, n1;
    if (!(std::fabs(x.lo) < PERIODIC_LIMIT && std::fabs(x.hi) < PERIODIC_LIMIT) || x.hi - x.lo >= PI_D) {
        add(out, -INF, INF);
        return Dec::None;
    }
    auto value = [cot](double v) {
        if (cot) {
            double s, c;
            expr::builtin::sin_cos(v, s, c);
            return c / s;
        }
        return std::tan(v);
    };
    const int ulps = 2 * LIBM_ULPS;
    auto dn = [&](double v) {
        if (cot) return ulps_down(value(v), ulps);
        return v == 0 ? 0.0
                      : (std::fabs(v) < 1 ? keep_sign_dn(ulps_down(value(v), ulps), v)
                                          : ulps_down(value(v), ulps));
    };
    auto up = [&](double v) {
        if (cot) return ulps_up(value(v), ulps);
        return v == 0
                   ? 0.0
                   : (std::fabs(v) < 1 ? keep_sign_up(ulps_up(value(v), ulps), v) : ulps_up(value(v), ulps));
    };
    const bool pole = multiples_of_pi(x.lo, x.hi, cot ? 0.0 : HALF_PI_D, n0, n1);
    if (!pole) {
        add(out, cot ? Interval{dn(x.hi), up(x.lo)} : Interval{dn(x.lo), up(x.hi)});
        return Dec::Continuous;
    }
    // A pole inside (or too close to tell): the branch before it runs off to one end, the branch after
    // it comes from the other. The only pole that is a double is cot's at 0, which has no value.
    if (cot) {
        if (x.lo != 0) add(out, -INF, up(x.lo));
        if (x.hi != 0) add(out, dn(x.hi), INF);
    } else {
        add(out, dn(x.lo), INF);
        add(out, -INF, up(x.hi));
    }
    return Dec::None;
}

//-----------------------------------------------------------------------------
// [SECTION] Monotone functions
//-----------------------------------------------------------------------------

// f over a piece clipped to [lo, hi], increasing, exact where `exact_at` is hit (with value `exact`).
template <class F>
Dec increasing_into(Interval x, Set& out, F f, int ulps, double dom_lo = -INF, double dom_hi = INF,
                    double range_lo = -INF, double range_hi = INF, double exact_at = NAN,
                    double exact = NAN) {
    Dec dec = Dec::Continuous;
    Interval part;
    if (!in_domain(x, dom_lo, dom_hi, part, dec)) return dec;
    // An increasing function through 0 at 0 has the sign of its argument.
    const bool odd = exact_at == 0 && exact == 0;
    auto dn = [&](double v) {
        if (v == exact_at) return exact;
        const double b = std::max(range_lo, ulps_down(f(v), ulps));
        return odd ? keep_sign_dn(b, v) : b;
    };
    auto up = [&](double v) {
        if (v == exact_at) return exact;
        const double b = std::min(range_hi, ulps_up(f(v), ulps));
        return odd ? keep_sign_up(b, v) : b;
    };
    add(out, dn(part.lo), up(part.hi));
    return dec;
}

template <class F>
Dec decreasing_into(Interval x, Set& out, F f, int ulps, double dom_lo, double dom_hi, double range_lo,
                    double range_hi, double exact_at = NAN, double exact = NAN) {
    Dec dec = Dec::Continuous;
    Interval part;
    if (!in_domain(x, dom_lo, dom_hi, part, dec)) return dec;
    auto dn = [&](double v) { return v == exact_at ? exact : std::max(range_lo, ulps_down(f(v), ulps)); };
    auto up = [&](double v) { return v == exact_at ? exact : std::min(range_hi, ulps_up(f(v), ulps)); };
    add(out, dn(part.hi), up(part.lo));
    return dec;
}

// Logarithms on (0, ∞): the end 0 is a limit (-∞) and has no value.
template <class F> Dec log_into(Interval x, Set& out, F f) {
    Dec dec = Dec::Continuous;
    Interval part;
    if (!in_domain(x, 0.0, INF, part, dec)) return dec;
    if (part.hi == 0) return Dec::None;
    if (part.lo == 0) dec = Dec::None;
    auto exact = [](double v, double& r) {
        if (v == 1) {
            r = 0;
            return true;
        }
        return false;
    };
    auto dn = [&](double v) {
        double r;
        if (v == 0) return -INF;
        return exact(v, r) ? r : ulps_down(f(v), LIBM_ULPS);
    };
    auto up = [&](double v) {
        double r;
        if (v == 0) return -INF;
        return exact(v, r) ? r : ulps_up(f(v), LIBM_ULPS);
    };
    add(out, dn(part.lo), up(part.hi));
    return dec;
}

// atanh on (-1, 1), the ends ±1 being limits without values.
Dec atanh_into(Interval x, Set& out) {
    Dec dec = Dec::Continuous;
    Interval part;
    if (!in_domain(x, -1.0, 1.0, part, dec)) return dec;
    if (part.lo == 1 || part.hi == -1) return Dec::None;
    if (part.lo == -1 || part.hi == 1) dec = Dec::None;
    const double lo =
        part.lo == -1 ? -INF : keep_sign_dn(ulps_down(std::atanh(part.lo), HYPERBOLIC_ULPS), part.lo);
    const double hi =
        part.hi == 1 ? INF : keep_sign_up(ulps_up(std::atanh(part.hi), HYPERBOLIC_ULPS), part.hi);
    add(out, lo, hi);
    return dec;
}

Dec sqrt_into(Interval x, Set& out) {
    Dec dec = Dec::Continuous;
    Interval part;
    if (!in_domain(x, 0.0, INF, part, dec)) return dec;
    add(out, sqrt_dn(part.lo), sqrt_up(part.hi));
    return dec;
}

//-----------------------------------------------------------------------------
// [SECTION] Steps and waves
//-----------------------------------------------------------------------------

// A non-decreasing step function g with whole values over a piece: its values at the ends and every
// whole number between (up to MAX_PIECES of them) as separate points.
template <class G> Dec steps_into(Interval x, Set& out, G g) {
    const double k0 = g(x.lo), k1 = g(x.hi);
    if (k0 == k1) {
        add(out, k0, k0);
        return Dec::Continuous;
    }
    if (!(std::isfinite(k0) && std::isfinite(k1)) || k1 - k0 >= MAX_PIECES) {
        add(out, k0, k1);
        return Dec::Defined;
    }
    for (double k = k0; k <= k1; ++k) add(out, k, k);
    return Dec::Defined;
}

// x - trunc(x): within each stretch where trunc is constant it is x minus that whole number.
Dec fract_into(Interval x, Set& out) {
    const double t0 = std::trunc(x.lo), t1 = std::trunc(x.hi);
    if (!(std::isfinite(t0) && std::isfinite(t1)) || t1 - t0 >= MAX_PIECES) {
        add(out, -1.0, 1.0);
        return Dec::Defined;
    }
    for (double t = t0; t <= t1; ++t) {
        // trunc(v) = t for v in [t, t + 1) (t > 0), (t - 1, t] (t < 0), (-1, 1) (t = 0).
        const double lo = t > 0 ? t : t - 1, hi = t < 0 ? t : t + 1;
        Interval part;
        if (kernel::clip(x, lo, hi, part)) add(out, kernel::sub(part, {t, t}));
    }
    return t0 == t1 ? Dec::Continuous : Dec::Defined;
}

Dec sign_into(Interval x, Set& out) {
    if (x.lo > 0)
        add(out, 1.0, 1.0);
    else if (x.hi < 0)
        add(out, -1.0, -1.0);
    else if (x.lo == 0 && x.hi == 0)
        add(out, 0.0, 0.0);
    else {
        if (x.lo < 0) add(out, -1.0, -1.0);
        add(out, 0.0, 0.0);
        if (x.hi > 0) add(out, 1.0, 1.0);
        return Dec::Defined;
    }
    return Dec::Continuous;
}

Dec step_into(Interval x, Set& out) {
    if (x.lo >= 0)
        add(out, 1.0, 1.0);
    else if (x.hi < 0)
        add(out, 0.0, 0.0);
    else {
        add(out, 0.0, 0.0);
        add(out, 1.0, 1.0);
        return Dec::Defined;
    }
    return Dec::Continuous;
}

// 2π, which the sawtooth divides by (its double 6.283185307179586 lies just below).
const Interval TAU_IV{2 * PI_D, 2 * 0x1.921fb54442d19p+1};
// 2/π, which the triangle wave scales by (0.6366197723675814 lies just below).
const Interval TWO_OVER_PI_IV{0.6366197723675814, 0x1.45f306dc9c883p-1};

Dec saw_into(Interval x, Set& out) {
    // 2(h - floor(h + 1/2)) with h = x / 2π, one piece per whole part.
    const Interval h = kernel::div_nonzero(x, TAU_IV);
    const double k0 = std::floor(h.lo + 0.5), k1 = std::floor(h.hi + 0.5);
    if (!(std::isfinite(k0) && std::isfinite(k1)) || k1 - k0 >= MAX_PIECES) {
        add(out, -1.0, 1.0);
        return Dec::Defined;
    }
    for (double k = k0; k <= k1; ++k) {
        Interval part;
        if (!kernel::clip(h, k - 0.5, k + 0.5, part)) continue;
        const Interval r = kernel::mul({2, 2}, kernel::sub(part, {k, k}));
        add(out, std::max(-1.0, r.lo), std::min(1.0, r.hi));
    }
    return k0 == k1 ? Dec::Continuous : Dec::Defined;
}

//-----------------------------------------------------------------------------
// [SECTION] Special functions
//-----------------------------------------------------------------------------

// The language's erf is Abramowitz-Stegun 7.1.26, within 1.5e-7 of the true one: the enclosure
// holds both.
constexpr double ERF_APPROXIMATION = 1.5e-7;

Dec erf_into(Interval x, Set& out) {
    auto dn = [](double v) {
        if (v == -INF) return -1.0;
        return std::max(-1.0, sub_dn(ulps_down(std::erf(v), LIBM_ULPS), ERF_APPROXIMATION));
    };
    auto up = [](double v) {
        if (v == INF) return 1.0;
        return std::min(1.0, add_up(ulps_up(std::erf(v), LIBM_ULPS), ERF_APPROXIMATION));
    };
    add(out, dn(x.lo), up(x.hi));
    return Dec::Continuous;
}

// Γ: the true function and the language's Lanczos form agree to about 1e-15 relative; both are
// inside a relative 1e-12 of tgamma. The language's form overflows from x ≈ 142.4 on and has no
// value within 1e-11 of a pole.
constexpr double GAMMA_RELATIVE = 1e-12;
constexpr double GAMMA_LANCZOS_OVERFLOW = 142.0;
constexpr double GAMMA_POLE_SLACK = 1e-11;
constexpr double GAMMA_MIN_AT = 1.4616321449683623; // the minimum of Γ on (0, ∞)
constexpr double GAMMA_MIN = 0.8856031944108887;

Interval gamma_at(double v) {
    const double g = std::tgamma(v);
    if (v >= GAMMA_LANCZOS_OVERFLOW || std::isinf(g)) {
        if (v > 0) return {std::isinf(g) ? MAX_FINITE : sub_dn(g, std::fabs(g) * GAMMA_RELATIVE), INF};
    }
    const double slack = std::fabs(g) * GAMMA_RELATIVE;
    return {sub_dn(g, slack), add_up(g, slack)};
}

// Γ over a piece of (0, ∞) (x.lo may be 0, a pole approached from the right).
Interval gamma_positive(Interval x) {
    const double hi_at_lo = x.lo == 0 ? INF : gamma_at(x.lo).hi;
    const double hi_at_hi = x.hi == INF ? INF : gamma_at(x.hi).hi;
    double lo;
    if (x.lo <= GAMMA_MIN_AT + 1e-9 && x.hi >= GAMMA_MIN_AT - 1e-9)
        lo = ulps_down(GAMMA_MIN, 4) * (1 - GAMMA_RELATIVE);
    else if (x.hi < GAMMA_MIN_AT)
        lo = gamma_at(x.hi).lo;
    else
        lo = x.lo == 0 ? gamma_at(x.hi).lo : gamma_at(x.lo).lo;
    return {std::max(0.0, lo), std::max(hi_at_lo, hi_at_hi)};
}

// Γ over a piece inside one interval (-k-1, -k) between poles, by reflection:
// Γ(x) = π / (sin(πx) Γ(1 - x)).
Set gamma_between_poles(Interval x) {
    const Set s = sin(make_set(kernel::mul(PI_IV, x)));
    const Set g = make_set(gamma_positive(kernel::sub({1, 1}, x)));
    return div(make_set(PI_IV), mul(s, g));
}

// Γ on (q - 1, q) for a pole q <= 0 is negative for even q and positive for odd q.
double sign_left_of(double q) { return is_even(q) ? -1.0 : 1.0; }

// The values of Γ over `part` (between two poles), with the side towards `pole` unbounded in the sign
// of Γ there.
void gamma_towards_pole(Interval part, double sign, Set& out, Dec& dec) {
    const Set g = gamma_between_poles(part);
    if (g.dec < dec) dec = g.dec;
    if (g.empty()) return;
    add(out, sign > 0 ? Interval{g.lo(), INF} : Interval{-INF, g.hi()});
}

Dec gamma_into(Interval x, Set& out) {
    if (x.lo > 0) {
        add(out, gamma_positive(x));
        return Dec::Continuous;
    }
    if (!std::isfinite(x.lo)) {
        add(out, -INF, INF);
        return Dec::None;
    }
    // Poles 0, -1, -2, ... inside the piece.
    const double first = std::ceil(x.lo), last = std::min(0.0, std::floor(x.hi));
    if (last - first >= 1) {
        add(out, -INF, INF);
        return Dec::None;
    }
    // The language's form has no value within GAMMA_POLE_SLACK of a pole.
    Dec dec = Dec::Continuous;
    if (std::ceil(x.lo - GAMMA_POLE_SLACK) <= std::min(0.0, std::floor(x.hi + GAMMA_POLE_SLACK)))
        dec = Dec::None;
    if (first > last) { // between two poles, all below 0
        const Set g = gamma_between_poles(x);
        for (int k = 0; k < g.count; ++k) add(out, g.piece[k]);
        return g.empty() ? Dec::None : min_dec(dec, g.dec);
    }
    // One pole p: each side runs off to ±∞ with the sign of Γ there.
    const double p = first;
    if (x.lo < p) gamma_towards_pole({x.lo, next_down(p)}, sign_left_of(p), out, dec);
    if (x.hi > p) {
        if (p == 0)
            add(out, gamma_positive({0.0, x.hi}));
        else
            gamma_towards_pole({next_up(p), x.hi}, -sign_left_of(p), out, dec);
    }
    return Dec::None;
}

// Bessel J0: |J0'| = |J1| <= 0.5819; J0 lies in [-0.4028, 1]. glibc's j0 is good to about 1e-15
// absolute; the language's own form switches to a two-term asymptotic series at |x| = 8 with a step
// of about 1e-6 there.
constexpr double J1_BOUND = 0.5819;
constexpr double J0_MIN = -0.40276;
constexpr double J0_ERROR_NEAR = 1e-13, J0_ERROR_FAR = 2e-6, J0_SEAM = 8.0;

Dec j0_into(Interval x, Set& out) {
    if (!(std::isfinite(x.lo) && std::isfinite(x.hi)) || x.hi - x.lo > 4) {
        add(out, J0_MIN, 1.0);
        return Dec::Defined;
    }
    double mid, rad;
    mid_rad(x, mid, rad);
    const double err = std::fabs(mid) + rad > J0_SEAM ? J0_ERROR_FAR : J0_ERROR_NEAR;
    add(out, lipschitz(::j0(mid), err, J1_BOUND, J0_MIN, 1.0, rad));
    const bool seam = x.contains(J0_SEAM) || x.contains(-J0_SEAM);
    return seam && !x.is_point() ? Dec::Defined : Dec::Continuous;
}

// sinc: |sinc'| <= 0.4362, sinc in [-0.2173, 1], and |sinc x| <= 1/|x|.
constexpr double SINC_SLOPE = 0.4362;
constexpr double SINC_MIN = -0.21724;

Dec sinc_into(Interval x, Set& out) {
    if (x.is_point()) {
        const double v = x.lo;
        if (v == 0)
            add(out, 1.0, 1.0);
        else if (std::isinf(v))
            add(out, 0.0, 0.0);
        else {
            const Bounds b = widen(std::sin(v) / v, 2 * LIBM_ULPS, SINC_MIN, 1.0);
            add(out, b.lo, b.hi);
        }
        return Dec::Continuous;
    }
    double lo = SINC_MIN, hi = 1.0;
    const double away = x.lo > 0 ? x.lo : (x.hi < 0 ? -x.hi : 0.0);
    if (away >= 1) {
        const double bound = div_up(1.0, away);
        lo = std::max(lo, -bound);
        hi = std::min(hi, bound);
    }
    if (std::isfinite(x.lo) && std::isfinite(x.hi)) {
        double mid, rad;
        mid_rad(x, mid, rad);
        const double f_mid = mid == 0 ? 1.0 : std::sin(mid) / mid;
        const Interval l = lipschitz(f_mid, std::fabs(f_mid) * 1e-15 + 1e-300, SINC_SLOPE, lo, hi, rad);
        lo = l.lo;
        hi = l.hi;
    }
    add(out, lo, std::max(lo, hi));
    return Dec::Continuous;
}

Dec sigmoid_into(Interval x, Set& out) {
    auto f = [](double v) { return 1.0 / (std::exp(-v) + 1.0); };
    return increasing_into(x, out, f, LIBM_ULPS + 2, -INF, INF, 0.0, 1.0, 0.0, 0.5);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Two and three arguments
//-----------------------------------------------------------------------------

Set sin(const Set& x) {
    return map(x, [](Interval v, Set& out) {
        add(out, sine_like(v, false));
        return Dec::Continuous;
    });
}

Set cos(const Set& x) {
    return map(x, [](Interval v, Set& out) {
        add(out, sine_like(v, true));
        return Dec::Continuous;
    });
}

Set sqrt(const Set& x) { return map(x, sqrt_into); }

Set hypot(const Set& a, const Set& b) { return sqrt(add(square(a), square(b))); }

namespace {

// The angle of the points of a box that neither holds the origin nor crosses the negative x axis:
// the extremes are at its corners. `lower` says the box's y = 0 edge belongs to the half plane below
// (angle -π there).
Interval corner_angles(Interval y, Interval x, bool lower) {
    const double y_lo = lower && y.lo == 0 ? -0.0 : y.lo, y_hi = lower && y.hi == 0 ? -0.0 : y.hi;
    const double a[4] = {std::atan2(y_lo, x.lo), std::atan2(y_lo, x.hi), std::atan2(y_hi, x.lo),
                         std::atan2(y_hi, x.hi)};
    const double pi_up = PI_IV.hi;
    return {std::max(-pi_up, ulps_down(kernel::min4(a[0], a[1], a[2], a[3]), LIBM_ULPS)),
            std::min(pi_up, ulps_up(kernel::max4(a[0], a[1], a[2], a[3]), LIBM_ULPS))};
}

Dec atan2_into(Interval y, Interval x, Set& out) {
    if (y.contains(0) && x.contains(0)) {
        // The language takes atan2(0, 0) = 0; around the origin every angle occurs.
        if (y.is_point() && x.is_point()) {
            add(out, 0.0, 0.0);
            return Dec::Continuous;
        }
        add(out, -PI_IV.hi, PI_IV.hi);
        return Dec::Defined;
    }
    if (x.hi < 0 && y.contains(0)) {
        // Across the negative x axis the angle jumps from π (on and above it) to -π (below).
        add(out, corner_angles({0.0, y.hi}, x, false));
        if (y.lo < 0) {
            add(out, corner_angles({y.lo, 0.0}, x, true));
            add(out, -PI_IV.hi, -PI_IV.lo);
            return Dec::Defined;
        }
        return Dec::Continuous;
    }
    add(out, corner_angles(y, x, false));
    return Dec::Continuous;
}

// Pointwise min or max of two pieces.
Interval min_piece(Interval a, Interval b) { return {std::min(a.lo, b.lo), std::min(a.hi, b.hi)}; }
Interval max_piece(Interval a, Interval b) { return {std::max(a.lo, b.lo), std::max(a.hi, b.hi)}; }

// min and max where one operand has no value: the other is the result there.
template <class F> Set ignoring_missing(const Set& a, const Set& b, F pick) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    Set out = map2(a, b, [&](Interval x, Interval y, Set& r) {
        add(r, pick(x, y));
        return Dec::Continuous;
    });
    if (!a.defined())
        for (int k = 0; k < b.count; ++k) add(out, b.piece[k]);
    if (!b.defined())
        for (int k = 0; k < a.count; ++k) add(out, a.piece[k]);
    out.dec = a.continuous() && b.continuous() ? Dec::Continuous
                                               : (a.defined() || b.defined() ? Dec::Defined : Dec::None);
    return out;
}

Set strict_pick(const Set& a, const Set& b, Interval (*pick)(Interval, Interval)) {
    return map2(a, b, [pick](Interval x, Interval y, Set& r) {
        add(r, pick(x, y));
        return Dec::Continuous;
    });
}

Set union_of(const Set& a, const Set& b, Dec dec) {
    Set out = a;
    for (int k = 0; k < b.count; ++k) add(out, b.piece[k]);
    out.dec = out.empty() ? Dec::None : dec;
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Conditions
//-----------------------------------------------------------------------------

// A comparison's value is a signed difference whose sign is the answer (expr.h), a continuous real
// function of its operands, except for the zero where the sides are equal: -0 (true) for the
// non-strict comparisons, +0 (false) for the strict ones. Differences of doubles are never smaller
// than the least subnormal, so that zero is enclosed as -TINY or +TINY: a true -0 is never read as
// false (lo > 0) nor a false +0 as true (hi < 0), under `not` as well, and a box that only touches
// the boundary of a strict comparison is certainly false there.
constexpr double TINY = std::numeric_limits<double>::denorm_min();

Set signed_zero_aware(const Set& s, bool zero_is_true) {
    const double zero = zero_is_true ? -TINY : TINY;
    Set out{};
    for (int k = 0; k < s.count; ++k) {
        Interval p = s.piece[k];
        if (p.lo == 0) p.lo = std::min(zero, p.hi == 0 ? zero : p.hi);
        if (p.hi == 0) p.hi = std::max(zero, p.lo);
        add(out, p);
    }
    out.dec = s.dec;
    return out;
}

Set difference_condition(const Set& a, const Set& b, bool zero_is_true) {
    return signed_zero_aware(sub(a, b), zero_is_true);
}

// |a - b| (equal) or -|a - b| (not equal).
Set distance_condition(const Set& a, const Set& b, bool equal) {
    const Set d = map(sub(a, b), [](Interval v, Set& out) {
        add(out, kernel::abs(v));
        return Dec::Continuous;
    });
    return signed_zero_aware(equal ? d : neg(d), equal);
}

// The three ways a condition can stand over a box: true at every point, false at every point (both
// also where it is defined only in part: nothing is claimed where it has no value), or either.
enum class Holds : uint8_t { Always, Never, Maybe };

Holds holds(const Set& p) {
    if (p.hi() < 0) return Holds::Always;
    if (p.lo() > 0) return Holds::Never;
    return Holds::Maybe;
}

// v {p}: v where p holds, no value where it fails or has none.
Set restrict(const Set& v, const Set& p) {
    if (p.empty() || v.empty()) return nowhere();
    switch (holds(p)) {
    case Holds::Never:
        return nowhere();
    case Holds::Always: {
        Set out = v;
        if (!p.defined()) out.dec = Dec::None;
        return out;
    }
    case Holds::Maybe:
        break;
    }
    Set out = v;
    out.dec = Dec::None; // the boundary runs through the box: no value beyond it
    return out;
}

// {p: v, w}: the branch p picks; both where p may go either way, then with a jump between them.
Set select(const Set& p, const Set& v, const Set& w) {
    if (p.empty()) return nowhere();
    const Dec p_dec = p.defined() ? Dec::Continuous : Dec::None;
    auto weaken = [p_dec](Set s) {
        s.dec = min_dec(s.dec, p_dec);
        return s;
    };
    switch (holds(p)) {
    case Holds::Always:
        return weaken(v);
    case Holds::Never:
        return weaken(w);
    case Holds::Maybe:
        break;
    }
    return union_of(v, w, min_dec(min_dec(Dec::Defined, p_dec), min_dec(v.dec, w.dec)));
}

} // namespace

Set atan2(const Set& y, const Set& x) { return map2(y, x, atan2_into); }

//-----------------------------------------------------------------------------
// [SECTION] Dispatch
//-----------------------------------------------------------------------------

Set call_one(expr::OneArgFn f, const Set& x) {
    using expr::OneArgFn;
    switch (f) {
    case OneArgFn::Sin:
        return sin(x);
    case OneArgFn::Cos:
        return cos(x);
    case OneArgFn::Tan:
        return map(x, [](Interval v, Set& out) { return tan_like(v, false, out); });
    case OneArgFn::Cot:
        return map(x, [](Interval v, Set& out) { return tan_like(v, true, out); });
    case OneArgFn::Sec:
        return div(point(1.0), cos(x));
    case OneArgFn::Csc:
        return div(point(1.0), sin(x));
    case OneArgFn::Asin:
        return map(x, [](Interval v, Set& out) {
            return increasing_into(
                v, out, [](double a) { return std::asin(a); }, LIBM_ULPS, -1, 1, -PI_IV.hi / 2, PI_IV.hi / 2,
                0.0, 0.0);
        });
    case OneArgFn::Acos:
        return map(x, [](Interval v, Set& out) {
            return decreasing_into(
                v, out, [](double a) { return std::acos(a); }, LIBM_ULPS, -1, 1, 0.0, PI_IV.hi, 1.0, 0.0);
        });
    case OneArgFn::Atan:
        return map(x, [](Interval v, Set& out) {
            return increasing_into(
                v, out, [](double a) { return std::atan(a); }, LIBM_ULPS, -INF, INF, -PI_IV.hi / 2,
                PI_IV.hi / 2, 0.0, 0.0);
        });
    case OneArgFn::Sinh:
        return map(x, [](Interval v, Set& out) {
            return increasing_into(
                v, out, [](double a) { return std::sinh(a); }, HYPERBOLIC_ULPS, -INF, INF, -INF, INF, 0.0,
                0.0);
        });
    case OneArgFn::Cosh:
        return map(x, [](Interval v, Set& out) {
            return increasing_into(
                kernel::abs(v), out, [](double a) { return std::cosh(a); }, HYPERBOLIC_ULPS, 0, INF, 1.0, INF,
                0.0, 1.0);
        });
    case OneArgFn::Tanh:
        return map(x, [](Interval v, Set& out) {
            return increasing_into(
                v, out, [](double a) { return std::tanh(a); }, HYPERBOLIC_ULPS, -INF, INF, -1, 1, 0.0, 0.0);
        });
    case OneArgFn::Asinh:
        return map(x, [](Interval v, Set& out) {
            return increasing_into(
                v, out, [](double a) { return std::asinh(a); }, HYPERBOLIC_ULPS, -INF, INF, -INF, INF, 0.0,
                0.0);
        });
    case OneArgFn::Acosh:
        return map(x, [](Interval v, Set& out) {
            return increasing_into(
                v, out, [](double a) { return std::acosh(a); }, HYPERBOLIC_ULPS, 1, INF, 0.0, INF, 1.0, 0.0);
        });
    case OneArgFn::Atanh:
        return map(x, atanh_into);
    case OneArgFn::Sqrt:
        return sqrt(x);
    case OneArgFn::Cbrt:
        return map(x, [](Interval v, Set& out) {
            return increasing_into(
                v, out, [](double a) { return std::cbrt(a); }, LIBM_ULPS, -INF, INF, -INF, INF, 0.0, 0.0);
        });
    case OneArgFn::Abs:
        return map(x, [](Interval v, Set& out) {
            add(out, kernel::abs(v));
            return Dec::Continuous;
        });
    case OneArgFn::Ln:
        return map(
            x, [](Interval v, Set& out) { return log_into(v, out, [](double a) { return std::log(a); }); });
    case OneArgFn::Log:
        return map(
            x, [](Interval v, Set& out) { return log_into(v, out, [](double a) { return std::log10(a); }); });
    case OneArgFn::Log2:
        return map(
            x, [](Interval v, Set& out) { return log_into(v, out, [](double a) { return std::log2(a); }); });
    case OneArgFn::Exp:
        return map(x, [](Interval v, Set& out) {
            return increasing_into(
                v, out, [](double a) { return std::exp(a); }, LIBM_ULPS, -INF, INF, 0.0, INF, 0.0, 1.0);
        });
    case OneArgFn::Floor:
        return map(x, [](Interval v, Set& out) {
            return steps_into(v, out, [](double a) { return std::floor(a); });
        });
    case OneArgFn::Ceil:
        return map(x, [](Interval v, Set& out) {
            return steps_into(v, out, [](double a) { return std::ceil(a); });
        });
    case OneArgFn::Round:
        return map(x, [](Interval v, Set& out) {
            return steps_into(v, out, [](double a) { return std::round(a); });
        });
    case OneArgFn::Fract:
        return map(x, fract_into);
    case OneArgFn::Sign:
        return map(x, sign_into);
    case OneArgFn::Sinc:
        return map(x, sinc_into);
    case OneArgFn::Step:
        return map(x, step_into);
    case OneArgFn::Sq: {
        // 1 where sin x >= 0, else -1.
        const Set s = sin(x);
        if (s.empty()) return s;
        if (s.lo() >= 0) return make_set({1, 1}, s.dec);
        if (s.hi() < 0) return make_set({-1, -1}, s.dec);
        Set out = make_set({-1, -1}, min_dec(s.dec, Dec::Defined));
        add(out, 1.0, 1.0);
        return out;
    }
    case OneArgFn::Tri: {
        const Set a = call_one(OneArgFn::Asin, sin(x));
        return mul(a, make_set(TWO_OVER_PI_IV));
    }
    case OneArgFn::Saw:
        return map(x, saw_into);
    case OneArgFn::Sigmoid:
        return map(x, sigmoid_into);
    case OneArgFn::Erf:
        return map(x, erf_into);
    case OneArgFn::Gamma:
        return map(x, gamma_into);
    case OneArgFn::Fact:
        return map(add(x, point(1.0)), gamma_into);
    case OneArgFn::J0:
        return map(x, j0_into);
    case OneArgFn::Count:
        break;
    default:
        return call_special_one(f, x);
    }
    return entire();
}

Set call_two(expr::TwoArgFn f, const Set& a, const Set& b) {
    using expr::TwoArgFn;
    switch (f) {
    case TwoArgFn::Atan2:
        return atan2(a, b);
    case TwoArgFn::Min:
        return ignoring_missing(a, b, min_piece);
    case TwoArgFn::Max:
        return ignoring_missing(a, b, max_piece);
    case TwoArgFn::Pow:
        return pow(a, b);
    case TwoArgFn::Mod:
        return mod(a, b);
    case TwoArgFn::Hypot:
        return hypot(a, b);
    case TwoArgFn::Less:
        return difference_condition(a, b, false);
    case TwoArgFn::LessEqual:
        return difference_condition(a, b, true);
    case TwoArgFn::Greater:
        return difference_condition(b, a, false);
    case TwoArgFn::GreaterEqual:
        return difference_condition(b, a, true);
    case TwoArgFn::Equal:
        return distance_condition(a, b, true);
    case TwoArgFn::NotEqual:
        return distance_condition(a, b, false);
    case TwoArgFn::And: // no value where either side has none, else the larger
        return strict_pick(a, b, max_piece);
    case TwoArgFn::Or: // the smaller; where one side has no value, the other
        return ignoring_missing(a, b, min_piece);
    case TwoArgFn::Restrict:
        return restrict(a, b);
    case TwoArgFn::Count:
        break;
    default:
        return call_special_two(f, a, b);
    }
    return entire();
}

Set call_three(expr::ThreeArgFn f, const Set& p, const Set& q, const Set& s) {
    using expr::ThreeArgFn;
    switch (f) {
    case ThreeArgFn::Clamp: {
        // Bounds in either order, a missing bound replaced by the other; a missing p stays missing.
        const Set lo = ignoring_missing(q, s, min_piece), hi = ignoring_missing(q, s, max_piece);
        return strict_pick(hi, strict_pick(lo, p, max_piece), min_piece);
    }
    case ThreeArgFn::Lerp:
        return add(mul(sub(q, p), s), p);
    case ThreeArgFn::Ifpos: {
        // q where p >= 0, s where p < 0 or has no value.
        if (p.empty()) return s;
        if (p.defined() && p.lo() >= 0) return q;
        if (p.hi() < 0) return s;
        return union_of(q, s, min_dec(Dec::Defined, min_dec(q.dec, s.dec)));
    }
    case ThreeArgFn::Count:
        break;
    case ThreeArgFn::Select:
        return select(p, q, s);
    }
    return entire();
}

} // namespace interval

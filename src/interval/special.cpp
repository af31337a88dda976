// Enclosures of the special functions.
//
// Each function is split into pieces on which it is monotone (or, for the oscillating sine integral and
// Fresnel integrals, bounded in slope) and evaluated at the ends of a piece by the same function the
// point evaluators call (expr/special.h: Boost.Math, computed in long double for double results). The
// values are widened by SPECIAL_ULPS, several times the few ulps Boost.Math documents for these
// functions in double precision, and by SPECIAL_ABSOLUTE around the functions' zeros away from 0 (ln Γ
// at 1 and 2, ψ, Ei, Chi and li), where a relative error says little. A function with a zero at 0
// keeps exact zeros exact and the sign of its argument.
//
// Without an enclosure (an undecorated unbounded set, so a plot leaves what depends on them uncertain):
// ci, the Airy functions, zeta, polygamma, the Bessel functions, the incomplete gamma functions and
// the derivative helpers.
#include "interval/special.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "expr/special.h"
#include "interval/kernels.h"

namespace interval {

namespace {

namespace sf = expr::special;
using kernel::map;

constexpr int SPECIAL_ULPS = 16;
constexpr double SPECIAL_ABSOLUTE = 0x1p-48; // about 3.6e-15

// Where the function crosses 0 away from 0 itself (so small values there carry absolute error).
enum class Zero : uint8_t { AtOrigin, Elsewhere, None };

double lower_bound(double v, Zero zero, double arg) {
    if (std::isnan(v)) return -INF;
    double b = ulps_down(v, SPECIAL_ULPS);
    if (zero == Zero::Elsewhere) b = sub_dn(b, SPECIAL_ABSOLUTE);
    if (zero == Zero::AtOrigin && arg > 0) b = std::max(0.0, b);
    return b;
}

double upper_bound(double v, Zero zero, double arg) {
    if (std::isnan(v)) return INF;
    double b = ulps_up(v, SPECIAL_ULPS);
    if (zero == Zero::Elsewhere) b = add_up(b, SPECIAL_ABSOLUTE);
    if (zero == Zero::AtOrigin && arg < 0) b = std::min(0.0, b);
    return b;
}

// What one monotone piece of a function looks like: its domain [lo, hi] with ends that are limits
// without a value where `open_lo` / `open_hi`, its range, and where its zero is (exact at 0 when
// Zero::AtOrigin).
struct Piece {
    double lo, hi;
    bool open_lo, open_hi;
    double range_lo, range_hi;
    Zero zero;
    // An absolute error beyond the ulps at v, f(v) = fv, where the function magnifies its argument's.
    double (*extra_error)(double v, double fv) = nullptr;
};

// f over the part of x inside the piece, increasing or decreasing there. `limit_lo` and `limit_hi` are
// the values at open ends (±∞).
template <class F>
Dec monotone_into(Interval x, Set& out, F f, const Piece& p, bool increasing, double limit_lo = -INF,
                  double limit_hi = INF) {
    Interval part;
    if (!kernel::clip(x, p.lo, p.hi, part)) return Dec::None;
    Dec dec = part.lo != x.lo || part.hi != x.hi ? Dec::None : Dec::Continuous;
    if ((p.open_lo && part.hi == p.lo) || (p.open_hi && part.lo == p.hi)) return Dec::None;
    if ((p.open_lo && part.lo == p.lo) || (p.open_hi && part.hi == p.hi)) dec = Dec::None;
    auto at = [&](double v, bool low) {
        if (p.zero == Zero::AtOrigin && v == 0) return 0.0;
        if (p.open_lo && v == p.lo) return limit_lo;
        if (p.open_hi && v == p.hi) return limit_hi;
        const double fv = f(v);
        const double extra = p.extra_error != nullptr ? p.extra_error(v, fv) : 0.0;
        return low ? std::max(p.range_lo, sub_dn(lower_bound(fv, p.zero, v), extra))
                   : std::min(p.range_hi, add_up(upper_bound(fv, p.zero, v), extra));
    };
    const double lo = increasing ? at(part.lo, true) : at(part.hi, true);
    const double hi = increasing ? at(part.hi, false) : at(part.lo, false);
    add(out, lo, std::max(lo, hi));
    return dec;
}

// A function with |f'| <= slope over a piece: f(mid) widened by slope · radius (mid and radius rounded
// outward), within [range_lo, range_hi].
template <class F> Dec sloped_into(Interval x, Set& out, F f, double slope, double range_lo, double range_hi) {
    if (!std::isfinite(x.lo) || !std::isfinite(x.hi)) {
        add(out, range_lo, range_hi);
        return Dec::Continuous;
    }
    const double mid = x.lo + 0.5 * (x.hi - x.lo);
    const double rad = std::max(sub_up(mid, x.lo), sub_up(x.hi, mid));
    const double fm = f(mid), spread = mul_up(slope, rad);
    add(out, std::max(range_lo, sub_dn(lower_bound(fm, Zero::Elsewhere, mid), spread)),
        std::min(range_hi, add_up(upper_bound(fm, Zero::Elsewhere, mid), spread)));
    return Dec::Continuous;
}

constexpr double PI_LOW = std::numbers::pi; // just below π
constexpr double SI_MAX = 1.8519370519824663; // Si(π), just above
constexpr double LAMBERT_BRANCH = -0.36787944117144233; // the double just above -1/e
constexpr double LNGAMMA_MIN_AT = 1.4616321449683623;    // where ln Γ has its minimum on (0, ∞)
constexpr double FRESNEL_MAX = 0.78;                      // |S| and |C| stay below 0.7799

Dec erfc_into(Interval x, Set& out) {
    return monotone_into(x, out, sf::erfc, {-INF, INF, false, false, 0.0, 2.0, Zero::None}, false);
}

Dec erfinv_into(Interval x, Set& out) {
    return monotone_into(x, out, sf::erfinv, {-1.0, 1.0, false, false, -INF, INF, Zero::AtOrigin}, true);
}

// Ei decreases from 0 to -∞ on (-∞, 0) and increases from -∞ on (0, ∞); 0 is a pole.
Dec ei_into(Interval x, Set& out) {
    Dec dec = Dec::Continuous;
    bool any = false;
    if (x.lo < 0) {
        dec = min_dec(dec, monotone_into(x, out, sf::ei, {-INF, 0.0, false, true, -INF, 0.0, Zero::None}, false,
                                         0.0, -INF));
        any = true;
    }
    if (x.hi > 0) {
        dec = min_dec(dec, monotone_into(x, out, sf::ei, {0.0, INF, true, false, -INF, INF, Zero::Elsewhere},
                                         true));
        any = true;
    }
    return any && (x.lo > 0 || x.hi < 0) ? dec : Dec::None;
}

// Si increases on [-π, π]; beyond, |Si'| = |sin x / x| <= 1 / π.
Dec si_into(Interval x, Set& out) {
    if (x.lo >= -PI_LOW && x.hi <= PI_LOW)
        return monotone_into(x, out, sf::si, {-INF, INF, false, false, -SI_MAX, SI_MAX, Zero::AtOrigin}, true);
    return sloped_into(x, out, sf::si, 1.0, -SI_MAX, SI_MAX);
}

Dec shi_into(Interval x, Set& out) {
    return monotone_into(x, out, sf::shi, {-INF, INF, false, false, -INF, INF, Zero::AtOrigin}, true);
}

// Chi increases from -∞ on (0, ∞).
Dec chi_into(Interval x, Set& out) {
    return monotone_into(x, out, sf::chi, {0.0, INF, true, false, -INF, INF, Zero::Elsewhere}, true);
}

// li decreases from 0 to -∞ on [0, 1) and increases from -∞ on (1, ∞).
Dec li_into(Interval x, Set& out) {
    Dec dec = Dec::Continuous;
    if (x.lo < 0) dec = Dec::None;
    if (x.lo < 1)
        dec = min_dec(dec, monotone_into(x, out, sf::li, {0.0, 1.0, false, true, -INF, 0.0, Zero::None}, false,
                                         0.0, -INF));
    if (x.hi > 1)
        dec = min_dec(dec, monotone_into(x, out, sf::li, {1.0, INF, true, false, -INF, INF, Zero::Elsewhere},
                                         true));
    if (x.contains(1.0) || x.hi < 0) dec = Dec::None;
    return dec;
}

// Near its branch point -1/e, W is computed from x + 1/e, whose rounding (a few 1e-17) W magnifies by
// its slope W / (x (1 + W)): 1e-14 at x = -0.3678, 1e-9 a few ulps from -1/e.
double lambertw_error(double v, double w) {
    if (!(v < 0)) return 0.0;
    return std::fabs(w / (v * (1.0 + w))) * 1e-16;
}

Dec lambertw_into(Interval x, Set& out) {
    return monotone_into(x, out, sf::lambert_w,
                         {LAMBERT_BRANCH, INF, false, false, -1.0, INF, Zero::AtOrigin, lambertw_error}, true);
}

// ln Γ on (0, ∞): decreasing from +∞ down to its minimum, then increasing.
Dec lngamma_into(Interval x, Set& out) {
    Dec dec = Dec::Continuous;
    if (x.lo <= LNGAMMA_MIN_AT)
        dec = min_dec(dec, monotone_into(x, out, sf::lngamma,
                                         {0.0, LNGAMMA_MIN_AT, true, false, -INF, INF, Zero::Elsewhere}, false,
                                         INF, INF));
    if (x.hi > LNGAMMA_MIN_AT)
        dec = min_dec(dec, monotone_into(x, out, sf::lngamma,
                                         {LNGAMMA_MIN_AT, INF, false, false, -INF, INF, Zero::Elsewhere}, true));
    if (x.lo < LNGAMMA_MIN_AT && x.hi > LNGAMMA_MIN_AT) dec = Dec::Continuous;
    return dec;
}

// ψ increases on (0, ∞) from -∞.
Dec digamma_into(Interval x, Set& out) {
    return monotone_into(x, out, sf::digamma, {0.0, INF, true, false, -INF, INF, Zero::Elsewhere}, true);
}

// Below 1/2 both functions are taken by reflection to 1 - x > 1/2, with the enclosures of sin and cot:
//   ln |Γ(x)| = ln π - ln |sin πx| - ln Γ(1 - x),   ψ(x) = ψ(1 - x) - π cot πx,
// so the poles at 0, -1, -2, ... come from those of ln |sin| and cot. Above 1/2, `direct`.
constexpr double REFLECT_BELOW = 0.5;

template <class Direct, class Reflected>
Set reflected_below_half(const Set& x, Direct direct, Reflected reflected) {
    if (x.empty()) return x;
    Set out{};
    Dec dec = x.dec;
    auto take = [&](const Set& part) {
        for (int k = 0; k < part.count; ++k) add(out, part.piece[k]);
        dec = min_dec(dec, part.empty() ? Dec::None : part.dec);
    };
    for (int k = 0; k < x.count; ++k) {
        const Interval p = x.piece[k];
        if (p.lo < REFLECT_BELOW) take(reflected(make_set({p.lo, std::min(p.hi, REFLECT_BELOW)}, x.dec)));
        if (p.hi > REFLECT_BELOW) take(direct(make_set({std::max(p.lo, REFLECT_BELOW), p.hi}, x.dec)));
    }
    out.dec = out.empty() ? Dec::None : dec;
    return out;
}

Set pi_times(const Set& x) { return mul(make_set(constant(std::numbers::pi)), x); }

Set lngamma_set(const Set& x) {
    return reflected_below_half(
        x, [](const Set& v) { return map(v, lngamma_into); },
        [](const Set& v) {
            const Set ln_pi = make_set({ulps_down(std::log(std::numbers::pi), 2), ulps_up(std::log(std::numbers::pi), 2)});
            const Set ln_sin = call_one(expr::OneArgFn::Ln, call_one(expr::OneArgFn::Abs, sin(pi_times(v))));
            return sub(sub(ln_pi, ln_sin), map(sub(point(1.0), v), lngamma_into));
        });
}

Set digamma_set(const Set& x) {
    return reflected_below_half(
        x, [](const Set& v) { return map(v, digamma_into); },
        [](const Set& v) {
            const Set cot = call_one(expr::OneArgFn::Cot, pi_times(v));
            return sub(map(sub(point(1.0), v), digamma_into), mul(make_set(constant(std::numbers::pi)), cot));
        });
}

// K(m) increases from 0 (m → -∞) to +∞ at m = 1.
Dec ellipk_into(Interval x, Set& out) {
    return monotone_into(
        x, out, [](double m) { return m == -INF ? 0.0 : sf::ellip_k(m); },
        {-INF, 1.0, false, false, 0.0, INF, Zero::None}, true);
}

// E(m) decreases from +∞ (m → -∞) to 1 at m = 1.
Dec ellipe_into(Interval x, Set& out) {
    return monotone_into(x, out, sf::ellip_e, {-INF, 1.0, false, false, 1.0, INF, Zero::None}, false);
}

Dec fresnel_s_into(Interval x, Set& out) { return sloped_into(x, out, sf::fresnel_s, 1.0, -FRESNEL_MAX, FRESNEL_MAX); }
Dec fresnel_c_into(Interval x, Set& out) { return sloped_into(x, out, sf::fresnel_c, 1.0, -FRESNEL_MAX, FRESNEL_MAX); }

} // namespace

Set call_special_one(expr::OneArgFn f, const Set& x) {
    using expr::OneArgFn;
    switch (f) {
    case OneArgFn::Erfc:
        return map(x, erfc_into);
    case OneArgFn::Erfinv:
        return map(x, erfinv_into);
    case OneArgFn::Ei:
        return map(x, ei_into);
    case OneArgFn::Si:
        return map(x, si_into);
    case OneArgFn::Shi:
        return map(x, shi_into);
    case OneArgFn::Chi:
        return map(x, chi_into);
    case OneArgFn::Li:
        return map(x, li_into);
    case OneArgFn::LambertW:
        return map(x, lambertw_into);
    case OneArgFn::Lngamma:
        return lngamma_set(x);
    case OneArgFn::Digamma:
        return digamma_set(x);
    case OneArgFn::EllipK:
        return map(x, ellipk_into);
    case OneArgFn::EllipE:
        return map(x, ellipe_into);
    case OneArgFn::FresnelS:
        return map(x, fresnel_s_into);
    case OneArgFn::FresnelC:
        return map(x, fresnel_c_into);
    default:
        // Nothing is known of the value, so every pixel it decides stays uncertain rather than drawn wrong.
        return entire(Dec::None);
    }
}

Set call_special_two(expr::TwoArgFn, const Set&, const Set&) { return entire(Dec::None); }

} // namespace interval

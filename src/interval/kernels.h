// Internal to the interval module: operations on single intervals, with outward rounding, and the
// helpers that lift them to sets.
#pragma once

#include <algorithm>
#include <cmath>

#include "interval/interval.h"

namespace interval::kernel {

inline double min4(double a, double b, double c, double d) {
    return std::min(std::min(a, b), std::min(c, d));
}
inline double max4(double a, double b, double c, double d) {
    return std::max(std::max(a, b), std::max(c, d));
}

inline Interval add(Interval a, Interval b) { return {add_dn(a.lo, b.lo), add_up(a.hi, b.hi)}; }
inline Interval sub(Interval a, Interval b) { return {sub_dn(a.lo, b.hi), sub_up(a.hi, b.lo)}; }
inline Interval neg(Interval a) { return {-a.hi, -a.lo}; }

// Products by the signs of the factors: two directed products except when both straddle 0.
inline Interval mul(Interval a, Interval b) {
    if (a.lo >= 0) {
        if (b.lo >= 0) return {mul_dn(a.lo, b.lo), mul_up(a.hi, b.hi)};
        if (b.hi <= 0) return {mul_dn(a.hi, b.lo), mul_up(a.lo, b.hi)};
        return {mul_dn(a.hi, b.lo), mul_up(a.hi, b.hi)};
    }
    if (a.hi <= 0) {
        if (b.lo >= 0) return {mul_dn(a.lo, b.hi), mul_up(a.hi, b.lo)};
        if (b.hi <= 0) return {mul_dn(a.hi, b.hi), mul_up(a.lo, b.lo)};
        return {mul_dn(a.lo, b.hi), mul_up(a.lo, b.lo)};
    }
    if (b.lo >= 0) return {mul_dn(a.lo, b.hi), mul_up(a.hi, b.hi)};
    if (b.hi <= 0) return {mul_dn(a.hi, b.lo), mul_up(a.lo, b.lo)};
    return {std::min(mul_dn(a.lo, b.hi), mul_dn(a.hi, b.lo)),
            std::max(mul_up(a.lo, b.lo), mul_up(a.hi, b.hi))};
}

// a / b for a divisor that does not contain 0, by the signs: two directed quotients.
inline Interval div_nonzero(Interval a, Interval b) {
    if (b.lo > 0) {
        if (a.lo >= 0) return {div_dn(a.lo, b.hi), div_up(a.hi, b.lo)};
        if (a.hi <= 0) return {div_dn(a.lo, b.lo), div_up(a.hi, b.hi)};
        return {div_dn(a.lo, b.lo), div_up(a.hi, b.lo)};
    }
    if (a.lo >= 0) return {div_dn(a.hi, b.hi), div_up(a.lo, b.lo)};
    if (a.hi <= 0) return {div_dn(a.hi, b.lo), div_up(a.lo, b.hi)};
    return {div_dn(a.hi, b.hi), div_up(a.lo, b.hi)};
}

// x^2 as a function of one variable: never negative.
inline Interval square(Interval a) {
    if (a.lo >= 0) return {mul_dn(a.lo, a.lo), mul_up(a.hi, a.hi)};
    if (a.hi <= 0) return {mul_dn(a.hi, a.hi), mul_up(a.lo, a.lo)};
    const double m = std::max(-a.lo, a.hi);
    return {0.0, mul_up(m, m)};
}

inline Interval abs(Interval a) {
    if (a.lo >= 0) return a;
    if (a.hi <= 0) return neg(a);
    return {0.0, std::max(-a.lo, a.hi)};
}

// The part of a inside [lo, hi]; false when they do not meet.
inline bool clip(Interval a, double lo, double hi, Interval& out) {
    out = {std::max(a.lo, lo), std::min(a.hi, hi)};
    return out.lo <= out.hi;
}

// Applies f(piece, out) -> Dec to every piece of x; the result's decoration is the weakest of x's and
// the pieces'. A set defined nowhere maps to one defined nowhere.
template <class F> Set map(const Set& x, F f) {
    Set out{};
    if (x.empty()) return out;
    Dec dec = x.dec;
    for (int k = 0; k < x.count; ++k) dec = min_dec(dec, f(x.piece[k], out));
    out.dec = out.empty() ? Dec::None : dec;
    return out;
}

// The same over every pair of pieces of a and b.
template <class F> Set map2(const Set& a, const Set& b, F f) {
    Set out{};
    if (a.empty() || b.empty()) return out;
    Dec dec = min_dec(a.dec, b.dec);
    for (int i = 0; i < a.count; ++i)
        for (int j = 0; j < b.count; ++j) dec = min_dec(dec, f(a.piece[i], b.piece[j], out));
    out.dec = out.empty() ? Dec::None : dec;
    return out;
}

} // namespace interval::kernel

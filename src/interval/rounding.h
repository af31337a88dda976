// Directed rounding without switching the FPU's rounding mode: each operation is done in round-to-
// nearest and moved one step outward only when it was inexact, which error-free transformations tell
// exactly (Knuth's two-sum, Dekker's product). Exact results stay exact, so 3 * 3 - 9 is 0 and not a
// tiny interval around it. Every function returns a bound of the true real result: *_dn a lower one,
// *_up an upper one; infinities stand for unbounded ends.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace interval {

inline constexpr double INF = std::numeric_limits<double>::infinity();
inline constexpr double MAX_FINITE = std::numeric_limits<double>::max();

// The next double above x (x itself for +inf and NaN).
inline double next_up(double x) {
    if (!(x < INF)) return x;
    if (x == 0.0) return std::numeric_limits<double>::denorm_min();
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    return std::bit_cast<double>(x > 0.0 ? bits + 1 : bits - 1);
}

// The next double below x (x itself for -inf and NaN).
inline double next_down(double x) { return -next_up(-x); }

// x moved `steps` doubles down or up: the bound of a library result accurate to that many ulps.
inline double ulps_down(double x, int steps) {
    for (int i = 0; i < steps; ++i) x = next_down(x);
    return x;
}
inline double ulps_up(double x, int steps) {
    for (int i = 0; i < steps; ++i) x = next_up(x);
    return x;
}

namespace detail {

// The rounding error of s = a + b (a + b = s + e exactly), for finite a, b and s.
inline double sum_error(double a, double b, double s) {
    const double bv = s - a;
    const double av = s - bv;
    return (a - av) + (b - bv);
}

// Dekker's exact product a * b = p + e without a fused multiply-add. Exact while the halves neither
// overflow nor underflow, which `product_exactness_known` checks.
inline double product_error(double a, double b, double p) {
    constexpr double SPLITTER = 134217729.0; // 2^27 + 1
    const double ta = SPLITTER * a, tb = SPLITTER * b;
    const double ah = ta - (ta - a), bh = tb - (tb - b);
    const double al = a - ah, bl = b - bh;
    return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

inline bool product_exactness_known(double a, double b, double p) {
    const double fa = std::fabs(a), fb = std::fabs(b), fp = std::fabs(p);
    return fa < 0x1p995 && fb < 0x1p995 && (fp == 0.0 ? false : fp > 0x1p-960) && fp < 0x1p1000;
}

// The result of an overflow of finite operands, rounded down or up.
inline double overflow_dn(double r) { return r > 0 ? MAX_FINITE : -INF; }
inline double overflow_up(double r) { return r > 0 ? INF : -MAX_FINITE; }

} // namespace detail

// Sums. An infinite operand is an unbounded end and stays one; inf - inf cannot occur between
// lower (or upper) ends of intervals of reals.
inline double add_dn(double a, double b) {
    const double s = a + b;
    if (std::isinf(s)) return std::isfinite(a) && std::isfinite(b) ? detail::overflow_dn(s) : s;
    if (std::isnan(s)) return -INF;
    return detail::sum_error(a, b, s) < 0.0 ? next_down(s) : s;
}
inline double add_up(double a, double b) {
    const double s = a + b;
    if (std::isinf(s)) return std::isfinite(a) && std::isfinite(b) ? detail::overflow_up(s) : s;
    if (std::isnan(s)) return INF;
    return detail::sum_error(a, b, s) > 0.0 ? next_up(s) : s;
}
inline double sub_dn(double a, double b) { return add_dn(a, -b); }
inline double sub_up(double a, double b) { return add_up(a, -b); }

// Products; 0 times an unbounded end is 0 (the end is a limit, never a value).
inline double mul_dn(double a, double b) {
    if (a == 0.0 || b == 0.0) return 0.0;
    const double p = a * b;
    if (std::isinf(p)) return std::isfinite(a) && std::isfinite(b) ? detail::overflow_dn(p) : p;
    if (!detail::product_exactness_known(a, b, p)) return next_down(p);
    return detail::product_error(a, b, p) < 0.0 ? next_down(p) : p;
}
inline double mul_up(double a, double b) {
    if (a == 0.0 || b == 0.0) return 0.0;
    const double p = a * b;
    if (std::isinf(p)) return std::isfinite(a) && std::isfinite(b) ? detail::overflow_up(p) : p;
    if (!detail::product_exactness_known(a, b, p)) return next_up(p);
    return detail::product_error(a, b, p) > 0.0 ? next_up(p) : p;
}

namespace detail {

// Sign of a / b - q for the rounded quotient q (finite, normal range): -1, 0 or +1.
inline int quotient_residual_sign(double a, double b, double q) {
    const double p = q * b;
    const double e = product_error(q, b, p);
    const double r = (a - p) - e; // a - p is exact: p is within a factor 2 of a
    const int sr = r > 0.0 ? 1 : (r < 0.0 ? -1 : 0);
    return b > 0.0 ? sr : -sr;
}

inline bool quotient_exactness_known(double a, double b, double q) {
    const double fq = std::fabs(q), fb = std::fabs(b), fa = std::fabs(a);
    return fq > 0x1p-900 && fq < 0x1p900 && fb > 0x1p-900 && fb < 0x1p900 && fa > 0x1p-900 && fa < 0x1p900;
}

} // namespace detail

// Quotients with a non-zero divisor; an unbounded divisor gives the limit 0.
inline double div_dn(double a, double b) {
    if (a == 0.0) return 0.0;
    if (std::isinf(b)) return std::isinf(a) && (a > 0) != (b > 0) ? -INF : 0.0;
    const double q = a / b;
    if (std::isinf(q)) return std::isfinite(a) ? detail::overflow_dn(q) : q;
    if (!detail::quotient_exactness_known(a, b, q)) return next_down(q);
    return detail::quotient_residual_sign(a, b, q) < 0 ? next_down(q) : q;
}
inline double div_up(double a, double b) {
    if (a == 0.0) return 0.0;
    if (std::isinf(b)) return std::isinf(a) && (a > 0) == (b > 0) ? INF : 0.0;
    const double q = a / b;
    if (std::isinf(q)) return std::isfinite(a) ? detail::overflow_up(q) : q;
    if (!detail::quotient_exactness_known(a, b, q)) return next_up(q);
    return detail::quotient_residual_sign(a, b, q) > 0 ? next_up(q) : q;
}

// Square roots of x >= 0.
inline double sqrt_dn(double x) {
    if (x <= 0.0) return 0.0;
    const double s = std::sqrt(x);
    if (std::isinf(s) || s < 0x1p-480) return next_down(s);
    const double p = s * s;
    const double e = detail::product_error(s, s, p);
    const double r = (x - p) - e; // x - s^2
    return r < 0.0 ? next_down(s) : s;
}
inline double sqrt_up(double x) {
    if (x <= 0.0) return 0.0;
    const double s = std::sqrt(x);
    if (std::isinf(s) || s < 0x1p-480) return next_up(s);
    const double p = s * s;
    const double e = detail::product_error(s, s, p);
    const double r = (x - p) - e;
    return r > 0.0 ? next_up(s) : s;
}

} // namespace interval

// Built-in function semantics, inline so that every evaluator (the scalar one in eval.cpp and any
// batched one) compiles the very same arithmetic and produces identical bits.
//
// [SECTION] Special functions (gamma, erf, j0)
// [SECTION] Fourth power
// [SECTION] Dispatch by function id
#pragma once

#include <cmath>
#include <limits>

#include "expr/expr.h"
#include "expr/numbers.h"

namespace expr::builtin {

inline constexpr double TWO_OVER_PI = 0.6366197723675814;
inline constexpr double QUARTER_PI = 0.7853981633974483;
inline constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// Sine and cosine of one angle; glibc's sincos gives exactly the bits of its sin and cos.
inline void sin_cos(double x, double& s, double& c) {
#if defined(__GLIBC__)
    ::sincos(x, &s, &c);
#else
    s = std::sin(x);
    c = std::cos(x);
#endif
}

// min and max ignore a single NaN operand. Written out instead of std::fmin/fmax: those leave the
// sign of a zero result to the library (and inlined and called forms disagreed), while here -0.0
// counts as below +0.0 so the result never depends on argument order or inlining.
inline double min_number(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    if (a == b) return std::signbit(a) ? a : b;
    return a < b ? a : b;
}

inline double max_number(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    if (a == b) return std::signbit(a) ? b : a;
    return a > b ? a : b;
}

//-----------------------------------------------------------------------------
// [SECTION] Special functions (gamma, erf, j0)
//-----------------------------------------------------------------------------

// Γ(x) exceeds the largest double from x = 171.6243769563027 on.
inline constexpr double GAMMA_OVERFLOW = 171.625;

// Lanczos approximation (g = 7, nine coefficients). The power is formed before the exponential,
// so the result overflows to +inf once pow(t, x' + 0.5) does (from about x = 142.4).
inline double gamma(double x) {
    if (!std::isfinite(x)) return NAN_VALUE;
    // Poles at 0 and the negative integers, with a little slack for values computed as integers.
    if (x <= 0.0 && std::fabs(x - std::round(x)) < 1e-11) return NAN_VALUE;
    // Past the overflow the product below would meet exp(-t) = 0 (from x = 738.6) and give inf * 0 =
    // NaN. It is +inf anyway from 142.4 on, so answering early changes no other value.
    if (x >= GAMMA_OVERFLOW) return std::numeric_limits<double>::infinity();
    if (x < 0.5) {
        // Reflection: Γ(x) = π / (sin(πx) Γ(1 - x)). Once Γ(1 - x) overflows the quotient underflows
        // to a zero with the sign of Γ, which is negative on (-1, 0), positive on (-2, -1) and so on:
        // negative exactly when floor(x) is odd. The parity gives the sign exactly where sin(πx)
        // would not (from about -2^51 on, πx carries an error of a radian).
        if (1.0 - x >= GAMMA_OVERFLOW) return std::fmod(std::floor(x), 2.0) == 0.0 ? 0.0 : -0.0;
        return PI / (std::sin(PI * x) * gamma(1.0 - x));
    }
    const double xm = x - 1.0;
    double a = 0.9999999999998099;
    a += 676.5203681218851 / (xm + 1.0);
    a += -1259.1392167224028 / (xm + 2.0);
    a += 771.3234287776531 / (xm + 3.0);
    a += -176.6150291621406 / (xm + 4.0);
    a += 12.507343278686905 / (xm + 5.0);
    a += -0.13857109526572012 / (xm + 6.0);
    a += 9.984369578019572e-6 / (xm + 7.0);
    a += 1.5056327351493116e-7 / (xm + 8.0);
    const double t = xm + 7.5;
    return std::pow(t, xm + 0.5) * 2.5066282746310002 * std::exp(-t) * a;
}

// Abramowitz-Stegun 7.1.26 (absolute error below 1.5e-7; erf(0) comes out near 1e-9).
inline double erf(double x) {
    if (std::isnan(x)) return x;
    if (x == std::numeric_limits<double>::infinity()) return 1.0;
    if (x == -std::numeric_limits<double>::infinity()) return -1.0;
    const double k = 1.0 / (1.0 + 0.3275911 * std::fabs(x));
    const double poly =
        ((((1.061405429 * k - 1.453152027) * k + 1.421413741) * k - 0.284496736) * k + 0.254829592) * k;
    const double y = 1.0 - poly * std::exp(-x * x);
    return x >= 0.0 ? y : -y;
}

// Bessel J0: power series up to |x| = 8, the two-term asymptotic form beyond (a step of about
// 1e-6 at the seam is accepted).
inline double j0(double x) {
    if (!std::isfinite(x)) return NAN_VALUE;
    const double ax = std::fabs(x);
    if (ax <= 8.0) {
        const double b = -(x * x) / 4.0;
        double sum = 1.0;
        double term = 1.0;
        for (int k = 1; k <= 22; ++k) {
            const double kk = static_cast<double>(k * k);
            term = term * b / kk;
            sum += term;
            if (std::fabs(term) < 1e-16) break;
        }
        return sum;
    }
    const double y = 1.0 / (ax * ax);
    const double p = 1.0 - 0.0703125 * y + 0.112152099609375 * (y * y);
    const double q = (0.0732421875 * y - 0.125) / ax;
    double s, c;
    sin_cos(ax - QUARTER_PI, s, c);
    return std::sqrt(TWO_OVER_PI / ax) * (p * c - q * s);
}

//-----------------------------------------------------------------------------
// [SECTION] Fourth power
//-----------------------------------------------------------------------------

// Dekker's exact product without FMA: a * b = p + e exactly (no overflow or underflow on the way).
inline void two_product(double a, double b, double& p, double& e) {
    constexpr double SPLITTER = 134217729.0; // 2^27 + 1: halves of 26 bits multiply exactly
    const double ta = SPLITTER * a, tb = SPLITTER * b;
    const double ah = ta - (ta - a), bh = tb - (tb - b);
    const double al = a - ah, bl = b - bh;
    p = a * b;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// Where fourth_power_near is exact to half an ulp: every partial product stays a normal double.
inline bool fourth_power_in_range(double x) {
    const double m = std::fabs(x);
    return m >= 0x1p-240 && m <= 0x1p240;
}

// x^4 from an exact square, (s + e)^2 = s^2 + 2se + e^2 with e^2 negligible: rounded once, so within
// 1 ulp of libm's pow (itself within 0.52 ulp). Plain (x*x)*(x*x) can be 2 ulp off. Valid where
// fourth_power_in_range holds; branch-free so that block loops vectorise.
inline double fourth_power_near(double x) {
    double s, s_err, p, p_err;
    two_product(x, x, s, s_err);
    two_product(s, s, p, p_err);
    return p + (p_err + 2.0 * s * s_err);
}

inline double fourth_power(double x) {
    return fourth_power_in_range(x) ? fourth_power_near(x) : std::pow(x, 4.0);
}

//-----------------------------------------------------------------------------
// [SECTION] Dispatch by function id
//-----------------------------------------------------------------------------

// The functions that came later (special functions, comparisons, conditions), dispatched out of line in
// functions.cpp: the always-inlined dispatchers below stay the size they were, so the evaluators' loops
// compile as before.
double one_later(OneArgFn f, double x);
double two_later(TwoArgFn f, double a, double b);

// The dispatchers are always inlined: a call with a constant id (the batched evaluator's per-function
// loops) then folds the switch away and keeps only that function's arithmetic.
#define ZV_BUILTIN_INLINE [[gnu::always_inline]] inline

// f(x) for a one-argument built-in; NaN for an id out of range.
ZV_BUILTIN_INLINE double one(OneArgFn f, double x) {
    switch (f) {
    case OneArgFn::Sin:
        return std::sin(x);
    case OneArgFn::Cos:
        return std::cos(x);
    case OneArgFn::Tan:
        return std::tan(x);
    case OneArgFn::Sec:
        return 1.0 / std::cos(x);
    case OneArgFn::Csc:
        return 1.0 / std::sin(x);
    case OneArgFn::Cot: {
        double s, c;
        sin_cos(x, s, c);
        return c / s;
    }
    case OneArgFn::Asin:
        return std::asin(x);
    case OneArgFn::Acos:
        return std::acos(x);
    case OneArgFn::Atan:
        return std::atan(x);
    case OneArgFn::Sinh:
        return std::sinh(x);
    case OneArgFn::Cosh:
        return std::cosh(x);
    case OneArgFn::Tanh:
        return std::tanh(x);
    case OneArgFn::Asinh:
        return std::asinh(x);
    case OneArgFn::Acosh:
        return std::acosh(x);
    case OneArgFn::Atanh:
        return 0.5 * std::log1p(2.0 * x / (1.0 - x));
    case OneArgFn::Sqrt:
        return std::sqrt(x);
    case OneArgFn::Cbrt:
        return std::cbrt(x);
    case OneArgFn::Abs:
        return std::fabs(x);
    case OneArgFn::Ln:
        return std::log(x);
    case OneArgFn::Log:
        return std::log10(x);
    case OneArgFn::Log2:
        return std::log2(x);
    case OneArgFn::Exp:
        return std::exp(x);
    case OneArgFn::Floor:
        return std::floor(x);
    case OneArgFn::Ceil:
        return std::ceil(x);
    case OneArgFn::Round:
        return std::round(x); // halves away from zero
    case OneArgFn::Fract:
        return x - std::trunc(x);
    case OneArgFn::Sign:
        if (x > 0.0) return 1.0;
        if (x < 0.0) return -1.0;
        return x == 0.0 ? 0.0 : x; // both zeros give +0.0; NaN stays NaN
    case OneArgFn::Sinc:
        return std::fabs(x) < 1e-8 ? 1.0 - x * x / 6.0 : std::sin(x) / x;
    case OneArgFn::Step:
        if (std::isnan(x)) return x;
        return x >= 0.0 ? 1.0 : 0.0;
    case OneArgFn::Sq:
        return std::sin(x) >= 0.0 ? 1.0 : -1.0; // NaN sine (infinite x) gives -1
    case OneArgFn::Tri:
        return std::asin(std::sin(x)) * TWO_OVER_PI;
    case OneArgFn::Saw: {
        const double h = x / 6.283185307179586;
        return 2.0 * (h - std::floor(h + 0.5));
    }
    case OneArgFn::Sigmoid:
        return 1.0 / (std::exp(-x) + 1.0);
    case OneArgFn::Erf:
        return erf(x);
    case OneArgFn::Gamma:
        return gamma(x);
    case OneArgFn::Fact:
        return gamma(x + 1.0);
    case OneArgFn::J0:
        return j0(x);
    default: // the special functions: out of line, so the evaluators' dispatch stays compact
        return one_later(f, x);
    case OneArgFn::Count:
        break;
    }
    return NAN_VALUE;
}

// f(a, b) for a two-argument built-in, a being the first argument.
ZV_BUILTIN_INLINE double two(TwoArgFn f, double a, double b) {
    switch (f) {
    case TwoArgFn::Atan2:
        return std::atan2(a, b);
    case TwoArgFn::Min:
        return min_number(a, b);
    case TwoArgFn::Max:
        return max_number(a, b);
    case TwoArgFn::Pow:
        return std::pow(a, b);
    case TwoArgFn::Mod: {
        // Euclidean: never negative for finite operands, unlike the % operator.
        const double m = std::fmod(a, b);
        return m < 0.0 ? m + std::fabs(b) : m;
    }
    case TwoArgFn::Hypot:
        return std::hypot(a, b);
    default: // special functions, comparisons and conditions: out of line
        return two_later(f, a, b);
    case TwoArgFn::Count:
        break;
    }
    return NAN_VALUE;
}

// f(p, q, s) for a three-argument built-in, arguments in source order.
ZV_BUILTIN_INLINE double three(ThreeArgFn f, double p, double q, double s) {
    switch (f) {
    case ThreeArgFn::Clamp: {
        // Bounds in either order; one NaN bound makes the other serve as both.
        const double lo = min_number(q, s);
        const double hi = max_number(q, s);
        if (std::isnan(p)) return p;
        if (std::isnan(lo)) return lo; // both bounds NaN: nothing to clamp to
        return min_number(hi, max_number(lo, p));
    }
    case ThreeArgFn::Lerp:
        return (q - p) * s + p;
    case ThreeArgFn::Ifpos:
        return p >= 0.0 ? q : s; // a NaN condition selects s
    case ThreeArgFn::Select:
        if (std::isnan(p)) return p;
        return condition_holds(p) ? q : s;
    case ThreeArgFn::Count:
        break;
    }
    return NAN_VALUE;
}

#undef ZV_BUILTIN_INLINE

} // namespace expr::builtin

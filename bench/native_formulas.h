// Every expression of the 34 built-in models written as plain C++: the cost floor the evaluators are
// measured against. Keyed "<preset id>/<k>", k counting the model's expressions in catalog order
// (equations in list order, vector and 4D coordinate components in order). eval_bench.cpp checks
// each entry against expr::eval before timing, so a mistyped formula cannot go unnoticed.
#pragma once

#include <algorithm>
#include <cmath>

#include "expr/builtins.h"
#include "expr/expr.h"

namespace bench {

using NativeVars = expr::EvalVars;
using NativeFn = void (*)(const NativeVars& base, const double* const* columns, size_t n, double* out);

// The point loop around one formula: the per-point variables x, y, z, w, u, v, theta are columns
// 0..6; the formula is inlined into the loop, as a hand-written sampler would have it.
template <class Formula>
void native_loop(const NativeVars& base, const double* const* columns, size_t n, double* out) {
    // Starts from a copy of base, so the members that have no column, such as t and a, keep the
    // shared value for every point, and only the seven columned members change per point.
    NativeVars v = base;
    for (size_t i = 0; i < n; ++i) {
        // Each of the seven columns must hold at least n values, in the fixed order x, y, z, w, u,
        // v, theta; for example, columns[5] feeds v.v.
        v.x = columns[0][i], v.y = columns[1][i], v.z = columns[2][i], v.w = columns[3][i];
        v.u = columns[4][i], v.v = columns[5][i], v.theta = columns[6][i];
        // Formula is a captureless lambda type from ZV_NATIVE, so Formula{} builds a stateless
        // object and calls it with the point's variables.
        out[i] = Formula{}(v);
    }
}

// Pairs a key of the form "<preset id>/<k>" with the point loop instantiated for that formula; the
// key is a string literal, so the pointer stays valid for the whole program.
struct NativeFormula {
    const char* key;
    NativeFn loop;
};

namespace native {

constexpr double PI = 3.141592653589793;
inline double sq(double x) { return x * x; }
// Radius in the x-y plane, taken with std::hypot; sinc-ripple, bessel-drum, complex-wave and
// user-functions/2 all use this radius.
inline double r_of(const NativeVars& v) { return std::hypot(v.x, v.y); }
// Goes through expr::builtin::one rather than a local formula, so these native values come from
// the same builtin code as the evaluator's named function.
inline double sinc(double x) { return expr::builtin::one(expr::OneArgFn::Sinc, x); }
inline double square_wave(double x) { return expr::builtin::one(expr::OneArgFn::Sq, x); }
// Product of the squared distances from (x, y) to the foci (1.8, 0) and (-1.8, 0). At the origin
// each factor is 3.24, giving 10.4976, which is exactly the 3.24 * 3.24 that cassini-ovals/2
// subtracts, so the origin lies on that curve.
inline double cassini(double x, double y) { return (sq(x - 1.8) + y * y) * (sq(x + 1.8) + y * y); }
// 4s^4 - 4s^2 + 1, written with sq. At s = 0.5 it gives 4 * 0.0625 - 4 * 0.25 + 1 = 0.25, and at s
// = 0 or s = 1 it gives 1.
inline double chebyshev(double s) { return 4 * sq(sq(s)) - 4 * sq(s) + 1; }
// The real and imaginary parts of one damped travelling wave, sharing its amplitude and Gaussian
// envelope. At r = 0 and t = 0, wave_re is 1.45 and wave_im is 0.
inline double wave_re(double r, double t) {
    return 1.45 * std::cos(2.2 * r - 2 * t) * std::exp(-0.14 * (r * r));
}
inline double wave_im(double r, double t) {
    return 1.45 * std::sin(2.2 * r - 2 * t) * std::exp(-0.14 * (r * r));
}

} // namespace native

// Each use makes a new lambda type, so each formula gets its own native_loop instance with the
// expression inside. The lambda binds short names for the variables, and the (void) casts keep
// formulas that use only some of them free of unused-variable warnings. The name v is the
// parameter itself, so formulas read that variable as v.v. The expression is taken as __VA_ARGS__
// so that it may contain commas, as in tesseract-slice's std::max({...}). A lambda inside decltype
// and a default-constructed lambda type both need C++20.
#define ZV_NATIVE(key, ...)                                                                                  \
    NativeFormula {                                                                                          \
        key, &native_loop<decltype([](const NativeVars& v) {                                                 \
            using namespace native;                                                                          \
            using std::sin, std::cos, std::exp, std::sqrt, std::fabs;                                        \
            const double x = v.x, y = v.y, z = v.z, w = v.w, u = v.u, t = v.t, a = v.a, th = v.theta;        \
            (void)x, (void)y, (void)z, (void)w, (void)u, (void)t, (void)a, (void)th;                         \
            return __VA_ARGS__;                                                                              \
        })>                                                                                                  \
    }

// An inline variable, so every file that includes this header sees one array. The keys must follow
// the catalog's preset ids and expression counting, since entries are matched to models by key.
// The five user-functions entries hardcode k = 1.3 and m = 0.4, so changing those definitions in
// eval_bench.cpp means changing these entries as well; the check before timing reports any entry
// left behind.
inline const NativeFormula NATIVE_FORMULAS[] = {
    // 2D Plane
    ZV_NATIVE("wave-packet/0", 2.2 * sin(3.5 * x - 2 * t) * exp(-0.12 * (x * x))),
    ZV_NATIVE("wave-packet/1", 2.2 * exp(-0.12 * (x * x))),
    ZV_NATIVE("wave-packet/2", -2.2 * exp(-0.12 * (x * x))),
    ZV_NATIVE("heart-circle/0", sq(x* x + y * y - 1) * (x * x + y * y - 1) - x * x * (y * y * y)),
    ZV_NATIVE("heart-circle/1", x* x + y * y - 3.2),
    ZV_NATIVE("butterfly/0", exp(sin(th)) - 2 * cos(4 * th) + std::pow(sin((2 * th - PI) / 24), 5)),
    ZV_NATIVE("polar-rose/0", 2.8 * cos(5 * th + 0.4 * t)),
    ZV_NATIVE("polar-rose/1", 1.35 * (1 - cos(th))),
    ZV_NATIVE("gamma-poles/0", expr::builtin::gamma(x)),
    ZV_NATIVE("gamma-poles/1", sin(PI* x)),
    ZV_NATIVE("fourier-square/0", (4 / PI) * (sin(x) + sin(3 * x) / 3 + sin(5 * x) / 5 + sin(7 * x) / 7)),
    ZV_NATIVE("fourier-square/1", square_wave(x)),
    ZV_NATIVE("lemniscate-folium/0", sq(x* x + y * y) - 9 * (x * x - y * y)),
    ZV_NATIVE("lemniscate-folium/1", x* x* x + y * y * y - 3 * a * x * y),
    ZV_NATIVE("cassini-ovals/0", cassini(x, y) - 1.72 * 1.72 * 3.24),
    ZV_NATIVE("cassini-ovals/1", cassini(x, y) - 2.15 * 2.15 * 3.24),
    ZV_NATIVE("cassini-ovals/2", cassini(x, y) - 3.24 * 3.24),
    ZV_NATIVE("lissajous-spiro/0", 2.8 * sin(3 * u + t)),
    ZV_NATIVE("lissajous-spiro/1", 2.8 * sin(4 * u)),
    ZV_NATIVE("lissajous-spiro/2", 2.0 * cos(u) + 0.55 * cos(4 * u)),
    ZV_NATIVE("lissajous-spiro/3", 2.0 * sin(u) - 0.55 * sin(4 * u)),
    ZV_NATIVE("bessel-erf/0", 2.4 * expr::builtin::j0(2 * x)),
    ZV_NATIVE("bessel-erf/1", 2.0 * expr::builtin::erf(0.8 * x)),
    ZV_NATIVE("inequalities/0", x* x + y * y - 9),
    ZV_NATIVE("inequalities/1", y - (0.45 * (x * x) - 2.0)),
    ZV_NATIVE("inequalities/2", y - (0.6 * x + 1.6)),
    ZV_NATIVE("interference/0", sin(x* y + 0.6 * t) - cos(1.4 * x - 1.4 * y)),
    // 3D Space
    ZV_NATIVE("sinc-ripple/0", 2.5 * sinc(2.3 * r_of(v) - 2 * t)),
    ZV_NATIVE("bessel-drum/0", 2.2 * expr::builtin::j0(1.6 * r_of(v)) * cos(2 * th + 1.5 * t)),
    ZV_NATIVE("gyroid/0",
              sin(1.35 * x) * cos(1.35 * y) + sin(1.35 * y) * cos(1.35 * z) + sin(1.35 * z) * cos(1.35 * x)),
    ZV_NATIVE("torus-plane/0", sq(sqrt(x* x + y * y) - 2.05) + z * z - 0.64),
    ZV_NATIVE("torus-plane/1", 0.38 * x),
    ZV_NATIVE("saddle-monkey/0", 0.085 * (x * x * x - 3 * x * (y * y))),
    ZV_NATIVE("genus2-pretzel/0", sq(x* x*(2.2 - x * x) - y * y) + 0.65 * (z * z) - 0.16),
    ZV_NATIVE("chmutov/0", chebyshev(x) + chebyshev(y) + chebyshev(z) - 1.65),
    ZV_NATIVE("mobius/0", (2.2 + 0.85 * (v.v / PI - 1) * cos(u / 2)) * cos(u)),
    ZV_NATIVE("mobius/1",
              (2.2 + 0.85 * (v.v / PI - 1) * sin(0.0) + 0.85 * (v.v / PI - 1) * cos(u / 2)) * sin(u)),
    ZV_NATIVE("mobius/2", 0.85 * (v.v / PI - 1) * sin(u / 2)),
    ZV_NATIVE("seashell/0", 0.32 * exp(0.18 * u) * (1 + cos(v.v)) * cos(2 * u)),
    ZV_NATIVE("seashell/1", 0.32 * exp(0.18 * u) * (1 + cos(v.v)) * sin(2 * u)),
    ZV_NATIVE("seashell/2", 0.38 * exp(0.18 * u) * sin(v.v) + 0.28 * exp(0.18 * u) - 1.8),
    ZV_NATIVE("trefoil-knot/0", (2.0 + 0.85 * cos(3 * u)) * cos(2 * u)),
    ZV_NATIVE("trefoil-knot/1", (2.0 + 0.85 * cos(3 * u)) * sin(2 * u)),
    ZV_NATIVE("trefoil-knot/2", -0.85 * sin(3 * u)),
    // 4D Hyperspace
    ZV_NATIVE("clifford-torus/0", 1.25 * cos(u)),
    ZV_NATIVE("clifford-torus/1", 1.25 * sin(u)),
    ZV_NATIVE("clifford-torus/2", 1.25 * cos(v.v)),
    ZV_NATIVE("clifford-torus/3", 1.25 * sin(v.v)),
    ZV_NATIVE("klein-bottle-4d/0", (1.45 + 0.55 * cos(v.v)) * cos(u)),
    ZV_NATIVE("klein-bottle-4d/1", (1.45 + 0.55 * cos(v.v)) * sin(u)),
    ZV_NATIVE("klein-bottle-4d/2", 0.55 * sin(v.v) * cos(u / 2)),
    ZV_NATIVE("klein-bottle-4d/3", 0.55 * sin(v.v) * sin(u / 2)),
    ZV_NATIVE("riemann-z2/0", 0.32 * (x * x - y * y)),
    ZV_NATIVE("riemann-z2/1", 0.64 * x * y),
    ZV_NATIVE("complex-wave/0", wave_re(r_of(v), t)),
    ZV_NATIVE("complex-wave/1", wave_im(r_of(v), t)),
    ZV_NATIVE("tesseract-slice/0", std::max({fabs(0.75 * x + 0.5 * w), fabs(0.75 * y + 0.5 * w),
                                             fabs(0.75 * z + 0.5 * w), fabs(0.5 * (x + y + z) - 0.65 * w)}) -
                                       1.75),
    ZV_NATIVE("hypersphere-slice/0", x* x + y * y + z * z + w * w - 6.25),
    ZV_NATIVE("hyperboloid-4d/0", x* x + y * y - z * z - w * w - 1),
    ZV_NATIVE("hyper-gyroid/0", sin(1.3 * x) * cos(1.3 * y) + sin(1.3 * y) * cos(1.3 * z) +
                                    sin(1.3 * z) * cos(1.3 * w) + sin(1.3 * w) * cos(1.3 * x)),
    // Calls of user functions (eval_bench.cpp's definitions, k = 1.3 and m = 0.4), written out by hand.
    ZV_NATIVE("user-functions/0", (x * x - 1.3) * (y * y - 1.3)),
    ZV_NATIVE("user-functions/1",
              sin(1.3 * x - 2 * t) * exp(-0.4 * (x * x)) + sin(1.3 * y - 2 * t) * exp(-0.4 * (y * y))),
    ZV_NATIVE("user-functions/2", (std::hypot(x, y) - 0.4) * (z * z - 1.3)),
    ZV_NATIVE("user-functions/3", sq(sqrt(x * x + y * y) - 2) + z * z - 0.4),
    ZV_NATIVE("user-functions/4", sq(x * x - 1.3 + y) - 1.3),
};

#undef ZV_NATIVE

} // namespace bench

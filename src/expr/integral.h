// Definite integrals for int(expression, t, a, b): adaptive Gauss-Kronrod, with tanh-sinh for what it
// cannot do (endpoint singularities). Internal to the expression module.
#pragma once

namespace expr::detail {

// The relative accuracy asked for, and the loosest estimate still taken (beyond it the integral is NaN).
inline constexpr double INTEGRAL_TOLERANCE = 1e-10;
inline constexpr double INTEGRAL_ACCEPTED = 1e-6;

struct Quadrature {
    double value = 0.0;
    double error = 0.0; // estimated absolute error; NaN with a NaN value
};

// The integrand: f(context, t). Must not allocate or throw; evaluated at most a few thousand times.
using Integrand = double (*)(void* context, double t);

// ∫ f dt from a to b (either may be infinite; b < a gives the negative). NaN when the estimate does not
// reach INTEGRAL_ACCEPTED relative to ∫|f|. Allocates nothing; thread-safe.
Quadrature integrate(Integrand f, void* context, double a, double b);

} // namespace expr::detail

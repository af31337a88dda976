// Definite integrals. Globally adaptive Gauss-Kronrod on Boost.Math's 21-point rule: the interval with the
// largest error estimate is halved until the estimates add up to INTEGRAL_TOLERANCE of the value, at
// most MAX_INTERVALS intervals held in a fixed array (nothing allocated). Infinite limits are mapped to
// (0, 1] first. Where that does not converge (a singularity at an end, like ln t at 0), Boost.Math's
// tanh-sinh quadrature, whose nodes crowd the ends, is tried; the better estimate wins.
#include "expr/integral.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <boost/math/policies/policy.hpp>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/quadrature/tanh_sinh.hpp>

namespace expr::detail {

namespace {

namespace bp = boost::math::policies;
using Policy = bp::policy<bp::domain_error<bp::ignore_error>, bp::pole_error<bp::ignore_error>,
                          bp::overflow_error<bp::ignore_error>, bp::evaluation_error<bp::ignore_error>>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double EPS = std::numeric_limits<double>::epsilon();
constexpr int MAX_INTERVALS = 200;

// The 21-point Kronrod rule and its embedded 10-point Gauss rule on [-1, 1]: abscissae from the centre
// out, Kronrod weights, and Gauss weights at the odd positions (the Gauss nodes).
struct Rule {
    static constexpr int N = 21;
    std::array<double, 11> x{}, wk{}, wg{};

    Rule() {
        using GK = boost::math::quadrature::gauss_kronrod<double, N>;
        using G = boost::math::quadrature::gauss<double, 10>;
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = GK::abscissa()[i];
            wk[i] = GK::weights()[i];
            wg[i] = i % 2 == 1 ? G::weights()[i / 2] : 0.0;
        }
    }
};

const Rule& rule() {
    static const Rule r;
    return r;
}

// The integrand in the variable the rule runs over: the identity, or s in (0, 1] for infinite limits.
struct Mapped {
    Integrand f;
    void* context;
    double a, b;
    enum Kind { Finite, Upper, Lower, Both } kind; // Upper: [a, inf), Lower: (-inf, b]

    double operator()(double s) const {
        switch (kind) {
        case Finite:
            return f(context, s);
        case Upper:
            return f(context, a + (1.0 - s) / s) / (s * s);
        case Lower:
            return f(context, b - (1.0 - s) / s) / (s * s);
        case Both: {
            const double t = (1.0 - s) / s;
            return (f(context, t) + f(context, -t)) / (s * s);
        }
        }
        return NaN;
    }
};

struct Piece {
    double a, b, value, error, abs_value;
};

// One application of the rule on [a, b], with QUADPACK's error estimate: the Kronrod-Gauss difference,
// scaled down where the integrand is smooth, never below what rounding leaves.
Piece apply(const Mapped& f, double a, double b) {
    const Rule& r = rule();
    const double centre = 0.5 * (a + b), half = 0.5 * (b - a);
    double values[2 * 11 - 1];
    double kronrod = 0.0, gauss = 0.0, absolute = 0.0;
    values[0] = f(centre);
    kronrod = values[0] * r.wk[0];
    absolute = std::fabs(kronrod);
    for (size_t i = 1; i < r.x.size(); ++i) {
        const double p = f(centre + half * r.x[i]), m = f(centre - half * r.x[i]);
        values[2 * i - 1] = p;
        values[2 * i] = m;
        kronrod += (p + m) * r.wk[i];
        gauss += (p + m) * r.wg[i];
        absolute += (std::fabs(p) + std::fabs(m)) * r.wk[i];
    }
    const double mean = 0.5 * kronrod;
    double spread = r.wk[0] * std::fabs(values[0] - mean);
    for (size_t i = 1; i < r.x.size(); ++i)
        spread += r.wk[i] * (std::fabs(values[2 * i - 1] - mean) + std::fabs(values[2 * i] - mean));
    const double h = std::fabs(half);
    double error = std::fabs((kronrod - gauss) * half);
    spread *= h;
    absolute *= h;
    if (spread != 0.0 && error != 0.0) error = spread * std::min(1.0, std::pow(200.0 * error / spread, 1.5));
    error = std::max(error, 50.0 * EPS * absolute);
    return Piece{a, b, kronrod * half, error, absolute};
}

bool good_enough(double value, double error, double absolute, double tolerance) {
    return error <= std::max(tolerance * std::fabs(value), 1e-13 * absolute);
}

Quadrature gauss_kronrod(const Mapped& f, double a, double b, double& absolute) {
    std::array<Piece, MAX_INTERVALS> pieces;
    int count = 1;
    pieces[0] = apply(f, a, b);
    for (;;) {
        double value = 0.0, error = 0.0;
        absolute = 0.0;
        int worst = 0;
        for (int i = 0; i < count; ++i) {
            value += pieces[i].value;
            error += pieces[i].error;
            absolute += pieces[i].abs_value;
            if (pieces[i].error > pieces[worst].error) worst = i;
        }
        if (!std::isfinite(value) || !std::isfinite(error)) return Quadrature{NaN, NaN};
        if (good_enough(value, error, absolute, INTEGRAL_TOLERANCE) || count == MAX_INTERVALS)
            return Quadrature{value, error};
        const Piece p = pieces[worst];
        const double middle = 0.5 * (p.a + p.b);
        // Halving stops where the interval has no room left between its ends.
        if (!(middle > std::min(p.a, p.b) && middle < std::max(p.a, p.b))) return Quadrature{value, error};
        pieces[worst] = apply(f, p.a, middle);
        pieces[count++] = apply(f, middle, p.b);
    }
}

// Tanh-sinh with every refinement level worked out once, on first use: integrating afterwards reads the
// tables only (no allocation, no lock).
boost::math::quadrature::tanh_sinh<double, Policy>& tanh_sinh() {
    static boost::math::quadrature::tanh_sinh<double, Policy> integrator = [] {
        boost::math::quadrature::tanh_sinh<double, Policy> t(10);
        double error = 0.0, l1 = 0.0;
        size_t levels = 0;
        // A tolerance of zero refines to the last level.
        t.integrate([](double x) { return std::sin(40.0 * x) / std::sqrt(1.0 - x * x); }, -1.0, 1.0, 0.0, &error, &l1,
                    &levels);
        return t;
    }();
    return integrator;
}

} // namespace

Quadrature integrate(Integrand f, void* context, double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return Quadrature{NaN, NaN};
    if (a == b) return Quadrature{0.0, 0.0};
    const double sign = b < a ? -1.0 : 1.0;
    if (b < a) std::swap(a, b);
    Mapped mapped{f, context, a, b, Mapped::Finite};
    double lo = a, hi = b;
    if (std::isinf(a) || std::isinf(b)) {
        mapped.kind = std::isinf(a) && std::isinf(b) ? Mapped::Both : std::isinf(b) ? Mapped::Upper : Mapped::Lower;
        lo = 0.0;
        hi = 1.0;
    }
    double absolute = 0.0;
    Quadrature best = gauss_kronrod(mapped, lo, hi, absolute);
    if (!good_enough(best.value, best.error, absolute, INTEGRAL_TOLERANCE)) {
        double error = NaN, l1 = 0.0, value = NaN;
        try {
            value = tanh_sinh().integrate([&](double t) { return f(context, t); }, a, b, INTEGRAL_TOLERANCE, &error,
                                          &l1);
        } catch (const std::exception&) {
            // Boost raises from inner steps under its default policy (ranges down in the subnormals).
        }
        if (std::isfinite(value) && std::isfinite(error) && !(error >= best.error)) {
            // Each method's own estimate can be too hopeful where the integrand blows up at an end away
            // from 0 (the doubles next to it are too far apart to follow it); the two disagree by about
            // what is lost there, so the larger of the two figures is reported.
            const double disagreement = std::isfinite(best.value) ? std::fabs(value - best.value) : 0.0;
            best = Quadrature{value, std::max(error, disagreement)};
            absolute = std::max(absolute, l1);
        }
    }
    // What the rules cannot see: the stretch between each finite end and the double next to it, where the
    // integrand cannot be evaluated (wide away from 0; an integrand that blows up there loses about
    // |f| times that width). Left out of the sums above, it belongs in the estimate.
    for (const double end : {a, b}) {
        if (!std::isfinite(end)) continue;
        const double inside = std::nextafter(end, end == a ? b : a);
        const double lost = std::fabs(f(context, inside) * (inside - end));
        if (std::isfinite(lost)) best.error += lost;
    }
    if (!std::isfinite(best.value) || !good_enough(best.value, best.error, absolute, INTEGRAL_ACCEPTED))
        return Quadrature{NaN, NaN};
    return Quadrature{sign * best.value, best.error};
}

} // namespace expr::detail

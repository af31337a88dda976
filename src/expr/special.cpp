// Special functions: Boost.Math where it has them, computed in double (no promotion to long double) and
// answering NaN instead of throwing; the sine, cosine, hyperbolic and logarithmic integrals, the Fresnel
// integrals and the derivatives of zeta written here.
//
// [SECTION] Boost.Math
// [SECTION] Sine and cosine integrals, hyperbolic integrals
// [SECTION] Fresnel integrals
// [SECTION] Derivatives of zeta
#include "expr/special.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>

#include <boost/math/special_functions/airy.hpp>
#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/ellint_rd.hpp>
#include <boost/math/special_functions/ellint_rf.hpp>
#include <boost/math/special_functions/ellint_rg.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/expint.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/lambert_w.hpp>
#include <boost/math/special_functions/polygamma.hpp>
#include <boost/math/special_functions/sin_pi.hpp>
#include <boost/math/special_functions/cos_pi.hpp>
#include <boost/math/special_functions/zeta.hpp>

namespace expr::special {

namespace {

namespace bp = boost::math::policies;

// Errors become values (NaN for a domain error or a pole, ±inf for an overflow), and double stays double.
using Policy = bp::policy<bp::domain_error<bp::ignore_error>, bp::pole_error<bp::ignore_error>,
                          bp::overflow_error<bp::ignore_error>, bp::evaluation_error<bp::ignore_error>,
                          bp::rounding_error<bp::ignore_error>, bp::indeterminate_result_error<bp::ignore_error>,
                          bp::promote_float<false>, bp::promote_double<true>>;
constexpr Policy POLICY;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double PI = 3.141592653589793;
constexpr long double EULER_GAMMA_L = 0.577215664901532860606512090082402431L;
constexpr long double PI_L = 3.141592653589793238462643383279502884L;

bool is_whole(double v) { return std::isfinite(v) && v == std::floor(v); }

// Some of Boost's inner calls raise errors under their own default policy; those become NaN here.
template <class F> double guarded(F f) {
    try {
        return f();
    } catch (const std::exception&) {
        return NaN;
    }
}
template <class F> long double guarded_l(F f) {
    try {
        return f();
    } catch (const std::exception&) {
        return std::numeric_limits<long double>::quiet_NaN();
    }
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Boost.Math
//-----------------------------------------------------------------------------

double erfc(double x) { return guarded([&] { return boost::math::erfc(x, POLICY); }); }

double erfinv(double x) {
    if (x == 1.0) return INF;
    if (x == -1.0) return -INF;
    return guarded([&] { return boost::math::erf_inv(x, POLICY); });
}

// Boost takes orders >= 0; negative ones by the reflection formulas (DLMF 10.2.3, 10.4.1, 10.27.2-3).
// Orders beyond MAX_BESSEL_ORDER are refused: the recurrences take time in proportion to them.
constexpr double MAX_BESSEL_ORDER = 1000.0;

bool bad_order(double n, double x) { return std::isnan(x) || !(std::fabs(n) <= MAX_BESSEL_ORDER); }

double bessel_j(double n, double x) {
    if (bad_order(n, x)) return NaN;
    if (std::isinf(x)) return 0.0;
    if (n >= 0.0) return guarded([&] { return boost::math::cyl_bessel_j(n, x, POLICY); });
    if (is_whole(n))
        return (std::fmod(n, 2.0) == 0.0 ? 1.0 : -1.0) * guarded([&] { return boost::math::cyl_bessel_j(-n, x, POLICY); });
    // J_-v = cos(vπ) J_v - sin(vπ) Y_v, for x > 0.
    const double v = -n;
    return boost::math::cos_pi(v, POLICY) * bessel_j(v, x) - boost::math::sin_pi(v, POLICY) * bessel_y(v, x);
}

double bessel_y(double n, double x) {
    if (bad_order(n, x) || x < 0.0) return NaN;
    if (x == 0.0) return -INF;
    if (x == INF) return 0.0;
    if (n >= 0.0) return guarded([&] { return boost::math::cyl_neumann(n, x, POLICY); });
    if (is_whole(n)) return (std::fmod(n, 2.0) == 0.0 ? 1.0 : -1.0) * bessel_y(-n, x);
    // Y_-v = sin(vπ) J_v + cos(vπ) Y_v.
    const double v = -n;
    return boost::math::sin_pi(v, POLICY) * bessel_j(v, x) + boost::math::cos_pi(v, POLICY) * bessel_y(v, x);
}

// I_v(x) grows like e^x / sqrt(2πx): past x = 720 it is +inf for every order here.
double bessel_i(double n, double x) {
    if (bad_order(n, x)) return NaN;
    if (n < 0.0 && !is_whole(n)) {
        // I_-v = I_v + (2/π) sin(vπ) K_v, for x > 0.
        const double v = -n;
        return bessel_i(v, x) + 2.0 / PI * boost::math::sin_pi(v, POLICY) * bessel_k(v, x);
    }
    const double v = std::fabs(n);
    if (x < 0.0 && !is_whole(v)) return NaN;
    const double sign = x < 0.0 && std::fmod(v, 2.0) != 0.0 ? -1.0 : 1.0; // I_n(-x) = (-1)^n I_n(x)
    if (std::fabs(x) > 720.0) return sign * INF;
    return sign * guarded([&] { return boost::math::cyl_bessel_i(v, std::fabs(x), POLICY); });
}

// K_v(x) decays like e^-x: past x = 750 it is 0 for every order here.
double bessel_k(double n, double x) {
    if (bad_order(n, x) || x < 0.0) return NaN;
    if (x == 0.0) return INF;
    if (x > 750.0) return 0.0;
    return guarded([&] { return boost::math::cyl_bessel_k(std::fabs(n), x, POLICY); });
}

// Right of x = 110, Ai and Ai' underflow to 0 and Bi, Bi' overflow; left of -1e10 the phase 2/3 |x|^1.5 of
// the oscillation is lost to rounding, and the values mean nothing.
constexpr double AIRY_RIGHT = 110.0, AIRY_LEFT = -1e10;

double airy_ai(double x) {
    if (!(x >= AIRY_LEFT)) return NaN;
    return x > AIRY_RIGHT ? 0.0 : guarded([&] { return boost::math::airy_ai(x, POLICY); });
}
double airy_bi(double x) {
    if (!(x >= AIRY_LEFT)) return NaN;
    return x > AIRY_RIGHT ? INF : guarded([&] { return boost::math::airy_bi(x, POLICY); });
}
double airy_ai_prime(double x) {
    if (!(x >= AIRY_LEFT)) return NaN;
    return x > AIRY_RIGHT ? -0.0 : guarded([&] { return boost::math::airy_ai_prime(x, POLICY); });
}
double airy_bi_prime(double x) {
    if (!(x >= AIRY_LEFT)) return NaN;
    return x > AIRY_RIGHT ? INF : guarded([&] { return boost::math::airy_bi_prime(x, POLICY); });
}

double ei(double x) {
    if (x == 0.0) return -INF;
    return std::isnan(x) ? x : guarded([&] { return boost::math::expint(x, POLICY); });
}

double li(double x) {
    if (!(x >= 0.0)) return NaN;
    if (x == 0.0) return 0.0;
    if (x == 1.0) return -INF;
    // In long double: li magnifies the rounding of ln x by about x / li(x).
    const long double log_x = std::log(static_cast<long double>(x));
    return static_cast<double>(guarded_l([&] { return boost::math::expint(log_x, POLICY); }));
}

double lambert_w(double x) {
    if (std::isnan(x)) return x;
    if (x == INF) return INF;
    return guarded([&] { return boost::math::lambert_w0(x, POLICY); });
}

double zeta(double s) {
    if (std::isnan(s)) return s;
    if (s == 1.0) return NaN;
    return guarded([&] { return boost::math::zeta(s, POLICY); });
}

double digamma(double x) {
    if (std::isnan(x) || (x <= 0.0 && x == std::floor(x))) return NaN;
    return guarded([&] { return boost::math::digamma(x, POLICY); });
}

// Beyond this order ψ^(n) overflows for |x| < n and takes Boost long to compute for larger x.
constexpr double MAX_POLYGAMMA_ORDER = 170.0;

double polygamma(double n, double x) {
    if (!is_whole(n) || n < 0.0 || n > MAX_POLYGAMMA_ORDER || std::isnan(x)) return NaN;
    if (x <= 0.0 && x == std::floor(x)) return NaN;
    if (n == 0.0) return digamma(x);
    return guarded([&] { return boost::math::polygamma(static_cast<int>(n), x, POLICY); });
}

double lngamma(double x) {
    if (std::isnan(x)) return x;
    if (x <= 0.0 && x == std::floor(x)) return INF;
    return guarded([&] { return boost::math::lgamma(x, POLICY); });
}

double lower_gamma(double a, double x) {
    if (!(a > 0.0) || !(x >= 0.0)) return NaN;
    return guarded([&] { return boost::math::tgamma_lower(a, x, POLICY); });
}

double upper_gamma(double a, double x) {
    if (std::isnan(a) || !(x >= 0.0)) return NaN;
    if (a > 0.0) return guarded([&] { return boost::math::tgamma(a, x, POLICY); });
    if (x == 0.0) return NaN; // Γ(a) itself: a pole or, for a < 0 not whole, written gamma(a)
    if (x == INF) return 0.0;
    // Γ(0, x) = E1(x) = -Ei(-x); below zero, Γ(a, x) = (Γ(a + 1, x) - x^a e^-x) / a taken down from the
    // fractional part of a (or from 0): at most a few hundred steps before the values overflow.
    if (a < -1000.0) return NaN;
    const double steps = std::ceil(-a);
    const double start = a + steps; // in [0, 1)
    const long double xl = x;
    long double b = start;
    long double g = guarded_l([&] {
        return start > 0.0 ? boost::math::tgamma(b, xl, POLICY) : -boost::math::expint(-xl, POLICY);
    });
    const long double log_x = std::log(xl);
    for (int k = 0; k < static_cast<int>(steps); ++k) {
        b -= 1.0L;
        g = (g - std::exp(b * log_x - xl)) / b;
    }
    return static_cast<double>(g);
}

// Carlson's symmetric forms cover m < 0 too, where the Legendre forms with k = sqrt(m) do not.
double ellip_k(double m) {
    if (std::isnan(m) || m > 1.0) return NaN;
    if (m == 1.0) return INF;
    return guarded([&] { return boost::math::ellint_rf(0.0, 1.0 - m, 1.0, POLICY); });
}

double ellip_e(double m) {
    if (std::isnan(m) || m > 1.0) return NaN;
    if (m == 1.0) return 1.0;
    if (m == -INF) return INF;
    return 2.0 * guarded([&] { return boost::math::ellint_rg(0.0, 1.0 - m, 1.0, POLICY); });
}

double ellip_d(double m) {
    if (std::isnan(m) || m > 1.0) return NaN;
    if (m == 1.0) return INF;
    return guarded([&] { return boost::math::ellint_rd(0.0, 1.0 - m, 1.0, POLICY); }) / 3.0;
}

//-----------------------------------------------------------------------------
// [SECTION] Sine and cosine integrals, hyperbolic integrals
//-----------------------------------------------------------------------------

namespace {

constexpr double TINY = 1e-300; // stands for a zero denominator in the continued fractions
constexpr int MAX_TERMS = 200;

// Si(t) and Ci(t) for t > 0: the power series up to t = 2, beyond it the continued fraction of
// E1(i t) by Lentz's method, both in long double so that the double result is good to an ulp or two away
// from the zeros of Ci.
void sine_cosine_integrals(double x, double& si_value, double& ci_value) {
    using R = long double;
    constexpr R EPS_L = std::numeric_limits<R>::epsilon();
    const R t = x;
    if (t > 2.0L) {
        using C = std::complex<R>;
        C b(1.0L, t), c(1.0L / TINY, 0.0L), d = 1.0L / b, h = d;
        for (int i = 2; i <= MAX_TERMS; ++i) {
            const R a = -static_cast<R>(i - 1) * static_cast<R>(i - 1);
            b += 2.0L;
            d = 1.0L / (a * d + b);
            c = b + a / c;
            const C del = c * d;
            h *= del;
            if (std::fabs(del.real() - 1.0L) + std::fabs(del.imag()) < EPS_L) break;
        }
        h *= C(std::cos(t), -std::sin(t));
        ci_value = static_cast<double>(-h.real());
        si_value = static_cast<double>(0.5L * static_cast<R>(PI_L) + h.imag());
        return;
    }
    // Si = Σ (-1)^k t^(2k+1) / ((2k+1)(2k+1)!), Ci = γ + ln t + Σ (-1)^k t^(2k) / (2k (2k)!), k >= 1.
    R sums = 0.0L, sumc = 0.0L, term_power = 1.0L; // t^j / j!
    for (int j = 1; j <= MAX_TERMS; ++j) {
        term_power *= t / j;
        const R term = term_power / j;
        const R signed_term = (j / 2) % 2 == 0 ? term : -term;
        if (j % 2 == 1)
            sums += signed_term;
        else
            sumc += signed_term;
        if (j > 2 && term < EPS_L * 0.25L * std::min(std::fabs(sums), std::fabs(sumc))) break;
    }
    si_value = static_cast<double>(sums);
    ci_value = static_cast<double>(EULER_GAMMA_L + std::log(t) + sumc);
}

} // namespace

double si(double x) {
    if (std::isnan(x)) return x;
    if (std::isinf(x)) return std::copysign(0.5 * PI, x);
    if (x == 0.0) return x;
    double s, c;
    sine_cosine_integrals(std::fabs(x), s, c);
    return std::copysign(s, x);
}

double ci(double x) {
    if (!(x >= 0.0)) return NaN;
    if (x == 0.0) return -INF;
    if (x == INF) return 0.0;
    double s, c;
    sine_cosine_integrals(x, s, c);
    return c;
}

// Below |x| = 1 the series in long double (Chi's has a zero at 0.5238 that double arithmetic would blur);
// beyond, Shi and Chi are half the sum and half the difference of Ei(x) and E1(x) = -Ei(-x), the second
// much the smaller.
double shi(double x) {
    if (std::isnan(x) || x == 0.0) return x;
    const double t = std::fabs(x);
    if (t >= 1.0) return std::copysign(0.5 * (ei(t) - ei(-t)), x);
    const long double tl = t;
    long double sum = tl, power = tl; // t^j / j!
    for (int j = 3; j <= MAX_TERMS; j += 2) {
        power *= tl * tl / ((j - 1.0L) * j);
        const long double term = power / j;
        sum += term;
        if (term < std::numeric_limits<long double>::epsilon() * sum) break;
    }
    return std::copysign(static_cast<double>(sum), x);
}

double chi(double x) {
    if (!(x >= 0.0)) return NaN;
    if (x == 0.0) return -INF;
    if (x >= 1.0) return 0.5 * (ei(x) + ei(-x));
    const long double t = x;
    long double sum = 0.0L, power = 1.0L;
    for (int j = 2; j <= MAX_TERMS; j += 2) {
        power *= t * t / ((j - 1.0L) * j);
        const long double term = power / j;
        sum += term;
        if (term < std::numeric_limits<long double>::epsilon() * sum) break;
    }
    return static_cast<double>(EULER_GAMMA_L + std::log(t) + sum);
}

//-----------------------------------------------------------------------------
// [SECTION] Fresnel integrals
//-----------------------------------------------------------------------------

namespace {

// S(t) and C(t) for t > 0: power series up to 1.5, then the continued fraction of the complementary
// error function by Lentz's method; in long double, as Si and Ci.
void fresnel(double x, double& s, double& c) {
    using R = long double;
    constexpr R EPS_L = std::numeric_limits<R>::epsilon();
    const R t = x;
    if (t <= 1.5L) {
        // C = Σ (-1)^k (π/2)^(2k) t^(4k+1) / ((2k)! (4k+1)), S = Σ (-1)^k (π/2)^(2k+1) t^(4k+3) / ((2k+1)! (4k+3)).
        const R f = 0.5L * PI_L * t * t;
        R sums = 0.0L, sumc = t, term = t;
        for (int j = 1; j <= MAX_TERMS; ++j) {
            term *= f / j;
            const R part = term / (2 * j + 1);
            const bool negative = (j / 2) % 2 == 1;
            if (j % 2 == 1)
                sums += negative ? -part : part;
            else
                sumc += negative ? -part : part;
            if (part < EPS_L * 0.25L * std::min(std::fabs(sums), std::fabs(sumc))) break;
        }
        s = static_cast<double>(sums);
        c = static_cast<double>(sumc);
        return;
    }
    using C = std::complex<R>;
    const R pix2 = PI_L * t * t;
    C b(1.0L, -pix2), cc(1.0L / TINY, 0.0L), d = 1.0L / b, h = d;
    R n = -1.0L;
    for (int k = 2; k <= MAX_TERMS; ++k) {
        n += 2.0L;
        const R a = -n * (n + 1.0L);
        b += 4.0L;
        d = 1.0L / (a * d + b);
        cc = b + a / cc;
        const C del = cc * d;
        h *= del;
        if (std::fabs(del.real() - 1.0L) + std::fabs(del.imag()) < EPS_L) break;
    }
    h *= C(t, -t);
    // cos and sin of π t²/2 with t² exact in long double (t has 53 bits, the square 106: rounded to 64).
    const R half_square = 0.5L * t * t;
    const R phase = std::fmod(half_square, 2.0L);
    const C rot(std::cos(PI_L * phase), std::sin(PI_L * phase));
    const C cs = C(0.5L, 0.5L) * (1.0L - rot * h);
    c = static_cast<double>(cs.real());
    s = static_cast<double>(cs.imag());
}

} // namespace

// Far out S and C are 1/2 plus the first terms of their asymptotic series (DLMF 7.12), whose next
// terms are below 1e-20 from t = 1e5 on.
constexpr double FRESNEL_FAR = 1e5;

void fresnel_far(double t, double& s, double& c) {
    // The phase π t²/2 is taken modulo 2π through sin_pi and cos_pi; beyond t = 1e8 the rounding of t² leaves
    // it meaningless, but the terms it multiplies are below 1e-8 there.
    const double f = 1.0 / (PI * t), g = f * f * f * PI; // 1/(πt), 1/(π² t³)
    const double half_square = 0.5 * t * t;
    const double phase = std::isfinite(half_square) ? std::fmod(half_square, 2.0) : 0.0;
    const double sn = boost::math::sin_pi(phase, POLICY), cs = boost::math::cos_pi(phase, POLICY);
    c = 0.5 + f * sn - g * cs;
    s = 0.5 - f * cs - g * sn;
}

// S and C of x together, odd in x.
void fresnel_pair(double x, double& s, double& c) {
    if (std::isnan(x) || x == 0.0) {
        s = c = x;
        return;
    }
    const double t = std::fabs(x);
    if (std::isinf(x))
        s = c = 0.5;
    else if (t > FRESNEL_FAR)
        fresnel_far(t, s, c);
    else
        fresnel(t, s, c);
    s = std::copysign(s, x);
    c = std::copysign(c, x);
}

double fresnel_s(double x) {
    double s, c;
    fresnel_pair(x, s, c);
    return s;
}

double fresnel_c(double x) {
    double s, c;
    fresnel_pair(x, s, c);
    return c;
}

double sinc_prime(double x) {
    if (std::isnan(x)) return x;
    const double t = std::fabs(x);
    if (std::isinf(x)) return 0.0;
    if (t < 0.5) {
        // -x/3 + x^3/30 - x^5/840 + ... = Σ_{k>=1} (-1)^k 2k x^(2k-1) / (2k+1)!
        const double x2 = x * x;
        double term = x;   // x^(2k-1)
        double sum = 0.0;
        double fact = 6.0; // (2k+1)!
        for (int k = 1; k <= 12; ++k) {
            const double part = 2.0 * k * term / fact;
            sum += (k % 2 == 1) ? -part : part;
            term *= x2;
            fact *= (2.0 * k + 2.0) * (2.0 * k + 3.0);
            if (std::fabs(part) < std::numeric_limits<double>::epsilon() * 0.25 * std::fabs(sum)) break;
        }
        return sum;
    }
    return (x * std::cos(x) - std::sin(x)) / (x * x);
}

//-----------------------------------------------------------------------------
// [SECTION] Derivatives of zeta
//-----------------------------------------------------------------------------

namespace {

constexpr int MAX_ZETA_ORDER = 20;

// B_2j / (2j)! for j = 1 .. 12.
constexpr double BERNOULLI_OVER_FACTORIAL[] = {
    0.083333333333333333333,   -0.0013888888888888888889,  0.000033068783068783068783,
    -8.2671957671957671958e-7, 2.0876756987868098979e-8,   -5.2841901386874931848e-10,
    1.3382536530684678833e-11, -3.3896802963225828668e-13, 8.5860620562778445641e-15,
    -2.174868698558061873e-16, 5.5090028283602295152e-18,  -1.3954464685812523341e-19,
};

double binomial(int n, int k) {
    double b = 1.0;
    for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
    return b;
}

// The k-th derivative by Euler-Maclaurin summation with the first N - 1 terms written out: accurate for
// s >= 1/2 (s != 1), where every part is small next to the result or carries the pole.
double zeta_derivative_em(int k, double s) {
    constexpr int N = 12;
    const double L = std::log(static_cast<double>(N));
    double sum = k == 0 ? 1.0 : 0.0;
    for (int n = 2; n < N; ++n) {
        const double ln = std::log(static_cast<double>(n));
        sum += std::pow(-ln, k) * std::exp(-s * ln);
    }
    // N^(1-s) / (s - 1) = e^(-u L) / u with u = s - 1.
    const double u = s - 1.0;
    const double e = std::exp(-u * L);
    double tail = 0.0, factorial = 1.0;
    for (int i = 0; i <= k; ++i) {
        if (i > 0) factorial *= i;
        tail += binomial(k, i) * std::pow(-L, k - i) * ((i % 2 == 0) ? 1.0 : -1.0) * factorial / std::pow(u, i + 1);
    }
    sum += e * tail;
    const double ns = std::exp(-s * L); // N^-s
    sum += 0.5 * std::pow(-L, k) * ns;
    // Σ_j B_2j/(2j)! · s(s+1)…(s+2j-2) · N^(-s-2j+1): each product as a Taylor series in h around s.
    double taylor[MAX_ZETA_ORDER + 1] = {1.0};
    int degree = 0;
    double power = ns / N; // N^(-s-1), then N^(-s-2j+1)
    for (int j = 1; j <= 12; ++j) {
        for (int q = (j == 1 ? 0 : 2 * j - 3); q <= 2 * j - 2; ++q) {
            const int top = std::min(degree + 1, MAX_ZETA_ORDER);
            for (int i = top; i >= 1; --i) taylor[i] = (s + q) * taylor[i] + taylor[i - 1];
            taylor[0] *= (s + q);
            degree = top;
        }
        // k-th derivative of P(s) N^(-s-2j+1): Σ_i C(k, i) P^(i)(s) (-L)^(k-i), P^(i) = i! taylor[i].
        double part = 0.0, fact = 1.0;
        for (int i = 0; i <= std::min(k, degree); ++i) {
            if (i > 0) fact *= i;
            part += binomial(k, i) * fact * taylor[i] * std::pow(-L, k - i);
        }
        sum += BERNOULLI_OVER_FACTORIAL[j - 1] * part * power;
        power /= static_cast<double>(N) * N;
    }
    return sum;
}

} // namespace

double zeta_derivative(double k, double s) {
    if (!is_whole(k) || k < 0.0 || k > MAX_ZETA_ORDER || std::isnan(s)) return NaN;
    const int order = static_cast<int>(k);
    if (order == 0) return zeta(s);
    if (s == 1.0) return NaN;
    if (s == INF) return 0.0;
    if (s >= 0.5) return zeta_derivative_em(order, s);
    if (s == -INF) return NaN;
    // Reflection ζ(s) = A(s) ζ(1 - s), A(s) = (2π)^s / π · sin(πs/2) · Γ(1 - s), by Leibniz's rule. The
    // derivatives of Γ come from ψ and the polygammas: Γ^(i+1) = Σ_j C(i, j) ψ^(j) Γ^(i-j).
    const double x = 1.0 - s;
    double gamma_d[MAX_ZETA_ORDER + 1];
    double psi_d[MAX_ZETA_ORDER + 1];
    gamma_d[0] = guarded([&] { return boost::math::tgamma(x, POLICY); });
    for (int j = 0; j < order; ++j) psi_d[j] = polygamma(j, x);
    for (int i = 0; i < order; ++i) {
        double next = 0.0;
        for (int j = 0; j <= i; ++j) next += binomial(i, j) * psi_d[j] * gamma_d[i - j];
        gamma_d[i + 1] = next;
    }
    const double log_two_pi = std::log(2.0 * PI);
    const double scale = std::exp(s * log_two_pi) / PI;
    double p_d[MAX_ZETA_ORDER + 1]; // derivatives of (2π)^s / π · sin(πs/2)
    for (int l = 0; l <= order; ++l) {
        double sum = 0.0;
        for (int q = 0; q <= l; ++q) {
            // sin(πs/2 + qπ/2) cycles through sin, cos, -sin, -cos.
            const double half = 0.5 * s;
            const double trig = q % 4 == 0   ? boost::math::sin_pi(half, POLICY)
                                : q % 4 == 1 ? boost::math::cos_pi(half, POLICY)
                                : q % 4 == 2 ? -boost::math::sin_pi(half, POLICY)
                                             : -boost::math::cos_pi(half, POLICY);
            sum += binomial(l, q) * std::pow(log_two_pi, l - q) * std::pow(0.5 * PI, q) * trig;
        }
        p_d[l] = scale * sum;
    }
    double result = 0.0;
    for (int i = 0; i <= order; ++i) {
        // A^(i) = Σ_l C(i, l) P^(l) G^(i-l), G(s) = Γ(1 - s) so G^(m) = (-1)^m Γ^(m)(1 - s).
        double a_i = 0.0;
        for (int l = 0; l <= i; ++l) {
            const int m = i - l;
            a_i += binomial(i, l) * p_d[l] * ((m % 2 == 0) ? 1.0 : -1.0) * gamma_d[m];
        }
        const int rest = order - i;
        const double z = rest == 0 ? zeta(x) : zeta_derivative_em(rest, x);
        result += binomial(order, i) * a_i * ((rest % 2 == 0) ? 1.0 : -1.0) * z;
    }
    return result;
}

} // namespace expr::special

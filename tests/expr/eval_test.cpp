// Evaluator and built-in functions: documented values, IEEE edge behaviour, derived variables,
// and agreement with <cmath> and between eval and the call_* entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "expr/expr.h"

namespace {

using namespace expr;

// Constants for the IEEE special values the expectations use.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The double nearest π. PI / 2 lies just below the true π/2, and several expectations below depend
// on that.
constexpr double PI = 3.141592653589793;

// Shorthand for calling a one-argument built-in by its enum value.
double f1(OneArgFn f, double x) { return call_one(f, x); }

// Compares bit patterns, so 0.0 and -0.0 differ here although == treats them as equal. Any two
// NaNs count as the same whatever their sign or payload, because the tests only ask whether a
// result is NaN.
bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Parses with default options and evaluates with the given variables. A parse error is recorded as
// a non-fatal failure and gives NaN, so the remaining checks still run.
double run(std::string_view text, const EvalVars& vars = {}) {
    Result<Expr> r = parse(text);
    if (!is_ok(r)) {
        ADD_FAILURE() << text << ": " << error_of(r);
        return NaN;
    }
    return eval(value_of(r), vars);
}

TEST(Eval, EmptyProgramAndConstantPrograms) {
    // An Expr with no instructions evaluates to 0.
    EXPECT_EQ(eval(Expr{}, EvalVars{}), 0.0);
    const Expr e = value_of(parse("2+3"));
    EvalVars v;
    // The variables hold extreme values, NaN and infinity, to show that a program with no variable
    // reads ignores them.
    v.x = 1e300, v.y = NaN, v.z = -INF, v.t = 4;
    EXPECT_EQ(eval(e, v), 5.0);
    EXPECT_EQ(eval(e, EvalVars{}), 5.0);
}

TEST(Eval, DerivedRadii) {
    EvalVars v;
    v.x = 3, v.y = 4;
    EXPECT_EQ(run("r", v), 5.0);
    // Resetting to {} clears x and y before rho is tested with a fresh set of values.
    v = {};
    v.x = 1, v.y = 2, v.z = 2;
    EXPECT_EQ(run("rho", v), 3.0);
    // rho sums z² + (y² + x²), in that order; r is libm's hypot.
    v.x = 0.1, v.y = 0.2, v.z = 0.3;
    // The order of the additions matters for same_bits: a different grouping can change the last
    // bit of the result.
    EXPECT_TRUE(same_bits(run("rho", v), std::sqrt(0.3 * 0.3 + (0.2 * 0.2 + 0.1 * 0.1))));
    // 1e200 squared overflows to infinity, so rho, which squares its terms, becomes inf. hypot
    // scales its inputs and returns about 1.414e200.
    v.x = 1e200, v.y = 1e200;
    EXPECT_TRUE(same_bits(run("r", v), std::hypot(1e200, 1e200)));
    EXPECT_EQ(run("rho", v), INF);
}

TEST(Eval, OperatorsFollowIeee) {
    EvalVars v;
    v.x = 0.0;
    EXPECT_EQ(run("1/x", v), INF);
    EXPECT_TRUE(std::isnan(run("x/x", v)));
    EXPECT_TRUE(std::signbit(run("-x", v))); // negation flips the sign of zero
    EXPECT_TRUE(std::isnan(run("5 % x", v)));
    // % takes the sign of the dividend as fmod does, so -7 % 3 is -1; mod(-7, 3) gives 2 further
    // down.
    EXPECT_EQ(run("-7 % 3"), -1.0);
    EXPECT_EQ(run("7 % -3"), 1.0);
    EXPECT_EQ(run("0^0"), 1.0);
    // A non-integer power of a negative base is NaN rather than the real cube root -2.
    EXPECT_TRUE(std::isnan(run("(-8)^(1/3)")));
    v.x = NaN;
    // Negating NaN flips its sign bit as well, so -x does not reproduce the bits of x.
    EXPECT_NE(std::signbit(run("-x", v)), std::signbit(NaN));
}

TEST(Builtins, DocumentedValues) {
    using F = OneArgFn;
    // The exact double for fact(5), which comes from the gamma evaluation rather than being the
    // integer 120; any change to that evaluation shows up here.
    EXPECT_EQ(f1(F::Fact, 5), 120.00000000000021);
    // 142 lies past the point where, as the later test notes, the Lanczos product overflows (from
    // x = 142.4), so the result is infinite.
    EXPECT_EQ(f1(F::Fact, 142), INF);
    // Only a ratio to three significant figures is checked for the largest finite factorial.
    EXPECT_NEAR(f1(F::Fact, 141) / 1.898e243, 1.0, 1e-3);
    EXPECT_NEAR(f1(F::Gamma, 0.5), 1.7724538509, 1e-10);
    EXPECT_NEAR(f1(F::Gamma, -0.5), -3.5449077018, 1e-10);
    EXPECT_NEAR(f1(F::Gamma, 1), 1.0, 1e-14);
    // Zero of either sign, negative integers, points within 1e-12 of them and non-finite input all
    // give NaN.
    for (double pole : {0.0, -0.0, -3.0, -1e-12, -7.0 + 1e-12, INF, -INF, NaN})
        EXPECT_TRUE(std::isnan(f1(F::Gamma, pole))) << pole;
    EXPECT_TRUE(std::isnan(f1(F::Fact, -1)));

    EXPECT_EQ(f1(F::J0, 0), 1.0);
    // 2.404825557695773 is the first positive zero of J0, so the result must be within 1e-16 of
    // zero.
    EXPECT_NEAR(f1(F::J0, 2.404825557695773), 0.0, 1e-16);
    EXPECT_NEAR(f1(F::J0, 8), 0.1716508, 1e-7);
    // J0 is even, so -8 and 8 agree.
    EXPECT_NEAR(f1(F::J0, -8), 0.1716508, 1e-7);
    EXPECT_NEAR(f1(F::J0, std::nextafter(8.0, 9.0)), 0.1716497, 1e-7);
    EXPECT_TRUE(std::isnan(f1(F::J0, INF)));
    EXPECT_TRUE(std::isnan(f1(F::J0, NaN)));

    EXPECT_NEAR(f1(F::Erf, 0), 1e-9, 1e-11);
    EXPECT_NEAR(f1(F::Erf, -0.0), 1e-9, 1e-11); // -0.0 takes the x >= 0 branch
    EXPECT_NEAR(f1(F::Erf, 1), 0.8427007, 1e-7);
    EXPECT_NEAR(f1(F::Erf, -1), -0.8427007, 1e-7);
    // The infinities map exactly to ±1.
    EXPECT_EQ(f1(F::Erf, INF), 1.0);
    EXPECT_EQ(f1(F::Erf, -INF), -1.0);
    EXPECT_TRUE(std::isnan(f1(F::Erf, NaN)));

    // Because PI / 2 falls short of π/2, its cosine is about 6.1e-17 and not zero, so sec is
    // finite and close to 1.633e16; tan is finite for the same reason.
    const double sec = f1(F::Sec, PI / 2);
    EXPECT_TRUE(std::isfinite(sec));
    EXPECT_NEAR(sec / 1.633e16, 1.0, 1e-3);
    EXPECT_TRUE(std::isfinite(f1(F::Tan, PI / 2)));
}

// One built-in, the input, and the expected value.
struct OneCase {
    OneArgFn f;
    double x;
    double expected;
};

TEST(Builtins, PiecewiseAndWaveFunctions) {
    using F = OneArgFn;
    const OneCase cases[] = {
        {F::Sinc, 0, 1},
        {F::Sinc, 1e-9, 1 - 1e-18 / 6},
        {F::Sinc, 2, std::sin(2.0) / 2},
        {F::Step, 0, 1},
        {F::Step, -0.0, 1},
        {F::Step, -1e-300, 0},
        {F::Step, INF, 1},
        {F::Sign, 2.5, 1},
        {F::Sign, -1e-300, -1},
        {F::Sign, -INF, -1},
        {F::Round, 0.5, 1},
        {F::Round, -0.5, -1},
        {F::Round, 2.5, 3},
        {F::Round, -2.5, -3},
        {F::Round, 2.4999, 2},
        {F::Fract, 2.75, 0.75},
        {F::Fract, -2.75, -0.75},
        {F::Fract, -1.25, -0.25},
        {F::Sq, 1, 1},
        {F::Sq, 0, 1},
        {F::Sq, -1, -1},
        {F::Sq, INF, -1},
        {F::Tri, 0, 0},
        {F::Tri, PI / 2, 1},
        {F::Tri, -PI / 2, -1},
        {F::Saw, 0, 0},
        {F::Saw, PI / 2, 0.5},
        {F::Sigmoid, 0, 0.5},
        {F::Sigmoid, -1000, 0},
        {F::Sigmoid, 1000, 1},
        {F::Atanh, 0.5, 0.5 * std::log1p(2 * 0.5 / (1 - 0.5))},
        {F::Atanh, 1, INF},
        {F::Cbrt, -27, -3},
        {F::Abs, -INF, INF},
        {F::Log, 1000, 3},
        {F::Log2, 0.125, -3},
        {F::Ln, 0, -INF},
        {F::Floor, -0.5, -1},
        {F::Ceil, -0.5, -0.0},
        {F::Cot, PI / 4, std::cos(PI / 4) / std::sin(PI / 4)},
        {F::Csc, 0, INF},
    };
    // EXPECT_DOUBLE_EQ allows 4 ulps and treats -0.0 and 0.0 as equal, so the sign of Ceil(-0.5)
    // is not checked here, and the sign and NaN cases are tested separately below.
    for (const OneCase& c : cases)
        EXPECT_DOUBLE_EQ(call_one(c.f, c.x), c.expected) << static_cast<int>(c.f) << " at " << c.x;

    // sin of the double PI is about 1.22e-16; divided by PI that gives 3.9e-17, not 0.
    EXPECT_NEAR(f1(F::Sinc, PI), 3.9e-17, 1e-18);
    // sign(-0.0) returns a zero without the sign bit.
    EXPECT_FALSE(std::signbit(f1(F::Sign, -0.0)));
    EXPECT_EQ(f1(F::Sign, 0.0), 0.0);
    EXPECT_TRUE(std::isnan(f1(F::Sign, NaN)));
    EXPECT_TRUE(std::isnan(f1(F::Step, NaN)));
    EXPECT_GT(f1(F::Saw, PI - 1e-9), 0.99); // rises to 1, then jumps to -1 at odd multiples of pi
    EXPECT_LT(f1(F::Saw, PI + 1e-9), -0.99);
    EXPECT_TRUE(std::isnan(f1(F::Fract, INF)));
    EXPECT_TRUE(std::isnan(f1(F::Sqrt, -1)));
    EXPECT_TRUE(std::isnan(f1(F::Acosh, 0.5)));
    EXPECT_TRUE(std::isnan(f1(F::Asin, 1.5)));
}

TEST(Builtins, TwoAndThreeArgumentFunctions) {
    using T = TwoArgFn;
    // mod gives a non-negative result in each case here, for any signs of the operands: mod(-7, 3)
    // = 2, mod(-1, -3) = 2, mod(7, -3) = 1. % follows fmod instead.
    EXPECT_EQ(call_two(T::Mod, -7, 3), 2.0);
    EXPECT_EQ(call_two(T::Mod, -1, 3), 2.0);
    EXPECT_EQ(call_two(T::Mod, -1, -3), 2.0);
    EXPECT_EQ(call_two(T::Mod, 7, -3), 1.0);
    EXPECT_TRUE(std::isnan(call_two(T::Mod, 1, 0)));
    // If just one argument is NaN, min and max return the other one, as fmin and fmax do; only two
    // NaNs give NaN.
    EXPECT_EQ(call_two(T::Min, NaN, 2), 2.0);
    EXPECT_EQ(call_two(T::Min, 2, NaN), 2.0);
    EXPECT_EQ(call_two(T::Max, NaN, -2), -2.0);
    EXPECT_TRUE(std::isnan(call_two(T::Max, NaN, NaN)));
    // Zeros of either sign: the result must not depend on the argument order.
    EXPECT_TRUE(std::signbit(call_two(T::Min, 0.0, -0.0)));
    EXPECT_TRUE(std::signbit(call_two(T::Min, -0.0, 0.0)));
    EXPECT_FALSE(std::signbit(call_two(T::Max, 0.0, -0.0)));
    EXPECT_FALSE(std::signbit(call_two(T::Max, -0.0, 0.0)));
    EXPECT_EQ(call_two(T::Atan2, 1, 0), PI / 2); // first argument is the y-like one

    using H = ThreeArgFn;
    // Each row is p, q, s and the expected value. Rows 2 and 3 show that the bounds may be given
    // in either order: clamp(5, 3, -3) is 3 and clamp(-5, 3, -3) is -3. A NaN bound drops out, so
    // clamp(5, NaN, 2) is 2.
    const double clamp_cases[][4] = {
        // p, q, s, expected
        {5, 1, 0, 1},    {-5, 3, -3, -3}, {5, 3, -3, 3},   {0.5, 3, -3, 0.5}, {5, NaN, 2, 2},
        {-5, 2, NaN, 2}, {1, 0, 0, 0},    {-INF, 0, 1, 0}, {INF, 0, 1, 1},
    };
    for (const auto& c : clamp_cases)
        EXPECT_EQ(call_three(H::Clamp, c[0], c[1], c[2]), c[3]) << c[0] << " " << c[1] << " " << c[2];
    EXPECT_TRUE(std::isnan(call_three(H::Clamp, NaN, 0, 1)));
    EXPECT_TRUE(std::isnan(call_three(H::Clamp, 0.5, NaN, NaN)));

    // ifpos picks its second argument when the first is ≥ 0, -0.0 included, and its third when the
    // first is negative or NaN.
    EXPECT_EQ(call_three(H::Ifpos, 0, 1, 2), 1.0);
    EXPECT_EQ(call_three(H::Ifpos, -0.0, 1, 2), 1.0);
    EXPECT_EQ(call_three(H::Ifpos, NaN, 1, 2), 2.0);
    EXPECT_EQ(call_three(H::Ifpos, -1e-300, 1, 2), 2.0);
    // Interpolates as p + (q − p)·s: 2 + 2 · 0.25 = 2.5. s = 2 is outside [0, 1], and the result 6
    // continues the line.
    EXPECT_EQ(call_three(H::Lerp, 2, 4, 0.25), 2.5);
    EXPECT_EQ(call_three(H::Lerp, 2, 4, 2), 6.0);
}

// Where Γ leaves the double range the answer is +inf above and a zero signed like Γ below (Γ < 0
// exactly when floor(x) is odd); NaN is kept for the poles and non-finite input. The Lanczos product
// itself overflows from x = 142.4, so fact(141) is the largest finite factorial.
TEST(Builtins, GammaAndFactBeyondTheDoubleRange) {
    using F = OneArgFn;
    const double MAX = std::numeric_limits<double>::max();
    struct Case {
        F f;
        double x, want;
    };
    const Case CASES[] = {
        // Overflow: around 142.4, where the power overflows, the true overflow at 171.62 and 738.63,
        // where exp(-t) underflows too.
        {F::Gamma, 142.5, INF},
        {F::Gamma, 171.6243769563027, INF},
        {F::Gamma, 171.625, INF},
        {F::Gamma, 738.63, INF},
        {F::Gamma, 738.64, INF},
        {F::Gamma, 1e6, INF},
        {F::Gamma, MAX, INF},
        {F::Fact, 737.7, INF},
        {F::Fact, 1e300, INF},
        // Underflow of the reflection, on both sides of -738 and far beyond.
        {F::Gamma, -170.5, -0.0},
        {F::Gamma, -171.5, 0.0},
        {F::Gamma, -737.5, 0.0},
        {F::Gamma, -738.5, -0.0},
        {F::Gamma, -739.5, 0.0},
        {F::Gamma, -1e6 - 0.5, -0.0},
        {F::Gamma, -1e6 + 0.25, 0.0},
        {F::Gamma, -4503599627370494.5, -0.0}, // -2^52 + 1.5: floor(x) = -2^52 + 1 is odd
        {F::Gamma, -4503599627370495.5, 0.0},
        {F::Fact, -739.5, -0.0},
        {F::Fact, -740.5, 0.0},
        // Poles and non-finite input stay NaN.
        {F::Gamma, -738, NaN},
        {F::Gamma, -739, NaN},
        {F::Gamma, -1e6, NaN},
        {F::Gamma, -MAX, NaN},
        {F::Gamma, INF, NaN},
        {F::Gamma, -INF, NaN},
        {F::Fact, -740, NaN},
        {F::Fact, INF, NaN},
    };
    // same_bits separates +0.0 from -0.0, which the signed underflow cases rely on.
    for (const Case& c : CASES)
        EXPECT_TRUE(same_bits(f1(c.f, c.x), c.want))
            << (c.f == F::Gamma ? "gamma(" : "fact(") << c.x << ") = " << f1(c.f, c.x) << ", want " << c.want;

    // Between the edges, at odd sixteenths (exact, and never near a pole): never NaN, and below zero
    // the sign of Γ.
    for (int k = -32000; k < 32000; ++k) {
        const double x = (2 * k + 1) / 16.0;
        const double g = f1(F::Gamma, x), f = f1(F::Fact, x);
        ASSERT_FALSE(std::isnan(g) || std::isnan(f)) << x;
        if (x < 0) {
            // fmod of an odd floor is ±1 and that of an even floor is 0. For x = -0.5, floor is
            // -1, which is odd, so Γ(-0.5) ≈ -3.545 must carry the sign bit.
            ASSERT_EQ(std::signbit(g), std::fmod(std::floor(x), 2.0) != 0.0) << x;
        }
    }
}

TEST(Builtins, GammaFollowsTheLanczosSumBitForBit) {
    // The terms are added to A in coefficient order and the product is formed
    // pow · sqrt(2π) · exp · A, left to right; a reordering changes low bits of these values.
    auto lanczos = [](double x) {
        // The series is written in terms of x − 1, so every coefficient is divided by (x − 1) + (k
        // + 1).
        const double xm = x - 1.0;
        double a = 0.9999999999998099;
        const double coeff[] = {676.5203681218851,    -1259.1392167224028,  771.3234287776531,
                                -176.6150291621406,   12.507343278686905,   -0.13857109526572012,
                                9.984369578019572e-6, 1.5056327351493116e-7};
        // The terms are added in the order given by the comment above, one by one into a, so the
        // low bits of a match.
        for (int k = 0; k < 8; ++k) a += coeff[k] / (xm + (k + 1));
        const double t = xm + 7.5;
        return std::pow(t, xm + 0.5) * 2.5066282746310002 * std::exp(-t) * a;
    };
    // Steps of 0.37 reach up to about 149.7, which passes the point where the product overflows;
    // in that range both sides must give the same bits as well.
    for (double x = 0.5; x < 150; x += 0.37)
        EXPECT_TRUE(same_bits(call_one(OneArgFn::Gamma, x), lanczos(x))) << x;
    for (double x = -9.9; x < 0.5; x += 0.37) {
        // Points within 1e-11 of an integer are skipped, because sin(πx) is almost zero there and
        // the reflection sits on a pole.
        if (std::fabs(x - std::round(x)) < 1e-11) continue;
        // The reflection Γ(x) = π / (sin(πx) · Γ(1 − x)) is built in this order, matching the
        // built-in bit for bit.
        const double reflected = PI / (std::sin(PI * x) * lanczos(1 - x));
        EXPECT_TRUE(same_bits(call_one(OneArgFn::Gamma, x), reflected)) << x;
    }
}

TEST(Builtins, SimpleFunctionsMatchCmath) {
    using F = OneArgFn;
    struct Pair {
        F f;
        double (*ref)(double);
    };
    const Pair one[] = {
        {F::Sin, [](double x) { return std::sin(x); }},
        {F::Cos, [](double x) { return std::cos(x); }},
        {F::Tan, [](double x) { return std::tan(x); }},
        {F::Asin, [](double x) { return std::asin(x); }},
        {F::Acos, [](double x) { return std::acos(x); }},
        {F::Atan, [](double x) { return std::atan(x); }},
        {F::Sinh, [](double x) { return std::sinh(x); }},
        {F::Cosh, [](double x) { return std::cosh(x); }},
        {F::Tanh, [](double x) { return std::tanh(x); }},
        {F::Asinh, [](double x) { return std::asinh(x); }},
        {F::Acosh, [](double x) { return std::acosh(x); }},
        {F::Sqrt, [](double x) { return std::sqrt(x); }},
        {F::Cbrt, [](double x) { return std::cbrt(x); }},
        {F::Abs, [](double x) { return std::fabs(x); }},
        {F::Ln, [](double x) { return std::log(x); }},
        {F::Log, [](double x) { return std::log10(x); }},
        {F::Log2, [](double x) { return std::log2(x); }},
        {F::Exp, [](double x) { return std::exp(x); }},
        {F::Floor, [](double x) { return std::floor(x); }},
        {F::Ceil, [](double x) { return std::ceil(x); }},
        {F::Round, [](double x) { return std::round(x); }},
        {F::Sec, [](double x) { return 1 / std::cos(x); }},
        {F::Csc, [](double x) { return 1 / std::sin(x); }},
        {F::Cot, [](double x) { return std::cos(x) / std::sin(x); }},
    };
    // The edge inputs are signed zeros, the infinities, NaN, the subnormal 1e-310 and a huge
    // negative value.
    std::vector<double> points = {0.0, -0.0, INF, -INF, NaN, 1e-310, -1e308};
    // 300 points spaced 0.2713 apart span about -40 to 41.1.
    for (int i = 0; i < 300; ++i) points.push_back(-40.0 + i * 0.2713);
    // 50 points from -1 to about 1.014 cover the domain of asin and acos closely, with the last
    // one just outside it.
    for (int i = 0; i < 50; ++i) points.push_back(-1.0 + i * 0.0411);
    for (const Pair& p : one)
        for (double x : points)
            EXPECT_TRUE(same_bits(call_one(p.f, x), p.ref(x))) << static_cast<int>(p.f) << " at " << x;

    for (double a : points)
        for (double b : {-2.5, -1.0, 0.0, 0.5, 3.0, 7.25}) {
            EXPECT_TRUE(same_bits(call_two(TwoArgFn::Atan2, a, b), std::atan2(a, b)));
            EXPECT_TRUE(same_bits(call_two(TwoArgFn::Pow, a, b), std::pow(a, b)));
            EXPECT_TRUE(same_bits(call_two(TwoArgFn::Hypot, a, b), std::hypot(a, b)));
            // The operators % and ^ are checked through the parser and evaluator as well as
            // through call_two.
            EXPECT_TRUE(same_bits(run("x % y", EvalVars{a, b}), std::fmod(a, b)));
            EXPECT_TRUE(same_bits(run("x ^ y", EvalVars{a, b}), std::pow(a, b)));
        }
}

TEST(Builtins, EvalAndCallEntryPointsAgreeBitForBit) {
    std::vector<double> points = {0.0, -0.0, 1.0, -1.0, 0.5, 8.0, -8.0, 141.0, -2.5, INF, -INF, NaN};
    for (int i = 0; i < 120; ++i) points.push_back(-30.0 + i * 0.5123);
    // Each one-argument id below Count is tried through a hand-built two-instruction program: push
    // x, then call.
    for (int id = 0; id < static_cast<int>(OneArgFn::Count); ++id) {
        Expr e;
        e.ops = {Op{OpTag::Var, VAR_X, 0}, Op{OpTag::CallOne, static_cast<uint8_t>(id), 0}};
        for (double x : points) {
            EvalVars v;
            v.x = x;
            EXPECT_TRUE(same_bits(eval(e, v), call_one(static_cast<OneArgFn>(id), x))) << id << " at " << x;
        }
    }
    for (int id = 0; id < static_cast<int>(TwoArgFn::Count); ++id) {
        Expr e;
        // x is pushed before y, so x becomes the first argument of the call. The y values include
        // zero and NaN.
        e.ops = {Op{OpTag::Var, VAR_X, 0}, Op{OpTag::Var, VAR_Y, 0},
                 Op{OpTag::CallTwo, static_cast<uint8_t>(id), 0}};
        for (double x : points)
            for (double y : {-3.0, 0.0, 2.5, NaN}) {
                EvalVars v;
                v.x = x, v.y = y;
                EXPECT_TRUE(same_bits(eval(e, v), call_two(static_cast<TwoArgFn>(id), x, y))) << id;
            }
    }
}

TEST(Eval, ReadsEveryVariableFromItsField) {
    EvalVars v;
    // Each field gets a distinct value, so reading the wrong field changes the result.
    v.x = 1, v.y = 2, v.z = 3, v.w = 4, v.u = 5, v.v = 6, v.theta = 7, v.t = 8, v.a = 9, v.b = 10, v.c = 11,
    v.ans = 12;
    const std::pair<const char*, double> cases[] = {
        {"x", 1},
        {"y", 2},
        {"z", 3},
        {"w", 4},
        {"u", 5},
        {"v", 6},
        {"theta", 7},
        {"t", 8},
        {"a", 9},
        {"b", 10},
        {"c", 11},
        {"ans", 12},
        {"r", std::hypot(1.0, 2.0)},
        {"rho", std::sqrt(14.0)},
    };
    // r and rho come from x, y and z: hypot(1, 2), and the square root of 1 + 4 + 9 = 14.
    for (auto [name, expected] : cases) EXPECT_EQ(run(name, v), expected) << name;
}

} // namespace

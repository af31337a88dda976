// Decorated interval arithmetic: directed rounding checked in 113-bit arithmetic, sets, constants,
// and every built-in's enclosure against the language's own evaluator at points inside the box.
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expr/expr.h"
#include "interval/interval.h"
#include "interval/program.h"

using namespace interval;

namespace {

using Quad = __float128;

std::string show(const Set& s) {
    std::string out = "{";
    for (int k = 0; k < s.count; ++k)
        out += " [" + std::to_string(s.piece[k].lo) + ", " + std::to_string(s.piece[k].hi) + "]";
    return out + " } dec " + std::to_string(static_cast<int>(s.dec));
}

// Doubles spread over many binades, signs and a few special values.
double random_double(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-60, 60), pick(0, 19);
    const int p = pick(rng);
    if (p == 0) return 0.0;
    if (p == 1) return std::ldexp(mantissa(rng), -1070); // subnormal
    if (p == 2) return std::ldexp(mantissa(rng), 1020);  // near overflow
    const double v = std::ldexp(p < 10 ? std::round(mantissa(rng) * 64) / 64 : mantissa(rng), exponent(rng));
    return (pick(rng) & 1) ? -v : v;
}

} // namespace

// Each directed result bounds the exact one, and equals it when the double result was exact: the
// exact value is formed in 113-bit arithmetic, where sums within a few binades, products and the
// products checking a quotient or a root are exact.
TEST(Rounding, DirectedOperationsBoundTheExactResult) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const double a = random_double(rng), b = random_double(rng);
        if (a != 0 && b != 0 && std::abs(std::ilogb(a) - std::ilogb(b)) < 50) {
            const Quad sum = Quad(a) + Quad(b);
            ASSERT_LE(Quad(add_dn(a, b)), sum) << a << " + " << b;
            ASSERT_GE(Quad(add_up(a, b)), sum) << a << " + " << b;
            if (Quad(a + b) == sum || std::fabs(a + b) < 1e-250) {
                ASSERT_EQ(add_dn(a, b), add_up(a, b));
            } else {
                ASSERT_EQ(next_up(add_dn(a, b)), add_up(a, b));
            }
        }
        const Quad product = Quad(a) * Quad(b);
        const double pd = mul_dn(a, b), pu = mul_up(a, b);
        ASSERT_LE(Quad(pd), product) << a << " * " << b;
        ASSERT_GE(Quad(pu), product) << a << " * " << b;
        if (std::fabs(a * b) > 1e-250 && std::fabs(a * b) < 1e250 && std::fabs(a) < 1e250 &&
            std::fabs(b) < 1e250) {
            ASSERT_EQ(Quad(a * b) == product, pd == pu) << a << " * " << b;
        }
        if (b != 0 && std::isfinite(a / b) && std::fabs(a / b) > 1e-290) {
            // q <= a / b  <=>  q·b <= a for b > 0 (reversed for b < 0); q·b is exact in 113 bits.
            const double qd = div_dn(a, b), qu = div_up(a, b);
            const bool positive = b > 0;
            ASSERT_TRUE(positive ? Quad(qd) * Quad(b) <= Quad(a) : Quad(qd) * Quad(b) >= Quad(a))
                << a << " / " << b;
            ASSERT_TRUE(positive ? Quad(qu) * Quad(b) >= Quad(a) : Quad(qu) * Quad(b) <= Quad(a))
                << a << " / " << b;
            // Exact quotients stay exact away from the ends of the exponent range.
            if (std::fabs(a) > 1e-250 && std::fabs(b) > 1e-250 && std::fabs(a) < 1e250 &&
                std::fabs(b) < 1e250 && std::fabs(a / b) > 1e-250 && std::fabs(a / b) < 1e250) {
                ASSERT_EQ(Quad(a / b) * Quad(b) == Quad(a), qd == qu) << a << " / " << b;
            }
        }
        const double x = std::fabs(a);
        const double sd = sqrt_dn(x), su = sqrt_up(x);
        ASSERT_LE(Quad(sd) * Quad(sd), Quad(x)) << "sqrt " << x;
        ASSERT_GE(Quad(su) * Quad(su), Quad(x)) << "sqrt " << x;
    }
    // Limits of unbounded ends and overflow.
    EXPECT_EQ(mul_dn(0.0, INF), 0.0);
    EXPECT_EQ(add_up(MAX_FINITE, MAX_FINITE), INF);
    EXPECT_EQ(add_dn(MAX_FINITE, MAX_FINITE), MAX_FINITE);
    EXPECT_EQ(div_dn(1.0, INF), 0.0);
    EXPECT_EQ(div_up(-INF, -INF), INF);
}

TEST(Sets, PiecesStaySortedMergedAndWithinCapacity) {
    struct Case {
        std::vector<Interval> added;
        std::vector<Interval> expected;
    };
    const Case cases[] = {
        {{{3, 4}, {1, 2}}, {{1, 2}, {3, 4}}},
        {{{1, 2}, {2, 3}}, {{1, 3}}},             // touching pieces join
        {{{1, 2}, {5, 6}, {1.5, 5.5}}, {{1, 6}}}, // a bridge joins two
        {{{0, 0}, {2, 2}, {4, 4}, {6, 6}, {6.5, 7}}, {{0, 0}, {2, 2}, {4, 4}, {6, 7}}}, // narrowest gap
        {{{0, 0}, {10, 10}, {20, 20}, {30, 30}, {11, 11}}, {{0, 0}, {10, 11}, {20, 20}, {30, 30}}},
    };
    for (const Case& c : cases) {
        Set s{};
        for (const Interval& v : c.added) add(s, v);
        ASSERT_EQ(s.count, c.expected.size()) << show(s);
        for (size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_EQ(s.piece[k].lo, c.expected[k].lo) << show(s);
            EXPECT_EQ(s.piece[k].hi, c.expected[k].hi) << show(s);
        }
    }
}

// Literals the double spells exactly stay points; others become the double and its neighbours,
// which hold the real number meant.
TEST(Constants, InexactLiteralsHoldTheRealNumber) {
    for (double exact : {2.0, 0.5, 1000.0, 0.125, -0.75, 1e22, 0.0}) {
        const Interval c = constant(exact);
        EXPECT_EQ(c.lo, exact);
        EXPECT_EQ(c.hi, exact);
    }
    // (double, numerator, denominator) of the real number the text means.
    struct Case {
        double value;
        Quad real;
    };
    const Case cases[] = {{0.1, Quad(1) / 10},
                          {1.0 / 3.0, Quad(1) / 3},
                          {1e23, Quad(1e22) * 10},
                          {std::numbers::pi, Quad(3.141592653589793) + Quad(1.2246467991473532e-16)},
                          {-2.2, Quad(-22) / 10}};
    for (const Case& c : cases) {
        const Interval v = constant(c.value);
        EXPECT_LT(v.lo, v.hi) << c.value;
        EXPECT_LE(Quad(v.lo), c.real) << c.value;
        EXPECT_GE(Quad(v.hi), c.real) << c.value;
    }
}

namespace {

// The value of `text` at x (and y) by the language's evaluator.
struct Sampled {
    expr::Expr e;
    Program p;
    explicit Sampled(const std::string& text) {
        auto r = expr::parse(text);
        EXPECT_TRUE(expr::is_ok(r)) << text;
        if (expr::is_ok(r)) e = expr::value_of(r);
        p = Program(e);
    }
    double at(double x, double y) const {
        expr::EvalVars v;
        v.x = x;
        v.y = y;
        v.theta = std::atan2(y, x);
        return expr::eval(e, v);
    }
    Set over(Interval x, Interval y) const {
        Box b = box_at(expr::EvalVars{});
        b.x() = x;
        b.y() = y;
        b.theta_from_xy = true;
        return p.eval(b);
    }
};

// Slack for the double evaluation's own rounding and the language's approximations (erf, gamma, j0).
bool near(const Set& s, double v, double slack) {
    for (int k = 0; k < s.count; ++k)
        if (v >= s.piece[k].lo - slack && v <= s.piece[k].hi + slack) return true;
    return false;
}

} // namespace

// Every built-in over boxes placed across its poles, jumps, cuts and domain ends: each sampled value
// lies in the enclosure, and a box decorated Defined has no missing value.
TEST(Enclosures, HoldEverySampledValue) {
    const char* texts[] = {
        "sin(x)",
        "cos(x)",
        "tan(x)",
        "sec(x)",
        "csc(x)",
        "cot(x)",
        "asin(x)",
        "acos(x)",
        "atan(x)",
        "sinh(x)",
        "cosh(x)",
        "tanh(x)",
        "asinh(x)",
        "acosh(x)",
        "atanh(x)",
        "sqrt(x)",
        "cbrt(x)",
        "abs(x)",
        "ln(x)",
        "log(x)",
        "log2(x)",
        "exp(x)",
        "floor(x)",
        "ceil(x)",
        "round(x)",
        "fract(x)",
        "sign(x)",
        "sinc(x)",
        "step(x)",
        "sq(x)",
        "tri(x)",
        "saw(x)",
        "sigmoid(x)",
        "erf(x)",
        "gamma(x)",
        "fact(x)",
        "j0(x)",
        "atan2(y, x)",
        "min(x, y)",
        "max(sqrt(x), y)",
        "x^y",
        "mod(x, y)",
        "x % y",
        "hypot(x, y)",
        "clamp(x, y, 1)",
        "lerp(x, y, 0.3)",
        "ifpos(x, y, 2)",
        "x^3 - 2*x",
        "1/(x - y)",
        "x^-2",
        "x^0.5",
        "x^(1/3)",
        "(-2)^y",
        "theta",
        "r - 2",
        "x/sin(x) + y/sin(y)",
        "floor(x)^2 + floor(y)^2 - 25",
    };
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> centre(-8, 8), unit(0, 1);
    std::uniform_int_distribution<int> scale(-6, 2);
    for (const char* text : texts) {
        const Sampled f(text);
        for (int trial = 0; trial < 300; ++trial) {
            const double cx = trial % 7 == 0 ? std::round(centre(rng)) : centre(rng);
            const double cy = trial % 5 == 0 ? std::round(centre(rng)) : centre(rng);
            const double w = std::ldexp(unit(rng) + 0.01, scale(rng)),
                         h = std::ldexp(unit(rng) + 0.01, scale(rng));
            const Interval x{cx - w, cx + w * unit(rng)}, y{cy - h * unit(rng), cy + h};
            const Set s = f.over(x, y);
            for (int k = 0; k <= 40; ++k) {
                const double px = x.lo + (x.hi - x.lo) * (k % 2 ? unit(rng) : k / 40.0);
                const double py = y.lo + (y.hi - y.lo) * unit(rng);
                const double v = f.at(px, py);
                if (std::isnan(v)) {
                    ASSERT_FALSE(s.defined()) << text << " at " << px << ", " << py << ": " << show(s);
                    continue;
                }
                if (std::isinf(v)) continue; // an overflow or a pole the doubles reached
                ASSERT_TRUE(near(s, v, 2e-6 + 1e-9 * std::fabs(v)))
                    << text << " = " << v << " at " << px << ", " << py << " outside " << show(s)
                    << " over x " << x.lo << ".." << x.hi << " y " << y.lo << ".." << y.hi;
            }
        }
    }
}

// Decorations: what is continuous stays so, and every pole, jump and cut is seen.
TEST(Enclosures, DecorationsMarkPolesJumpsAndCuts) {
    struct Case {
        const char* text;
        Interval x, y;
        Dec dec;
        int pieces;
    };
    const Case cases[] = {
        {"tan(x)", {1.4, 1.5}, {0, 0}, Dec::Continuous, 1},
        {"tan(x)", {1.5, 1.6}, {0, 0}, Dec::None, 2}, // the pole at π/2, two branches
        {"x - tan(y)", {0, 0.1}, {1.5707, 1.5709}, Dec::None, 2},
        {"1/x", {-1, 1}, {0, 0}, Dec::None, 2},
        {"floor(x)", {0.9, 1.1}, {0, 0}, Dec::Defined, 2}, // {0} and {1}
        {"floor(x)", {0.1, 0.9}, {0, 0}, Dec::Continuous, 1},
        {"mod(x, 3)", {-1, 1}, {0, 0}, Dec::Defined, 2},
        {"x % 3", {-1, 1}, {0, 0}, Dec::Continuous, 1},      // fmod is continuous through 0
        {"theta", {-1, -0.5}, {-0.1, 0.1}, Dec::Defined, 2}, // across the negative x axis
        {"theta", {0.5, 1}, {-0.1, 0.1}, Dec::Continuous, 1},
        {"sqrt(x)", {-1, 1}, {0, 0}, Dec::None, 1},
        {"sqrt(x)", {-2, -1}, {0, 0}, Dec::None, 0}, // defined nowhere
        {"ln(x)", {0, 1}, {0, 0}, Dec::None, 1},
        {"gamma(x)", {-2.6, -2.4}, {0, 0}, Dec::Continuous, 1},
        {"gamma(x)", {-0.5, 0.5}, {0, 0}, Dec::None, 2},
        {"x^y", {-2, -1}, {0.5, 0.5}, Dec::None, 0}, // negative base, fractional power
        {"x^y", {-2, -1}, {3, 3}, Dec::Continuous, 1},
        {"j0(x)", {7.9, 8.1}, {0, 0}, Dec::Defined, 1}, // the language's seam at 8
        {"sign(x)", {-1, 1}, {0, 0}, Dec::Defined, 3},
        {"ifpos(x, 1, 2)", {-1, 1}, {0, 0}, Dec::Defined, 2},
        {"saw(x)", {3, 3.3}, {0, 0}, Dec::Defined, 2},
    };
    for (const Case& c : cases) {
        const Set s = Sampled(c.text).over(c.x, c.y);
        EXPECT_EQ(s.dec, c.dec) << c.text << " " << show(s);
        EXPECT_EQ(s.count, c.pieces) << c.text << " " << show(s);
    }
}

// Exact arithmetic at simple points gives exact values, so a probe finds an exact zero.
TEST(Enclosures, ExactAtSimplePoints) {
    struct Case {
        const char* text;
        double x, y, value;
    };
    const Case cases[] = {
        {"(x - 1)^2", 1, 0, 0},    {"81 - x^2 - y^2 - abs(81 - x^2 - y^2)", 0.5, 0.25, 0},
        {"hypot(x, y)", 3, 4, 5},  {"x*y - 6", 2, 3, 0},
        {"sqrt(x) - 3", 9, 0, 0},  {"floor(x)^2 + floor(y)^2 - 25", 3.5, 4.25, 0},
        {"mod(x, 1)", 6, 0, 0},    {"sin(x) + exp(x) - 1", 0, 0, 0},
        {"x / 4 - y", 3, 0.75, 0},
    };
    for (const Case& c : cases) {
        const Set s = Sampled(c.text).over({c.x, c.x}, {c.y, c.y});
        ASSERT_EQ(s.count, 1) << c.text << " " << show(s);
        EXPECT_EQ(s.piece[0].lo, c.value) << c.text << " " << show(s);
        EXPECT_EQ(s.piece[0].hi, c.value) << c.text << " " << show(s);
        EXPECT_EQ(s.dec, Dec::Continuous) << c.text;
    }
}

// The optimiser's fused and shared instructions give the enclosures the parser's program gives, and
// an instruction or function this evaluator does not know claims nothing.
TEST(Programs, OptimisedAndUnknownInstructions) {
    const char* texts[] = {"x^2 + 3*y - x/2", "sin(x)*cos(x) + sin(x)", "x^3 - x^4 + 2^x", "(x+y)^2 - (x+y)",
                           "r - theta",       "hypot(x, y, 2)"};
    for (const char* text : texts) {
        const Program optimised(expr::value_of(expr::parse(text)));
        const Program plain(expr::value_of(expr::parse(text, expr::ParseOptions{.optimize = false})));
        Box b = box_at(expr::EvalVars{});
        b.x() = {0.25, 0.75};
        b.y() = {-1.5, -1.0};
        b.theta_from_xy = true;
        const Set a = optimised.eval(b), c = plain.eval(b);
        ASSERT_EQ(a.count, 1) << text;
        ASSERT_EQ(c.count, 1) << text;
        EXPECT_NEAR(a.lo(), c.lo(), 1e-9 * (1 + std::fabs(c.lo()))) << text;
        EXPECT_NEAR(a.hi(), c.hi(), 1e-9 * (1 + std::fabs(c.hi()))) << text;
    }

    expr::Expr e = expr::value_of(expr::parse("x + 1", expr::ParseOptions{.optimize = false}));
    e.ops.insert(e.ops.begin() + 1, expr::Op{expr::OpTag::Count, 0, 0}); // an instruction from the future
    Box b = box_at(expr::EvalVars{});
    b.x() = {1, 2};
    const Set s = Program(e).eval(b);
    EXPECT_EQ(s.dec, Dec::None);
    EXPECT_EQ(s.lo(), -INF);
    EXPECT_EQ(s.hi(), INF);
    EXPECT_EQ(call_one(expr::OneArgFn::Count, point(1)).dec, Dec::None);
    EXPECT_EQ(call_two(expr::TwoArgFn::Count, point(1), point(2)).hi(), INF);
}

namespace {

// A text as Sampled reads it, or, for a whole-row condition (`0 < x < y`, `... and ...`), its field.
Sampled sampled_row(const std::string& text) {
    auto parsed = expr::parse(text);
    if (expr::is_ok(parsed)) return Sampled(text);
    Sampled s("0");
    auto form = expr::classify(text);
    EXPECT_TRUE(expr::is_ok(form)) << text;
    if (expr::is_ok(form)) s.e = expr::value_of(form).expr();
    s.p = Program(s.e);
    return s;
}

} // namespace

// Conditions, restrictions, piecewise values, sums and products and the special functions: over random
// boxes (and points on the diagonal x = y, where comparisons sit on their boundary) every value the
// language computes lies inside the enclosure, and a box decorated Defined has none missing. A
// condition's enclosure also keeps the side of its zero: a point where it holds (-0 included) is never
// enclosed as certainly false, one where it fails (+0 included) never as certainly true.
TEST(Enclosures, NewLanguageHoldsEverySampledValue) {
    const char* texts[] = {
        "x < y and y <= 1",
        "0 <= x < y <= 2",
        "not (x <= y) or x > 2",
        "x^2 + y^2 < 4 and not (y >= x)",
        "x >= y or x < -1",
        "x^2 {x > y}",
        "sqrt(x) {x <= y} {y > -1}",
        "{x < y: 1/x, x = y: 0, y - x}",
        "{x <= 0: -x, x < y: x^2}",
        "{x != y: x - y, 5}",
        "sum(sin(k*x)/k, k, 1, 25)",
        "prod(x - k/4, k, -2, 3) + y",
        "sum(sum(x^j*y^k, j, 0, 4), k, 0, 3)",
        "sum(k*x, k, y, y + 3)",
        "erfc(x)",
        "erfinv(x/8)",
        "ei(x)",
        "si(x*y)",
        "shi(x)",
        "chi(x)",
        "li(x)",
        "lambertw(x)",
        "lngamma(x)",
        "digamma(x)",
        "ellipk(x/8)",
        "ellipe(x/8)",
        "fresnels(x) + fresnelc(y)",
        "si(y) + erfc(x) {x > 0}",
    };
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> centre(-8, 8), unit(0, 1);
    std::uniform_int_distribution<int> scale(-8, 2);
    for (const char* text : texts) {
        const Sampled f = sampled_row(text);
        const bool condition = !expr::is_ok(expr::parse(text));
        for (int trial = 0; trial < 400; ++trial) {
            const bool diagonal = trial % 4 == 0;
            const double cx = trial % 7 == 0 ? std::round(centre(rng)) : centre(rng);
            const double cy = diagonal ? cx : trial % 5 == 0 ? std::round(centre(rng)) : centre(rng);
            const double w = diagonal ? 0.0 : std::ldexp(unit(rng) + 0.01, scale(rng)),
                         h = diagonal ? 0.0 : std::ldexp(unit(rng) + 0.01, scale(rng));
            const Interval x{cx - w, cx + w * unit(rng)}, y{cy - h * unit(rng), cy + h};
            const Set s = f.over(x, y);
            for (int k = 0; k <= 20; ++k) {
                const double px = std::min(x.hi, x.lo + (x.hi - x.lo) * (k % 2 ? unit(rng) : k / 20.0));
                const double py = std::min(y.hi, y.lo + (y.hi - y.lo) * unit(rng));
                const double v = f.at(px, py);
                if (std::isnan(v)) {
                    ASSERT_FALSE(s.defined()) << text << " at " << px << ", " << py << ": " << show(s);
                    continue;
                }
                if (std::isinf(v)) continue; // a pole reached exactly (Ei(0), li(1)) is taken as no value
                // A condition's signed zero is enclosed as the least subnormal of its sign.
                constexpr double TINY = std::numeric_limits<double>::denorm_min();
                const double expected = condition && v == 0 ? (std::signbit(v) ? -TINY : TINY) : v;
                ASSERT_TRUE(s.contains(expected))
                    << text << " = " << v << " at " << px << ", " << py << " outside " << show(s)
                    << " over x " << x.lo << ".." << x.hi << " y " << y.lo << ".." << y.hi;
                if (!condition) continue;
                if (expr::condition_holds(v)) {
                    ASSERT_LT(s.lo(), 0.0) << text << " holds at " << px << ", " << py << ": " << show(s);
                } else {
                    ASSERT_GT(s.hi(), 0.0) << text << " fails at " << px << ", " << py << ": " << show(s);
                }
            }
        }
    }
}

// The special functions' enclosures of a point hold the true value (mpmath at 40 digits), also near the
// zeros away from 0 where relative accuracy says little.
TEST(Enclosures, SpecialFunctionsHoldTheTrueValue) {
    struct Case {
        const char* text;
        double x, value;
    };
    const Case cases[] = {
        {"erfc(x)", -1.5, 1.966105146475310727066976},
        {"erfc(x)", 6.0, 2.151973671249891311659335e-17},
        {"erfinv(x)", -0.9, -1.163087153676674162844095},
        {"erfinv(x)", 0.999, 2.326753765513524493866434},
        {"ei(x)", -2.0, -0.04890051070806111956723984},
        {"ei(x)", 0.3725074107813666, -5.119698936555684702144609e-17},
        {"ei(x)", 5.0, 40.18527535580317745509142},
        {"si(x)", -4.0, -1.758203138949053058105559},
        {"si(x)", 12.0, 1.504971241526373370527149},
        {"shi(x)", -3.0, -4.973440475859806797710418},
        {"chi(x)", 0.5238225713898644, 5.806356010173174017860127e-17},
        {"li(x)", 0.5, -0.3786710430610879767272072},
        {"li(x)", 1.451369234883381, 1.295849770299869242143917e-16},
        {"li(x)", 10.0, 6.165599504787297937522982},
        {"lambertw(x)", -0.3678, -0.9793607149578305171302925},
        {"lambertw(x)", 3.0, 1.049908894964039959988697},
        {"lngamma(x)", 0.25, 1.28802252469807745737061},
        {"lngamma(x)", 1.0000001, -5.772155829918507096963802e-8},
        {"lngamma(x)", 2.0000001, 4.227843666532497923203435e-8},
        {"lngamma(x)", 1.4616321449683622, -0.1214862905358496080955146},
        {"lngamma(x)", -2.5, -0.05624371649767405067259453}, // by reflection
        {"lngamma(x)", -0.3, 1.46484005085760253047093},
        {"digamma(x)", 0.1, -10.4237549404110762321003},
        {"digamma(x)", -0.5, 0.03648997397857652055902367},
        {"digamma(x)", -2.3, 3.317323157561822739114479},
        {"digamma(x)", 1.4616321449683622, -9.241265521729427516792351e-17},
        {"ellipk(x)", -5.0, 0.9555039270640439337379334},
        {"ellipk(x)", 0.999, 4.841132560550296586992417},
        {"ellipe(x)", -5.0, 2.830198246345877312510978},
        {"ellipe(x)", 0.999, 1.002170790834445167577328},
        {"fresnels(x)", 1.2, 0.6234009185462496380569982},
        {"fresnelc(x)", 3.7, 0.5419456621544874129010267},
    };
    for (const Case& c : cases) {
        const Set s = Sampled(c.text).over({c.x, c.x}, {0, 0});
        EXPECT_TRUE(s.contains(c.value)) << c.text << " at " << c.x << ": " << show(s);
        EXPECT_EQ(s.dec, Dec::Continuous) << c.text << " at " << c.x;
        // Tight: within a relative 1e-13 (or 1e-14 absolute) of the value.
        EXPECT_LT(s.hi() - s.lo(), 1e-13 * std::fabs(c.value) + 2e-14) << c.text << " at " << c.x << ": " << show(s);
    }
}

// Decorations and pieces of choices, restrictions and loops: a condition that may go either way gives
// both branches with a jump between them (Defined, not Continuous), a restriction that may fail leaves
// the box partly undefined, one that surely fails leaves nothing; loops with bounds fixed over the box
// are enclosed, others and integrals claim nothing.
TEST(Enclosures, ChoicesRestrictionsAndLoops) {
    struct Case {
        const char* text;
        Interval x, y;
        Dec dec;
        int pieces;
        double lo, hi; // the hull, or NaN to skip
    };
    const double skip = NAN;
    const Case cases[] = {
        {"{x < 0: -1, 1}", {-1, 1}, {0, 0}, Dec::Defined, 2, -1, 1},
        {"{x < 0: -1, 1}", {0.5, 1}, {0, 0}, Dec::Continuous, 1, 1, 1},
        {"{x < 0: -1, 1}", {0, 1}, {0, 0}, Dec::Continuous, 1, 1, 1},  // x < 0 fails at x = 0 too
        {"{x <= 0: -1, 1}", {0, 1}, {0, 0}, Dec::Defined, 2, -1, 1},     // ... x <= 0 holds there
        {"{x < 0: -1}", {-1, 1}, {0, 0}, Dec::None, 1, -1, -1},          // no default: undefined past 0
        {"{x < 0: -1}", {1, 2}, {0, 0}, Dec::None, 0, skip, skip},
        {"x {x > 0}", {-1, 1}, {0, 0}, Dec::None, 1, -1, 1},
        {"x {x > 0}", {-2, -1}, {0, 0}, Dec::None, 0, skip, skip},
        {"x {x > 0} {y > 0}", {1, 2}, {1, 2}, Dec::Continuous, 1, 1, 2},
        {"x {x > 0 or sqrt(y) > 1}", {1, 2}, {-1, 1}, Dec::Continuous, 1, 1, 2}, // or takes the defined side
        {"x {x > 0 and sqrt(y) > 1}", {1, 2}, {4, 9}, Dec::Continuous, 1, 1, 2},
        {"x {x > 0 and sqrt(y) > 1}", {1, 2}, {-1, 4}, Dec::None, 1, 1, 2},
        {"sum(x^k, k, 0, 3)", {0, 1}, {0, 0}, Dec::Continuous, 1, 1, 4},
        {"prod(x + k, k, 1, 0)", {0, 1}, {0, 0}, Dec::Continuous, 1, 1, 1}, // no terms
        {"sum(k, k, 1, x)", {1.2, 1.4}, {0, 0}, Dec::Continuous, 1, 1, 1},
        {"sum(k, k, 1, x)", {1, 3}, {0, 0}, Dec::None, 1, -INF, INF},     // a length that varies
        {"sum(x/k, k, 1, 2000)", {0, 1}, {0, 0}, Dec::None, 1, -INF, INF}, // past the terms enclosed
        {"sum(sqrt(x - k), k, 0, 2)", {0, 1}, {0, 0}, Dec::None, 0, skip, skip}, // no value at k = 2
        {"int(t, t, 0, x)", {0, 1}, {0, 0}, Dec::None, 1, -INF, INF},
        {"besselj(0, x)", {0, 1}, {0, 0}, Dec::None, 1, -INF, INF},
        {"ei(x)", {-1, 1}, {0, 0}, Dec::None, 1, -INF, 1.8951178163559368}, // the pole at 0
        {"li(x)", {0.5, 2}, {0, 0}, Dec::None, 1, -INF, 1.0451637801174928},
        {"lngamma(x)", {1, 2}, {0, 0}, Dec::Continuous, 1, -0.12148629053584961, 0}, // its minimum inside
        {"digamma(x)", {-1.9, -1.1}, {0, 0}, Dec::Continuous, 1, skip, skip},
        {"digamma(x)", {-1.1, -0.9}, {0, 0}, Dec::None, 2, -INF, INF}, // the pole at -1
        {"lngamma(x)", {-3.5, -2.5}, {0, 0}, Dec::None, 1, skip, INF},  // the pole at -3
    };
    for (const Case& c : cases) {
        const Set s = Sampled(c.text).over(c.x, c.y);
        EXPECT_EQ(s.dec, c.dec) << c.text << " " << show(s);
        EXPECT_EQ(s.count, c.pieces) << c.text << " " << show(s);
        if (std::isnan(c.lo)) continue;
        EXPECT_LE(s.lo(), c.lo) << c.text << " " << show(s);
        EXPECT_GE(s.lo(), c.lo - 1e-9) << c.text << " " << show(s);
        EXPECT_GE(s.hi(), c.hi) << c.text << " " << show(s);
        EXPECT_LE(s.hi(), c.hi + 1e-9) << c.text << " " << show(s);
    }
}

// Exact derivatives: diff for every built-in and for random compositions against mpmath (mp.diff at 50
// digits, values pasted with 20 digits), derivatives where a function jumps or has a corner, f'(x) of
// definitions and built-ins, derivatives of loops, what a derivative compiles to, and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "expr/definitions.h"
#include "expr/expr.h"

namespace {

using namespace expr;

// Marks the cases where no derivative exists; such cases are checked with std::isnan, since NaN
// never compares equal to anything, itself included.
const double NaN = std::nan("");

// Passes the optional definitions through ParseOptions so that names such as g, h or k can be
// resolved; the Result holds either the compiled Expr or the parser's message, which the refusal
// tests compare word for word.
Result<Expr> parsed(const std::string& text, const Definitions* defs = nullptr) {
    ParseOptions options;
    options.definitions = defs;
    return parse(text, options);
}

// Parses and evaluates in one step. On a parse error it records a non-fatal failure naming the
// text and returns NaN, so a table loop goes on with its other cases.
double at(const std::string& text, double x, const Definitions* defs = nullptr) {
    const Result<Expr> r = parsed(text, defs);
    if (!is_ok(r)) {
        ADD_FAILURE() << text << ": " << error_of(r);
        return NaN;
    }
    EvalVars v;
    v.x = x;
    // a is fixed at 1.5 so that cases can use it as a second variable: diff(x^2 a, a) at x = 3
    // gives x^2 = 9, and diff(x^2 a, x, 0) gives 9 · 1.5 = 13.5.
    v.a = 1.5;
    // Slider values such as k = 3 come from the definitions, so an expression that reads them
    // needs these parameters when it is evaluated.
    if (defs != nullptr) v.params = defs->values();
    return eval(value_of(r), v);
}

// Gives the error in units of the last place of want, where that unit is the gap from |want| to
// the next larger double. For want = 1.0 the gap is 2^-52 ≈ 2.2e-16, so got = 1.0 + 4.4e-16 counts
// as 2 ulps. A NaN got yields NaN, and a comparison with NaN is false, so a NaN result fails any
// tolerance.
double ulps(double got, double want) {
    // Equal values, infinities included, return 0 here because inf − inf would otherwise give NaN.
    if (got == want) return 0.0;
    const double ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
    return std::fabs(got - want) / ulp;
}

// One reference case: a function of x, the order of its derivative, the point, and the reference
// value.
struct Derivative {
    const char* text; // a function of x
    int order;
    double x, expected;
};

// The derivative of `c.text` of order `c.order` at c.x, within `tolerance` ulps of the reference.
void expect_derivative(const Derivative& c, double tolerance) {
    // Builds the call text from the case, so {"sin(x)", 1, 0.7} becomes "diff(sin(x), x, 1)";
    // std::to_string of an int gives plain digits, which the order argument of diff accepts.
    const std::string text = "diff(" + std::string(c.text) + ", x, " + std::to_string(c.order) + ")";
    const double got = at(text, c.x);
    EXPECT_LE(ulps(got, c.expected), tolerance) << text << " at " << c.x << " = " << got << ", expected " << c.expected;
}

TEST(Derivatives, EveryBuiltInAgreesWithHighPrecision) {
    // mpmath: mp.diff of each function (of log(|gamma|) for lngamma); second derivatives go through the
    // derivatives that have no name in the language (Ai', Bi', sinc', D(m), zeta', polygamma).
    const Derivative cases[] = {
        {"sin(x)", 1, 0.7, 0.76484218728448845486},
        {"sin(x)", 1, -2.3, -0.66627602127982406085},
        {"cos(x)", 1, 0.7, -0.64421768723769101971},
        {"tan(x)", 1, 0.7, 1.7094497158631171487},
        {"sec(x)", 1, 0.7, 1.1012577424024653842},
        {"csc(x)", 1, 0.7, -1.8429202669324318989},
        {"cot(x)", 1, 0.7, -2.409543167951514534},
        {"asin(x)", 1, 0.3, 1.0482848367219182919},
        {"acos(x)", 1, 0.3, -1.0482848367219182919},
        {"atan(x)", 1, 1.7, 0.25706940874035990715},
        {"sinh(x)", 1, 0.7, 1.2551690056309429845},
        {"cosh(x)", 1, 0.7, 0.75858370183953344772},
        {"tanh(x)", 1, 0.7, 0.63473958998245862144},
        {"asinh(x)", 1, 1.7, 0.50702012656339383935},
        {"acosh(x)", 1, 1.7, 0.72739296745330796661},
        {"atanh(x)", 1, 0.3, 1.0989010989010988931},
        {"sqrt(x)", 1, 1.7, 0.38348249442368522351},
        {"cbrt(x)", 1, 1.7, 0.23401631214261509095},
        {"abs(x)", 1, -1.7, -1.0},
        {"ln(x)", 1, 1.7, 0.58823529411764707419},
        {"log(x)", 1, 1.7, 0.25546734229603049353},
        {"log2(x)", 1, 1.7, 0.84864414169939026179},
        {"exp(x)", 1, 1.7, 5.4739473917271995177},
        {"sinc(x)", 1, 0.7, -0.22209827783377377362},
        {"sinc(x)", 1, 2.5, -0.41621298927540652498},
        {"sigmoid(x)", 1, 0.7, 0.22171287329310905372},
        {"sigmoid(x)", 1, 30, 9.3576229688384233028e-14},
        {"erf(x)", 1, 0.7, 0.69127486041053861503},
        {"gamma(x)", 1, 2.7, 1.2307796833525975495},
        {"gamma(x)", 1, -0.3, -9.1439767633065492976},
        {"fact(x)", 1, 2.7, 4.8677909909026075859},
        {"j0(x)", 1, 2.7, -0.44160137911825305206},
        {"erfc(x)", 1, 0.7, -0.69127486041053861503},
        {"erfinv(x)", 1, 0.3, 0.9545203588405493361},
        {"airyai(x)", 1, 0.7, -0.19985119158228048105},
        {"airyai(x)", 1, -3, 0.31458376921659881365},
        {"airybi(x)", 1, 0.7, 0.65440591917214000003},
        {"ei(x)", 1, 0.7, 2.8767895821006807999},
        {"si(x)", 1, 0.7, 0.92031098176813008654},
        {"ci(x)", 1, 0.7, 1.092631696120697862},
        {"shi(x)", 1, 0.7, 1.0836910026279049941},
        {"chi(x)", 1, 0.7, 1.7930985794727758059},
        {"li(x)", 1, 2.7, 1.0067940749496620103},
        {"lambertw(x)", 1, 0.7, 0.44162788384378917433},
        {"zeta(x)", 1, 2.7, -0.29103164168151388293},
        {"zeta(x)", 1, 0.3, -1.9618608600898817822},
        {"zeta(x)", 1, -2.5, -0.0062657363721897584033},
        {"digamma(x)", 1, 2.7, 0.44721206891832360647},
        {"lngamma(x)", 1, 2.7, 0.79678316899114109494},
        {"ellipk(x)", 1, 0.3, 0.58485821592264646254},
        {"ellipk(x)", 1, -0.7, 0.21472574679271860703},
        {"ellipe(x)", 1, 0.3, -0.4475439729435429975},
        {"fresnels(x)", 1, 0.7, 0.69591279659231425536},
        {"fresnelc(x)", 1, 0.7, 0.71812629776318889834},
        {"airyai(x)", 2, 0.7, 0.13241368027870504913},
        {"airybi(x)", 2, 0.7, 0.68133005911471609211},
        {"sinc(x)", 2, 0.7, -0.28574447367163355021},
        {"sinc(x)", 2, 0.01, -0.33332333339285698854},
        {"ellipk(x)", 2, 0.3, 0.92632893178875795238},
        {"ellipe(x)", 2, 0.3, -0.22885707163183911685},
        {"zeta(x)", 2, 2.7, 0.3965799750687063944},
        {"zeta(x)", 2, -2.5, -0.033797718036422297109},
        {"digamma(x)", 2, 2.7, -0.19700583557913573369},
        {"lambertw(x)", 2, 0.7, -0.3297772914960572183},
        {"atan2(x, 2)", 1, 0.7, 0.44543429844097996162},
        {"atan2(2, x)", 1, 0.7, -0.44543429844097996162},
        {"pow(x, 2.5)", 1, 1.7, 5.5413220444222511903},
        {"x^x", 1, 1.7, 3.772531643400377919},
        {"2^x", 1, 1.7, 2.2520418337495353199},
        {"hypot(x, 3)", 1, 1.7, 0.49301257198088030271},
        {"mod(x, 1.5)", 1, 1.7, 1.0},
        {"x % 1.5", 1, 1.7, 1.0},
        {"min(x, 2)", 1, 1.7, 1.0},
        {"max(x, x^2)", 1, 1.7, 3.3999999999999999112},
        {"besselj(2, x)", 1, 2.7, 0.093778043765512834417},
        {"bessely(1.5, x)", 1, 2.7, 0.4639603221443187285},
        {"besseli(0, x)", 1, 2.7, 3.01610769316140634},
        {"besselk(2, x)", 1, 2.7, -0.12590475845879186566},
        {"polygamma(2, x)", 1, 2.7, 0.17117980334609882915},
        {"lowergamma(2.5, x)", 1, 2.7, 0.29816080006172026947},
        {"uppergamma(2.5, x)", 1, 2.7, -0.29816080006172026947},
        {"clamp(x, 0, 2)", 1, 1.7, 1.0},
        {"lerp(1, x, x)", 1, 1.7, 2.3999999999999999112},
        {"ifpos(x - 1, x^2, -x)", 1, 1.7, 3.3999999999999999112},
    };
    for (const Derivative& c : cases) {
        // The language's gamma is the Lanczos approximation, itself about 14 ulps off at 3.7: its
        // derivative gamma(x) digamma(x) carries that.
        const std::string text = c.text;
        // rfind(prefix, 0) == 0 is a prefix test. "gamma(x)" and "fact(x)" get 32 ulps, while
        // "lngamma(x)", "polygamma(2, x)" and "lowergamma(2.5, x)" do not start with either prefix
        // and keep the 8 used for all other cases.
        expect_derivative(c, text.rfind("gamma(", 0) == 0 || text.rfind("fact(", 0) == 0 ? 32 : 8);
    }
}

TEST(Derivatives, RandomCompositionsAgreeWithHighPrecision) {
    // Thirty compositions drawn by a seeded generator over sin, cos, exp, atan, tanh, sqrt, ln, erfc, cosh,
    // sigmoid, gamma, besselj, airyai, + - * / and powers, each at a point where it is smooth; mpmath
    // differentiated them.
    const Derivative cases[] = {
        {"cos(sigmoid(x))", 1, 0.35, -0.13423376721475166991},
        {"cos((1.3) - (cosh((x)^0.5)))", 1, 1.9, -0.48834991030042322932},
        {"(sigmoid(((x) * (2)) * ((x) / (x)))) + (atan((2) / (exp(2))))", 1, 1.25, 0.14020743309021631386},
        {"(exp(x)) / (1.3)", 1, 0.8, 1.7119545603788213103},
        {"ln((((2) + (1.3))^0.5) * (atan(sigmoid(x))))", 1, 0.35, 0.34006825630023678684},
        {"besselj(1, x)", 1, 0.8, 0.38523479513276776116},
        {"(((sqrt(x)) + (cosh(1.3)))^0.5) - (erfc(sin(atan(1.3))))", 1, 1.25, 0.12722711759313568715},
        {"(atan(2)) * (x)", 1, 1.9, 1.107148717794090503},
        {"((ln((x) / (2))) + (airyai((2) / (x)))) + (exp(1.3))", 1, 1.9, 0.61056185794494586507},
        {"sigmoid((1.3) * (x))", 1, 0.35, 0.30874303140479412466},
        {"(atan(x)) / (sigmoid((0.5) - ((2)^2)))", 1, 0.8, 20.80210485286116602},
        {"atan(tanh(((x) * (0.5)) - ((x) - (2))))", 1, 1.9, -0.12064725310092732678},
        {"((airyai(x))^2) / (airyai(2))", 1, 1.25, -0.72177612345858027701},
        {"(((sin(x)) - (atan(x))) + (sin((1.3) * (x))))^2", 1, 0.8, 1.3485457441532334782},
        {"tanh((((x) * (x)) - (1.3)) - (erfc(2)))", 1, 0.35, 0.21993229937116552495},
        {"(((erfc(x))^0.5) - ((1.3)^2)) + (x)", 1, 1.25, 0.57409463784719857058},
        {"erfc(sin((gamma(0.5)) + (erfc(x))))", 1, 1.9, -0.0027427905481546683288},
        {"(cosh(airyai(1.3))) - (x)", 1, 1.9, -1.0},
        {"tanh((x) - (1.3))", 1, 1.25, 0.99750416077156787129},
        {"gamma((2) * (erfc(besselj(1, x))))", 1, 1.9, -0.040389145516273735519},
        {"atan(airyai(atan(x)))", 1, 1.25, -0.0660920234446627228},
        {"(x) - (((2) + ((1.3) / (2))) / (2))", 1, 1.9, 1.0},
        {"sqrt((((x) * (x)) + (2)) / (x))", 1, 1.9, 0.12977291150612145366},
        {"sin((airyai((x) + (2))) * (atan(x)))", 1, 1.25, -0.0053590506908190557683},
        {"sigmoid(atan((ln(x)) + (1.3)))", 1, 0.8, 0.12275031338762116568},
        {"cos(cosh((cos(x)) + (2)))", 1, 1.9, 0.89242746555373679666},
        {"(atan(airyai(2))) - (erfc(erfc(tanh(x))))", 1, 0.35, -0.67436957281781051193},
        {"(((1.3) + (sin(0.5))) / (tanh(x))) + ((tanh(x)) / (((x)^2) + (tanh(2))))", 1, 1.25, -0.91466097488293201866},
        {"sin((airyai(atan(2))) * (sin(cos(x))))", 1, 1.9, -0.10670935768666140865},
        {"((0.5)^2) + (sin(((x) - (1.3)) + ((x) / (1.3))))", 1, 0.8, 1.7574664063420304513},
    };
    // The tolerance is 16 ulps, twice the 8 allowed above for single built-ins, because every
    // composition chains several rounded evaluations together.
    for (const Derivative& c : cases) expect_derivative(c, 16);
}

TEST(Derivatives, AlmostEverywhereAndBranchByBranch) {
    // Holds the text together with its point; the order, where one is given, is written into the
    // text.
    const struct {
        const char* text;
        double x, expected;
    } cases[] = {
        {"diff(abs(x), x)", -2, -1},
        {"diff(abs(x), x)", 0, NaN}, // a corner
        {"diff(floor(x), x)", 2.5, 0},
        {"diff(floor(x), x)", 2, NaN}, // a jump
        {"diff(round(x), x)", 2.5, NaN},
        {"diff(fract(x), x)", 0, 1},   // fract(x) = x - trunc(x) is continuous at 0
        {"diff(fract(x), x)", 1, NaN},
        {"diff(sign(x), x)", 0, NaN},
        {"diff(step(x), x)", 3, 0},
        {"diff(mod(x, 2), x)", 4, NaN},
        {"diff(mod(x, 2), x)", 3, 1},
        {"diff(x % 2, x)", -3, 1},
        {"diff(min(x, 1), x)", 0, 1},
        {"diff(min(x, 1), x)", 2, 0},
        {"diff(min(x, 1), x)", 1, NaN}, // the sides meet with different slopes
        {"diff(max(x, x), x)", 1, 1},   // ... or with the same one
        {"diff(clamp(x, -1, 1), x)", 0.5, 1},
        {"diff(clamp(x, -1, 1), x)", 3, 0},
        {"diff({x < 0: -x, x^2}, x)", -2, -1}, // branch by branch
        {"diff({x < 0: -x, x^2}, x)", 3, 6},
        {"diff(x^3 {x > 0}, x)", 2, 12},
        {"diff(x^3 {x > 0}, x)", -2, NaN},
        {"diff(ln(x), x)", -1, NaN}, // 1/x only where ln is defined
        {"diff(sqrt(x), x)", -1, NaN},
        {"diff(acosh(x), x)", -2, NaN},
        {"diff(atanh(x), x)", 2, NaN},
        {"diff(besselj(x, 2), x)", 1, NaN}, // no formula for the order
        {"diff(sinc(x), x)", 0, 0},
        {"diff(shi(x), x)", 0, 1},
        {"diff(ellipk(x), x)", 0, M_PI / 8},
        {"diff(lambertw(x), x)", 0, 1},
    };
    for (const auto& c : cases) {
        const double got = at(c.text, c.x);
        // A NaN expected value means the derivative must not exist at that point, so only NaN-ness
        // is checked.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.text << " at " << c.x << " = " << got;
        else
            EXPECT_NEAR(got, c.expected, 1e-15 * std::fabs(c.expected) + 1e-300) << c.text << " at " << c.x;
    }
}

TEST(Derivatives, OfLoopsAndThroughVariables) {
    const struct {
        const char* text;
        double x, expected;
    } cases[] = {
        {"diff(sum(x^k/k, k, 1, 5), x)", 2, 1 + 2 + 4 + 8 + 16},
        {"diff(prod(x - k, k, 1, 3), x)", 2, -1},             // (x-2)(x-3) + (x-1)(x-3) + (x-1)(x-2) at 2
        {"diff(prod(x + k, k, 1, 3), x, 2)", 0, 12},          // 6x + 12
        {"diff(int(exp(-u^2), u, 0, x), x)", 1.5, std::exp(-2.25)}, // the integrand at the upper limit
        {"diff(int(x t, t, 0, x), x)", 2, 6},                 // d/dx x^3/2 (Leibniz: both parts)
        {"diff(int(t^2, t, x, 1), x)", 3, -9},
        {"diff(int(sin(x t), t, 0, 1), x)", 0, 0.5},          // ∫ t cos(x t) dt at 0
        {"diff(r, x)", 3, 1},                                 // r = hypot(x, y), y = 0
        {"diff(x^2 a, a)", 3, 9},                             // with respect to any variable (a = 1.5)
        {"diff(x^2 a, x, 0)", 3, 13.5},                       // order 0: the expression
        {"diff(diff(x^4, x), x)", 2, 48},
        {"diff(x^4, x, 2)", 2, 48},
        {"sum(diff(x^k, x), k, 1, 3)", 2, 1 + 4 + 12},        // in a body
        {"sum(diff(x^k, k), k, 1, 1)", 2, 2 * std::log(2.0)}, // with respect to the local
    };
    // The bound scales with the expected value: for the first case, d/dx Σ x^k/k = Σ x^(k−1) = 31
    // at 2, so the window is 4e-15 · 31 + 1e-14 ≈ 1.34e-13. The absolute part covers the expected
    // 0.5 and the small values.
    for (const auto& c : cases) EXPECT_NEAR(at(c.text, c.x), c.expected, 4e-15 * std::fabs(c.expected) + 1e-14) << c.text;
}

TEST(Derivatives, PrimesOfFunctionsOfOneVariable) {
    // Definitions are compiled together. h reads the slider k, and d uses diff inside its body,
    // which the primes below then differentiate again.
    const Definitions defs = Definitions::compile(
        {"g(x) = x^3 - 2x", "k = 3", "h(p) = k p^2", "two(p, q) = p q", "d(u) = diff(sin(u)^2, u)"});
    // Every definition has to compile before any case is run; ASSERT ends the test at the first
    // row that fails and prints that row's message.
    for (size_t row = 0; row < defs.size(); ++row) ASSERT_TRUE(defs.row(row).ok()) << defs.row(row).error;
    const struct {
        const char* text;
        double x, expected;
    } cases[] = {
        {"g'(x)", 2, 10},
        {"g''(x)", 2, 12},
        {"g'''(x)", 2, 6},
        {"g\u2032(x)", 2, 10},         // the prime sign
        {"g'(x^2)", 2, 46},            // the derivative at the argument: 3·16 - 2
        {"h'(x)", 2, 12},              // through a slider
        {"sin'(x)", 1, std::cos(1.0)}, // built-ins of one argument too
        {"exp''(x)", 1, std::exp(1.0)},
        {"d(x)", 1, std::sin(2.0)},    // diff inside a definition: 2 sin cos
        {"d'(x)", 1, 2 * std::cos(2.0)},
        {"diff(h(x), k)", 2, 4},       // with respect to a slider, through a function that reads it
    };
    // Only a relative tolerance is used, which works because every expected value here is nonzero;
    // 2 cos(2) is negative, hence the fabs.
    for (const auto& c : cases) EXPECT_NEAR(at(c.text, c.x, &defs), c.expected, 1e-14 * std::fabs(c.expected)) << c.text;

    // A prime needs a name bound to a function of exactly one argument. Here x is a variable, two
    // takes two parameters, k is a constant and atan2 is a two-argument built-in. Names that are
    // not defined at all get the unknown-identifier message instead.
    const std::pair<const char*, const char*> refused[] = {
        {"x'(2)", "'x' is not a function of one variable"},
        {"two'(x)", "'two' is not a function of one variable"},
        {"k'(x)", "'k' is not a function of one variable"},
        {"atan2'(x)", "'atan2' is not a function of one variable"},
        {"q'(x)", "unknown identifier 'q'"},
        {"f'(x)", "unknown identifier 'f'"},
        {"g'x", "expected '(' after function 'g'"},
        {"2'", "unexpected character '''"},
        {"diff(x, g)", "cannot differentiate with respect to 'g'"},
    };
    for (const auto& [text, message] : refused) {
        const Result<Expr> r = parsed(text, &defs);
        // The parse has to fail before its message is compared; ASSERT stops the test at the first
        // text that parses anyway.
        ASSERT_FALSE(is_ok(r)) << text;
        EXPECT_EQ(error_of(r), message) << text;
    }
}

TEST(Derivatives, CompileAsShortAsWrittenOut) {
    // Simplified and optimised, a derivative takes no more instructions than the derivative typed by hand.
    const std::pair<const char*, const char*> pairs[] = {
        {"diff(x^3 + 2x, x)", "3x^2 + 2"},
        {"diff(sin(3x), x)", "3cos(3x)"},
        {"diff(sin(x^2), x)", "cos(x^2) * 2x"},
        {"diff(x^3 sin(x), x)", "3x^2 sin(x) + x^3 cos(x)"},
        {"diff(exp(-x^2), x)", "-2x exp(-x^2)"},
        {"diff(ln(1 + x^2), x)", "2x/(1 + x^2)"},
        {"diff(sqrt(1 + x^2), x)", "x/sqrt(1 + x^2)"},
    };
    for (const auto& [derivative, by_hand] : pairs) {
        // Both texts are valid, so value_of is applied to them without checking; ops is the
        // compiled instruction list, and its length is what gets compared.
        const Expr d = value_of(parsed(derivative)), h = value_of(parsed(by_hand));
        // The derivative may be shorter than the hand-written form but never longer.
        EXPECT_LE(d.ops.size(), h.ops.size()) << derivative << " against " << by_hand;
        // Values are compared at three points as well, so a derivative that is short but wrong
        // still fails.
        for (double x : {0.3, 1.7, 2.9})
            EXPECT_NEAR(at(derivative, x), at(by_hand, x), 1e-14 * std::fabs(at(by_hand, x))) << derivative;
    }
}

TEST(Derivatives, Messages) {
    // The order must be a literal whole number from 0 to 20, so 1.5, y and 21 are refused. k is
    // bound only inside the sum's body, so it is unknown as a variable of differentiation outside
    // it. An order of 20 passes the range check, but for exp(sin(x)) it is refused as too long.
    const std::pair<const char*, const char*> cases[] = {
        {"diff(x)", "function 'diff' expects 2 or 3 arguments"},
        {"diff(x, 2)", "expected a variable name as the second argument of 'diff'"},
        {"diff(x, sin)", "expected a variable name as the second argument of 'diff'"},
        {"diff(x, r)", "cannot differentiate with respect to 'r'"},
        {"diff(x, q)", "unknown identifier 'q'"},
        {"diff(x, x, 1.5)", "the order of 'diff' must be a whole number from 0 to 20"},
        {"diff(x, x, y)", "the order of 'diff' must be a whole number from 0 to 20"},
        {"diff(x, x, 21)", "the order of 'diff' must be a whole number from 0 to 20"},
        {"diff(x, x, 2, 3)", "expected ')' after 'diff' arguments"},
        {"diff(sum(k x, k, 1, 3), k)", "unknown identifier 'k'"},
        {"diff(exp(sin(x)), x, 20)", "derivative too long"},
    };
    for (const auto& [text, message] : cases) {
        const Result<Expr> r = parsed(text);
        // Each text must be refused, and the exact message is compared, so any rewording of a
        // message fails this test.
        ASSERT_FALSE(is_ok(r)) << text;
        EXPECT_EQ(error_of(r), message) << text;
    }
}

} // namespace

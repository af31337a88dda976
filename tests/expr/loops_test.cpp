// Sums, products and integrals: values against closed forms and mpmath (quad at 30 digits), the local
// variable's scope, the bounds, the term limit and the messages; integrals over smooth, singular,
// oscillatory and infinite ranges and with limits that move with x.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "expr/batch.h"
#include "expr/expr.h"

namespace {

using namespace expr;

const double NaN = std::nan("");
const double PI = std::numbers::pi;

double at(const std::string& text, double x, EvalReport* report = nullptr) {
    const Result<Expr> r = parse(text);
    if (!is_ok(r)) {
        ADD_FAILURE() << text << ": " << error_of(r);
        return NaN;
    }
    EvalVars v;
    v.x = x;
    v.t = 0.5;
    EvalReport ignored;
    return eval(value_of(r), v, report != nullptr ? *report : ignored);
}

struct Case {
    const char* text;
    double x, expected;
};

TEST(Loops, SumsAndProducts) {
    const Case cases[] = {
        {"sum(k, k, 1, 100)", 0, 5050},
        {"sum(k^2, k, 1, 50)", 0, 50.0 * 51 * 101 / 6},
        {"prod(k, k, 1, 10)", 0, 3628800},
        {"sum(k, k, 3, 1)", 0, 0},            // no terms
        {"prod(k, k, 3, 1)", 0, 1},
        {"sum(k, k, 0.6, 3.4)", 0, 6},        // bounds rounded: 1 .. 3
        {"sum(k, k, -2.5, 2.5)", 0, 0},       // halves away from zero: -3 .. 3
        {"sum(1, k, 1, x)", 4.4, 4},          // bounds that vary
        {"sum(1, k, 1, x)", 1e7, NaN},        // more than 10^6 terms where the bounds vary: NaN
        {"sum(1, k, 1, x)", NaN, NaN},
        {"sum(1, k, 1, 1000000)", 0, 1e6},    // the most terms allowed
        // Nested loops share that: 1000 outer terms and 999 inner ones each make 10^6 bodies, one more
        // inner term makes too many.
        {"sum(sum(1, j, 1, 999), k, 1, 1000)", 0, 999000},
        {"sum(sum(1, j, 1, 1000), k, 1, 1000)", 0, NaN},
        {"sum(x, x, 1, 3)", 10, 6},           // the local hides the variable of its name
        {"sum(k x, k, 1, 3)", 2, 12},
        {"sum(t, t, 1, 3) + t", 0, 6.5},      // t outside the sum is the variable again (0.5)
        {"sum(sum(j k, j, 1, k), k, 1, 4)", 0, 65},
        {"sum(prod(k, k, 1, n), n, 1, 4)", 0, 1 + 2 + 6 + 24},
        {"sum(x^k/fact(k), k, 0, 30)", 1, 2.7182818284590455}, // e to 1 ulp (fact of the Lanczos gamma)
        // The Fourier partial sum of the square wave at π/2: the Leibniz series to 25 terms (mpmath fsum).
        {"sum(sin((2k-1)x)/(2k-1), k, 1, 25)", PI / 2, 0.795394171358757803825326532795},
    };
    for (const Case& c : cases) {
        const double got = at(c.text, c.x);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.text << " = " << got;
        else
            EXPECT_NEAR(got, c.expected, 1e-15 * std::fabs(c.expected)) << c.text;
    }
    // Written out, a sum is the same additions in the same order, bit for bit.
    EXPECT_EQ(at("sum(sin(k x), k, 1, 4)", 0.3), at("sin(x) + sin(2x) + sin(3x) + sin(4x)", 0.3));
    EXPECT_EQ(at("prod(1 + x/k, k, 1, 3)", 0.7), at("(1 + x/1) * (1 + x/2) * (1 + x/3)", 0.7));
}

TEST(Loops, Integrals) {
    const double sqrt_pi = 1.77245385090551602729816748334;
    const Case cases[] = {
        // smooth
        {"int(exp(-t^2), t, 0, 1)", 0, 0.746824132812427025399467436132},
        {"int(sin(t), t, 0, pi)", 0, 2},
        {"int(t^5, t, 0, 1)", 0, 1.0 / 6},
        {"int(exp(-t), t, 0, 10)", 0, 0.999954600070237515148464408484},
        {"int(sin(t)/t, t, 0, 10)", 0, 1.65834759421887404933097187939}, // Si(10)
        // singular at an end
        {"int(ln(t), t, 0, 1)", 0, -1},
        {"int(1/sqrt(t), t, 0, 1)", 0, 2},
        {"int(ln(t)^2, t, 0, 1)", 0, 2},
        {"int(sqrt(t) ln(t), t, 0, 1)", 0, -4.0 / 9},
        {"int(t^-0.9, t, 0, 1)", 0, 10},
        // oscillatory
        {"int(sin(t)^2, t, 0, 10pi)", 0, 5 * PI},
        {"int(cos(50t), t, 0, 1)", 0, -0.00524749707407857571828787293825},
        {"int(cos(5 sin(t)), t, 0, pi)", 0, -0.557936712062391745388253491439}, // π J0(5)
        // infinite ranges
        {"int(exp(-t), t, 0, 1/0)", 0, 1},
        {"int(exp(-t^2), t, -1/0, 1/0)", 0, sqrt_pi},
        {"int(1/(1 + t^2), t, -1/0, 0)", 0, PI / 2},
        // limits and integrands that move with x
        {"int(exp(-u^2), u, 0, x)", 2, 0.882081390762421679967481035914},
        {"int(t, t, 0, x)", 3, 4.5},
        {"int(x t, t, 0, 1)", 4, 2},
        {"int(1, t, x, x^2)", 3, 6},
        {"int(t, t, 1, 0)", 0, -0.5}, // reversed
        {"int(int(s t, s, 0, t), t, 0, 1)", 0, 0.125},
    };
    for (const Case& c : cases) {
        EvalReport report;
        const double got = at(c.text, c.x, &report);
        EXPECT_NEAR(got, c.expected, 1e-10 * std::fabs(c.expected)) << c.text;
    }
    // An integrand that blows up at an end away from 0 is followed only as far as the doubles next to that
    // end allow: 1/sqrt(1 - t) loses 2 sqrt(1.1e-16) of its integral to them. The estimate reported
    // covers what is lost.
    for (const Case& c : {Case{"int(1/sqrt(1 - t), t, 0, x)", 1, 2}, Case{"int(1/sqrt(1 - t^2), t, -x, x)", 1, PI}}) {
        EvalReport report;
        const double got = at(c.text, c.x, &report);
        EXPECT_NEAR(got, c.expected, 1e-7) << c.text;
        EXPECT_GE(report.integral_error, 0.5 * std::fabs(got - c.expected)) << c.text;
    }
    // No value where the integral does not exist or the integrand is undefined.
    for (const char* text : {"int(1/t, t, 0, 1)", "int(1/t^2, t, -1, 1)", "int(sqrt(t), t, -1, 1)", "int(t, t, 0, 0/0)"})
        EXPECT_TRUE(std::isnan(at(text, 0))) << text;
}

TEST(Loops, TheReportCarriesTheErrorEstimateAndFailures) {
    // x in the limit keeps the integral from being folded into a constant.
    EvalReport report;
    const double v = at("int(exp(-t^2), t, 0, x)", 1, &report);
    EXPECT_NEAR(v, 0.746824132812427025399467436132, 1e-15);
    EXPECT_EQ(report.integrals, 1);
    EXPECT_GT(report.integral_error, 0.0);
    EXPECT_LT(report.integral_error, 1e-10);
    EXPECT_FALSE(report.integral_failed);

    EvalReport failed;
    at("int(1/t, t, 0, x)", 1, &failed);
    EXPECT_TRUE(failed.integral_failed);

    EvalReport terms;
    EXPECT_TRUE(std::isnan(at("sum(1, k, 1, x)", 2e6, &terms)));
    EXPECT_TRUE(terms.too_many_terms);
}

TEST(Loops, BatchedAndScalarAgree) {
    // Lanes whose ranges overlap run the body for all lanes at once, far-apart ones one by one.
    std::vector<double> xs;
    for (int i = 0; i < 300; ++i) xs.push_back(-20.0 + 0.137 * i);
    xs[5] = NaN, xs[6] = 1e12, xs[7] = -0.0;
    std::vector<double> out(xs.size());
    for (const char* text : {"sum(sin(k x)/k, k, 1, 25)", "prod(1 + x/k, k, round(x), round(x) + 3)",
                             "sum(k, k, 0, x)", "int(exp(-u^2), u, 0, x)", "sum(int(t^k, t, 0, x), k, 1, 3)"}) {
        const Expr e = value_of(parse(text));
        eval_over(e, EvalVars{}, VAR_X, xs.data(), xs.size(), out.data());
        for (size_t i = 0; i < xs.size(); ++i) {
            EvalVars v;
            v.x = xs[i];
            const double scalar = eval(e, v);
            EXPECT_TRUE(std::isnan(scalar) ? std::isnan(out[i]) : std::memcmp(&scalar, &out[i], 8) == 0)
                << text << " at " << xs[i];
        }
    }
}

TEST(Loops, Messages) {
    const std::pair<const char*, const char*> cases[] = {
        {"sum(k, k, 1, 2000000)", "too many terms in 'sum' (at most 1000000)"},
        {"prod(k, k, -1e7, 1)", "too many terms in 'prod' (at most 1000000)"},
        {"sum(k, k, 1)", "function 'sum' expects 4 arguments"},
        {"sum(k)", "function 'sum' expects 4 arguments"},
        {"sum(k, 2, 1, 3)", "expected a variable name as the second argument of 'sum'"},
        {"int(t, pi, 0, 1)", "'pi' cannot be the variable of 'int'"},
        {"sum(k, sin, 1, 3)", "'sin' cannot be the variable of 'sum'"},
        {"sum(k, k, 1, 3, 4)", "expected ')' after 'sum' arguments"},
        {"sum k", "expected '(' after function 'sum'"},
        {"sum(j, k, 1, 3)", "unknown identifier 'j'"},
        {"k + sum(k, k, 1, 3)", "unknown identifier 'k'"},
        {"sum(sum(sum(sum(sum(sum(sum(sum(sum(1, a, 1, 1), b, 1, 1), c, 1, 1), d, 1, 1), f, 1, 1), g, 1, 1), h, "
         "1, 1), i, 1, 1), j, 1, 1)",
         "sums, products and integrals nested too deeply"},
    };
    for (const auto& [text, message] : cases) {
        const Result<Expr> r = parse(text);
        ASSERT_FALSE(is_ok(r)) << text;
        EXPECT_EQ(error_of(r), message) << text;
    }
}

} // namespace

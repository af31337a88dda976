// Shared material of the evaluator tests: the expressions of the 39 built-in models, a generator of
// random well-formed expression texts, sample points with IEEE special values, and bit comparison.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "expr/expr.h"

namespace expr_samples {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Equal bits, any NaN equal to any NaN: a NaN's payload is not something a caller can see.
inline bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every equation and 4D coordinate text of the built-in models, in catalog order.
inline const char* const MODEL_TEXTS[] = {
    // 2D Plane
    "y = 2.2 * sin(3.5*x - 2*t) * exp(-0.12*x^2)",
    "y = 2.2 * exp(-0.12*x^2)",
    "y = -2.2 * exp(-0.12*x^2)",
    "(x^2 + y^2 - 1)^3 - x^2 * y^3 = 0",
    "x^2 + y^2 = 3.2",
    "r = exp(sin(theta)) - 2*cos(4*theta) + sin((2*theta - pi)/24)^5",
    "r = 2.8 * cos(5*theta + 0.4*t)",
    "r = 1.35 * (1 - cos(theta))",
    "y = gamma(x)",
    "y = sin(pi * x)",
    "y = (4/pi)*(sin(x) + sin(3*x)/3 + sin(5*x)/5 + sin(7*x)/7)",
    "y = sq(x)",
    "(x^2 + y^2)^2 = 9 * (x^2 - y^2)",
    "x^3 + y^3 = 3 * a * x * y",
    "((x - 1.8)^2 + y^2) * ((x + 1.8)^2 + y^2) = (1.72)^2 * 3.24",
    "((x - 1.8)^2 + y^2) * ((x + 1.8)^2 + y^2) = (2.15)^2 * 3.24",
    "((x - 1.8)^2 + y^2) * ((x + 1.8)^2 + y^2) = 3.24^2",
    "[2.8 * sin(3*u + t), 2.8 * sin(4*u)]",
    "[2.0*cos(u) + 0.55*cos(4*u), 2.0*sin(u) - 0.55*sin(4*u)]",
    "y = 2.4 * j0(2*x)",
    "y = 2.0 * erf(0.8*x)",
    "x^2 + y^2 <= 9",
    "y >= 0.45*x^2 - 2.0",
    "y < 0.6*x + 1.6",
    "sin(x*y + 0.6*t) = cos(1.4*x - 1.4*y)",
    "y = {abs(x) < 1: 2*(1 - x^2), abs(x) < 3: (abs(x) - 1)*(abs(x) - 3)/2, 0}",
    "y = 3*exp(-x^2/2)",
    "y = diff(3*exp(-x^2/2), x)",
    "y = diff(3*exp(-x^2/2), x, 2)",
    "y = 2*sum((-1)^(k+1)*sin(k*x)/k, k, 1, 30)",
    "y = x {-pi < x < pi}",
    "y = int(exp(-u^2), u, 0, x)",
    "y = exp(-x^2)",
    // 3D Space
    "z = 2.5 * sinc(2.3*r - 2*t)",
    "z = 2.2 * j0(1.6*r) * cos(2*theta + 1.5*t)",
    "sin(1.35*x)*cos(1.35*y) + sin(1.35*y)*cos(1.35*z) + sin(1.35*z)*cos(1.35*x) = 0",
    "(sqrt(x^2 + y^2) - 2.05)^2 + z^2 = 0.64",
    "z = 0.38 * x",
    "z = 0.085 * (x^3 - 3*x*y^2)",
    "(x^2 * (2.2 - x^2) - y^2)^2 + 0.65*z^2 = 0.16",
    "(4*x^4 - 4*x^2 + 1) + (4*y^4 - 4*y^2 + 1) + (4*z^4 - 4*z^2 + 1) = 1.65",
    "[(2.2 + 0.85*(v/pi - 1)*cos(u/2))*cos(u), (2.2 + 0.85*(v/pi - 1)*sin(0) + 0.85*(v/pi - "
    "1)*cos(u/2))*sin(u), "
    "0.85*(v/pi - 1)*sin(u/2)]",
    "[0.32*exp(0.18*u)*(1 + cos(v))*cos(2*u), 0.32*exp(0.18*u)*(1 + cos(v))*sin(2*u), "
    "0.38*exp(0.18*u)*sin(v) + 0.28*exp(0.18*u) - 1.8]",
    "[(2.0 + 0.85*cos(3*u))*cos(2*u), (2.0 + 0.85*cos(3*u))*sin(2*u), -0.85*sin(3*u)]",
    "z = x*y {x^2 + y^2 < 4}",
    "z = 0.5*(x^2 + y^2) - 4.2 {1 < x^2 + y^2 < 4}",
    // 4D Hyperspace: manifold and complex-surface coordinates, slice equations
    "1.25*cos(u)",
    "1.25*sin(u)",
    "1.25*cos(v)",
    "1.25*sin(v)",
    "(1.45 + 0.55*cos(v))*cos(u)",
    "(1.45 + 0.55*cos(v))*sin(u)",
    "0.55*sin(v)*cos(u/2)",
    "0.55*sin(v)*sin(u/2)",
    "0.32 * (x^2 - y^2)",
    "0.64 * x * y",
    "1.45 * cos(2.2*r - 2*t) * exp(-0.14*r^2)",
    "1.45 * sin(2.2*r - 2*t) * exp(-0.14*r^2)",
    "max(abs(0.75*x + 0.5*w), abs(0.75*y + 0.5*w), abs(0.75*z + 0.5*w), abs(0.5*(x + y + z) - 0.65*w)) = "
    "1.75",
    "x^2 + y^2 + z^2 + w^2 = 6.25",
    "x^2 + y^2 - z^2 - w^2 = 1",
    "sin(1.3*x)*cos(1.3*y) + sin(1.3*y)*cos(1.3*z) + sin(1.3*z)*cos(1.3*w) + sin(1.3*w)*cos(1.3*x) = 0",
};

// The expressions of one model text (1 to 3), classified with `options`.
inline std::vector<expr::Expr> model_exprs(const char* text, expr::ParseOptions options) {
    std::vector<expr::Expr> out;
    expr::Result<expr::EquationForm> form = expr::classify(text, options);
    if (!expr::is_ok(form)) return out;
    const expr::EquationForm& f = expr::value_of(form);
    const int count = f.kind == expr::FormKind::Parametric2   ? 2
                      : f.kind == expr::FormKind::Parametric3 ? 3
                                                              : 1;
    for (int k = 0; k < count; ++k) out.push_back(f.exprs[k]);
    return out;
}

inline std::string random_text(std::mt19937& rng, int depth);

// A condition: comparisons of random expressions, chained, joined with and/or, negated.
inline std::string random_condition(std::mt19937& rng, int depth) {
    static const char* const relations[] = {" < ", " <= ", " > ", " >= ", " = ", " != "};
    auto relation = [&] { return std::string(relations[rng() % std::size(relations)]); };
    std::string text = random_text(rng, depth) + relation() + random_text(rng, depth);
    switch (rng() % 5) {
    case 0:
        return text + relation() + random_text(rng, depth);
    case 1:
        return text + (rng() % 2 ? " and " : " or ") + random_text(rng, depth) + relation() + random_text(rng, depth);
    case 2:
        return "not (" + text + ")";
    default:
        return text;
    }
}

// A random expression text over every variable, constant, operator and built-in; most are well
// formed. Constant sub-expressions, powers with small integer exponents, signed zeros, overflowing
// literals and repeated sub-expressions come up often, so that folding, the fused forms and shared
// work are all exercised.
inline std::string random_text(std::mt19937& rng, int depth) {
    static const char* const leaves[] = {
        "x", "y", "z", "w",   "u",   "v",    "theta", "r",      "rho", "t",
        "a", "b", "c", "ans", "pi",  "e",    "tau",   "phi",    "0",   "(-0)",
        "1", "2", "3", "0.5", "2.5", "1e-3", "1e300", "1e-310", "7",   "(-1)",
    };
    static const char* const binary[] = {" + ", " - ", " * ", " / ", " % ", "^", " "};
    static const char* const powers[] = {"^2", "^3", "^0.5", "^-1", "^4", "^(1+1)", "²", "³"};
    static const char* const one[] = {
        "sin",  "cos",  "tan",     "sec",   "csc",   "cot",   "asin", "acos", "atan", "sinh",
        "cosh", "tanh", "asinh",   "acosh", "atanh", "sqrt",  "cbrt", "abs",  "ln",   "log",
        "log2", "exp",  "floor",   "ceil",  "round", "fract", "sign", "sinc", "step", "sq",
        "tri",  "saw",  "sigmoid", "erf",   "gamma", "fact",  "j0",
        "erfc", "erfinv", "airyai", "airybi", "ei", "si", "ci", "shi", "chi", "li", "lambertw", "zeta",
        "digamma", "lngamma", "ellipk", "ellipe", "fresnels", "fresnelc",
    };
    static const char* const two[] = {"atan2",   "min",     "max",     "pow",       "mod",
                                      "hypot",   "besselj", "bessely", "besseli",   "besselk",
                                      "polygamma", "lowergamma", "uppergamma"};
    static const char* const three[] = {"clamp", "lerp", "ifpos"};
    auto pick = [&](const auto& table) { return std::string(table[rng() % std::size(table)]); };
    auto sub = [&] { return random_text(rng, depth - 1); };

    const int choice = depth <= 0 ? 0 : static_cast<int>(rng() % 18);
    switch (choice) {
    case 0:
    case 1:
        return pick(leaves);
    case 2:
    case 3:
    case 4:
        return sub() + pick(binary) + sub();
    case 5:
        return "(" + sub() + ")" + pick(powers);
    case 6:
        return "-" + sub();
    case 7:
    case 8:
        return pick(one) + "(" + sub() + ")";
    case 9: {
        const std::string fn = pick(two);
        std::string text = fn + "(" + sub() + ", " + sub();
        if ((fn == "min" || fn == "max" || fn == "hypot") && rng() % 2) text += ", " + sub();
        return text + ")";
    }
    case 10:
        return pick(three) + "(" + sub() + ", " + sub() + ", " + sub() + ")";
    case 12: // a restriction
        return "(" + sub() + ") {" + random_condition(rng, depth - 1) + "}";
    case 13: { // a piecewise value, with or without a default
        std::string text = "{" + random_condition(rng, depth - 1) + ": " + sub();
        if (rng() % 2) text += ", " + random_condition(rng, depth - 1) + ": " + sub();
        if (rng() % 2) text += ", " + sub();
        return text + "}";
    }
    case 14: { // a sum or product over a few terms, the bounds often varying from point to point
        static const char* const bounds[] = {"0", "1", "2", "-1", "3", "mod(round(x), 4)", "sign(y)", "1e300"};
        return std::string(rng() % 2 ? "sum(" : "prod(") + sub() + " + k, k, " + pick(bounds) + ", " + pick(bounds) + ")";
    }
    case 15: { // an integral with constant bounds, or bounds that vary
        static const char* const bounds[] = {"0", "1", "-1", "0.5", "tanh(x)"};
        return "int(" + random_text(rng, std::min(depth - 1, 1)) + " * t, t, " + pick(bounds) + ", " + pick(bounds) + ")";
    }
    case 16: { // a derivative
        static const char* const vars[] = {"x", "y", "t", "theta"};
        return "diff(" + sub() + ", " + pick(vars) + (rng() % 4 == 0 ? ", 2)" : ")");
    }
    default: {
        // One sub-expression used twice or more: shared work, sin/cos pairs.
        static const char* const patterns[] = {
            "sin(#)*cos(#)",   "cos(#) - sin(#)^2",   "exp(#) + (#)*exp(#)", "(#) + (#)",
            "sin(#) + sin(#)", "cos(#)/(1 + cos(#))", "hypot(#, #)",         "sin(#)^3 + cos(#)^2 * sin(#)"};
        const std::string shared = sub();
        std::string text;
        for (const char* p = patterns[rng() % std::size(patterns)]; *p != 0; ++p)
            text += *p == '#' ? shared : std::string(1, *p);
        return text;
    }
    }
}

// Variable values: ordinary numbers of several magnitudes and the IEEE special values.
inline std::vector<double> sample_values(std::mt19937& rng, size_t count) {
    static const double specials[] = {0.0, -0.0, 1.0, -1.0,   0.5,    2.0, 3.0,
                                      INF, -INF, NaN, 1e-310, -1e300, 8.0};
    std::uniform_real_distribution<double> small(-4.0, 4.0), wide(-1e3, 1e3);
    std::vector<double> values(count);
    for (double& v : values) {
        const unsigned kind = rng() % 8;
        v = kind == 0 ? specials[rng() % std::size(specials)] : kind == 1 ? wide(rng) : small(rng);
    }
    return values;
}

// A full set of variables drawn from sample_values.
inline expr::EvalVars sample_vars(std::mt19937& rng) {
    const std::vector<double> v = sample_values(rng, 12);
    expr::EvalVars vars;
    vars.x = v[0], vars.y = v[1], vars.z = v[2], vars.w = v[3], vars.u = v[4], vars.v = v[5];
    vars.theta = v[6], vars.t = v[7], vars.a = v[8], vars.b = v[9], vars.c = v[10], vars.ans = v[11];
    return vars;
}

} // namespace expr_samples

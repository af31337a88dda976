// The batched evaluator: bit-identical to the scalar one at every point, for every sampling shape,
// at block boundaries, with IEEE special values, and at the deepest stack a program may reach.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "expr/batch.h"
#include "expr/definitions.h"
#include "expr/expr.h"
#include "expr_samples.h"

namespace {

using namespace expr;
using namespace expr_samples;

// Per-point columns for the seven varying variables.
struct Columns {
    std::vector<double> x, y, z, w, u, v, theta;

    Columns(std::mt19937& rng, size_t n)
        : x(sample_values(rng, n)), y(sample_values(rng, n)), z(sample_values(rng, n)),
          w(sample_values(rng, n)), u(sample_values(rng, n)), v(sample_values(rng, n)),
          theta(sample_values(rng, n)) {}

    BatchVars all() const {
        return {x.data(), y.data(), z.data(), w.data(), u.data(), v.data(), theta.data()};
    }

    EvalVars at(const EvalVars& base, size_t i) const {
        EvalVars p = base;
        p.x = x[i], p.y = y[i], p.z = z[i], p.w = w[i], p.u = u[i], p.v = v[i], p.theta = theta[i];
        return p;
    }
};

// eval_batch over `n` points against eval point by point; the first differing point, or -1.
long first_difference(const Expr& e, const EvalVars& base, const Columns& cols, size_t n) {
    std::vector<double> out(n + 1, 12345.0);
    eval_batch(e, base, cols.all(), n, out.data());
    if (out[n] != 12345.0) return static_cast<long>(n); // wrote past the end
    for (size_t i = 0; i < n; ++i)
        if (!same_bits(out[i], eval(e, cols.at(base, i)))) return static_cast<long>(i);
    return -1;
}

const size_t COUNTS[] = {0, 1, 63, 64, 65, 127, 128, 129, 1000};

TEST(Batch, ModelExpressionsMatchScalarEvalAtEveryPoint) {
    std::mt19937 rng(11);
    const Columns cols(rng, 1000);
    EvalVars base = sample_vars(rng);
    base.t = 0.7, base.a = 1.3;
    for (const char* text : MODEL_TEXTS)
        for (ParseOptions options : {ParseOptions{}, ParseOptions{.optimize = false}})
            for (const Expr& e : model_exprs(text, options))
                for (size_t n : COUNTS)
                    ASSERT_EQ(first_difference(e, base, cols, n), -1) << text << ", n = " << n;
}

TEST(Batch, RandomExpressionsMatchScalarEvalAtEveryPoint) {
    std::mt19937 rng(5);
    // As many points as the largest count drawn below: the batch reads every column up to n.
    const Columns cols(rng, 1000);
    for (int round = 0; round < 1500; ++round) {
        const std::string text = random_text(rng, static_cast<int>(rng() % 7));
        const bool optimize = rng() % 4 != 0;
        Result<Expr> e = parse(text, ParseOptions{.optimize = optimize});
        if (!is_ok(e)) continue;
        const size_t n = rng() % 2 ? 300 : COUNTS[rng() % std::size(COUNTS)];
        ASSERT_EQ(first_difference(value_of(e), sample_vars(rng), cols, n), -1) << text << ", n = " << n;
    }
}

TEST(Batch, SamplingShapesMatchTheirScalarLoops) {
    std::mt19937 rng(3);
    const size_t n = 200;
    const Columns cols(rng, n);
    const EvalVars base = sample_vars(rng);
    const char* texts[] = {"x + y*theta - z", "sin(theta) * r + rho", "u * v + w / t", "hypot(x, y) - r",
                           "theta^2 + x"};
    std::vector<double> out(n);
    for (const char* text : texts) {
        const Expr e = value_of(parse(text));

        // Grid points as the chunked samplers hand them over (contours, shading, explicit and complex
        // surfaces): x and y per point, theta = atan2(y, x).
        BatchVars grid;
        grid.x = cols.x.data();
        grid.y = cols.y.data();
        grid.theta_from_xy = true;
        eval_batch(e, base, grid, n, out.data());
        for (size_t i = 0; i < n; ++i) {
            EvalVars p = base;
            p.x = cols.x[i], p.y = cols.y[i], p.theta = std::atan2(p.y, p.x);
            ASSERT_TRUE(same_bits(out[i], eval(e, p))) << text << " grid point " << i;
        }

        // One varying variable, the rest from the base (curves, parametric rows, polar curves).
        const Var vars[] = {VAR_X, VAR_Y, VAR_Z, VAR_W, VAR_U, VAR_V, VAR_THETA};
        double EvalVars::*fields[] = {&EvalVars::x, &EvalVars::y, &EvalVars::z,    &EvalVars::w,
                                      &EvalVars::u, &EvalVars::v, &EvalVars::theta};
        for (int k = 0; k < 7; ++k) {
            eval_over(e, base, vars[k], cols.u.data(), n, out.data());
            for (size_t i = 0; i < n; ++i) {
                EvalVars p = base;
                p.*fields[k] = cols.u[i];
                ASSERT_TRUE(same_bits(out[i], eval(e, p))) << text << " varying " << k << " at " << i;
            }
        }

        // Nothing varies: every point is the base point.
        eval_batch(e, base, BatchVars{}, n, out.data());
        for (size_t i = 0; i < n; ++i) ASSERT_TRUE(same_bits(out[i], eval(e, base))) << text;

        // An explicit theta column wins over theta_from_xy.
        BatchVars both = cols.all();
        both.theta_from_xy = true;
        eval_batch(e, base, both, n, out.data());
        for (size_t i = 0; i < n; ++i) ASSERT_TRUE(same_bits(out[i], eval(e, cols.at(base, i)))) << text;
    }
}

// eval_lines over n values and m lines along `axis` against eval point by point; the first
// differing point as j * n + i, or -1.
long first_line_difference(const Expr& e, const EvalVars& base, Var axis, const Columns& cols, size_t n,
                           size_t m) {
    std::vector<double> out(n * m + 1, 12345.0);
    eval_lines(e, base, axis, cols.u.data(), n, cols.v.data(), cols.w.data(), m, out.data());
    if (out[n * m] != 12345.0) return static_cast<long>(n * m); // wrote past the end
    double EvalVars::*const coord[3] = {&EvalVars::x, &EvalVars::y, &EvalVars::z};
    double EvalVars::*along[2];
    for (int c = 0, k = 0; c < 3; ++c)
        if (c != axis) along[k++] = coord[c];
    for (size_t j = 0; j < m; ++j) {
        for (size_t i = 0; i < n; ++i) {
            EvalVars p = base;
            p.*coord[axis] = cols.u[i];
            p.*along[0] = cols.v[j];
            p.*along[1] = cols.w[j];
            p.theta = std::atan2(p.y, p.x);
            if (!same_bits(out[j * n + i], eval(e, p))) return static_cast<long>(j * n + i);
        }
    }
    return -1;
}

TEST(Batch, LinesMatchScalarEvalAtEveryPoint) {
    // Values shared between lines (reading only the axis), per line (reading none of it) and mixed,
    // with temporaries of each class, derived theta, r and rho, and block edges on both sides.
    std::mt19937 rng(17);
    const Columns cols(rng, 300);
    EvalVars base = sample_vars(rng);
    base.t = 0.7;
    const char* texts[] = {"sin(x)*cos(y) + sin(y)*cos(z) + sin(z)*cos(x)",
                           "sin(x)^2 + cos(x)*z + exp(y*z) - t",
                           "theta*z + r - rho + sin(theta)*cos(theta)",
                           "x^4 + y^4 + z^4 - 2*(x^2 + y^2 + z^2) + 1",
                           "3",
                           "t*a + sin(y)",
                           "hypot(x, 2) * y + min(z, x)",
                           "ifpos(x - y, sin(z), cos(z)*x) + gamma(x)*0"};
    const struct {
        size_t n, m;
    } shapes[] = {{1, 1}, {129, 2}, {128, 128}, {5, 300}, {300, 3}, {0, 4}, {4, 0}};
    for (Var axis : {VAR_X, VAR_Y, VAR_Z}) {
        for (const char* text : texts)
            for (ParseOptions options : {ParseOptions{}, ParseOptions{.optimize = false}})
                for (auto [n, m] : shapes)
                    ASSERT_EQ(first_line_difference(value_of(parse(text, options)), base, axis, cols, n, m), -1)
                        << text << ", axis " << int(axis) << ", " << n << " x " << m;
        for (int round = 0; round < 400; ++round) {
            const std::string text = random_text(rng, static_cast<int>(rng() % 7));
            Result<Expr> e = parse(text, ParseOptions{.optimize = rng() % 4 != 0});
            if (!is_ok(e)) continue;
            const auto [n, m] = shapes[rng() % 5];
            ASSERT_EQ(first_line_difference(value_of(e), sample_vars(rng), axis, cols, n, m), -1)
                << text << ", axis " << int(axis) << ", " << n << " x " << m;
        }
    }
    // An empty program gives zeros.
    std::vector<double> out(7, 7.0);
    eval_lines(Expr{}, base, VAR_Y, cols.u.data(), 3, cols.v.data(), cols.w.data(), 2, out.data());
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0, 0, 0, 7}));
}

// eval_picked over n points picked at random from lists of 1 to 300 entries, against eval point by
// point; the first differing point, or -1.
long first_picked_difference(const Expr& e, const EvalVars& base, const Columns& cols, size_t n,
                             std::mt19937& rng) {
    const double* coords[3] = {cols.x.data(), cols.y.data(), cols.z.data()};
    const size_t sizes[] = {1, 2, 128, 129, 300};
    size_t count[3];
    std::vector<uint32_t> picks[3];
    for (int c = 0; c < 3; ++c) {
        count[c] = sizes[rng() % std::size(sizes)];
        for (size_t i = 0; i < n; ++i) picks[c].push_back(static_cast<uint32_t>(rng() % count[c]));
    }
    const uint32_t* pick[3] = {picks[0].data(), picks[1].data(), picks[2].data()};
    std::vector<double> out(n + 1, 12345.0);
    eval_picked(e, base, coords, count, pick, n, out.data());
    if (out[n] != 12345.0) return static_cast<long>(n); // wrote past the end
    for (size_t i = 0; i < n; ++i) {
        EvalVars p = base;
        p.x = coords[0][picks[0][i]], p.y = coords[1][picks[1][i]], p.z = coords[2][picks[2][i]];
        p.theta = std::atan2(p.y, p.x);
        if (!same_bits(out[i], eval(e, p))) return static_cast<long>(i);
    }
    return -1;
}

TEST(Batch, PickedPointsMatchScalarEvalAtEveryPoint) {
    // One-coordinate values gathered by the picks (temporaries and constants among them), the rest
    // per point, with lists shorter and longer than a block.
    std::mt19937 rng(23);
    const Columns cols(rng, 300);
    EvalVars base = sample_vars(rng);
    base.t = 0.4;
    const char* texts[] = {"sin(x)*cos(y) + sin(y)*cos(z) + sin(z)*cos(x)", "sin(x)^2 + cos(x)*z + exp(y*z) - t",
                           "theta*z + r - rho + sin(theta)", "x^4 + y^4 + z^4 - 2*(x^2 + y^2 + z^2) + 1",
                           "3", "t*a + sin(y)", "cos(z)", "ifpos(x - y, sin(z), cos(z)*x)"};
    for (const char* text : texts)
        for (ParseOptions options : {ParseOptions{}, ParseOptions{.optimize = false}})
            for (size_t n : COUNTS)
                ASSERT_EQ(first_picked_difference(value_of(parse(text, options)), base, cols, n, rng), -1)
                    << text << ", n = " << n;
    for (int round = 0; round < 1000; ++round) {
        const std::string text = random_text(rng, static_cast<int>(rng() % 7));
        Result<Expr> e = parse(text, ParseOptions{.optimize = rng() % 4 != 0});
        if (!is_ok(e)) continue;
        const size_t n = COUNTS[rng() % std::size(COUNTS)];
        ASSERT_EQ(first_picked_difference(value_of(e), sample_vars(rng), cols, n, rng), -1) << text << ", n = " << n;
    }
}

TEST(Batch, LinesAndPickedPointsReadParameters) {
    // Parameters hold one value for every point, like t, in each class of value.
    const Definitions defs = Definitions::compile({"k = 1.5", "m = a + 1", "g(s) = k s^2 + m", "q = -0.25"});
    std::mt19937 rng(29);
    const Columns cols(rng, 300);
    EvalVars base = sample_vars(rng);
    base.params = defs.values();
    const char* texts[] = {"g(x) + k*sin(y*z) - m", "k", "x*m + y*q", "sin(k*x)*cos(q*y) + m*z"};
    for (const char* text : texts) {
        for (bool optimize : {true, false}) {
            ParseOptions options{.optimize = optimize};
            options.definitions = &defs;
            Result<Expr> e = parse(text, options);
            ASSERT_TRUE(is_ok(e)) << text << ": " << error_of(e);
            for (Var axis : {VAR_X, VAR_Y, VAR_Z})
                ASSERT_EQ(first_line_difference(value_of(e), base, axis, cols, 129, 3), -1) << text;
            ASSERT_EQ(first_picked_difference(value_of(e), base, cols, 200, rng), -1) << text;
        }
    }
}

TEST(Batch, EvaluatesInPlace) {
    std::mt19937 rng(8);
    const size_t n = 300;
    const Columns cols(rng, n);
    const EvalVars base = sample_vars(rng);
    const Expr e = value_of(parse("x^2 - 3*x*r + sin(x)"));
    std::vector<double> xs = cols.x;
    BatchVars varying;
    varying.x = xs.data();
    eval_batch(e, base, varying, n, xs.data());
    for (size_t i = 0; i < n; ++i) {
        EvalVars p = base;
        p.x = cols.x[i];
        ASSERT_TRUE(same_bits(xs[i], eval(e, p))) << i;
    }
}

TEST(Batch, DeepestProgramsAndEdgeCases) {
    // 120 pending values: the most the parser accepts; the optimiser cannot flatten sin(x) terms.
    std::string deep;
    for (int i = 0; i < 119; ++i) deep += "sin(x + " + std::to_string(i) + ") + (";
    deep += "sin(x)" + std::string(119, ')');
    std::mt19937 rng(2);
    const Columns cols(rng, 300);
    for (ParseOptions options : {ParseOptions{}, ParseOptions{.optimize = false}}) {
        Result<Expr> e = parse(deep, options);
        ASSERT_TRUE(is_ok(e)) << error_of(e);
        int depth = 0, most = 0;
        for (const Op& op : value_of(e).ops) most = std::max(most, depth += stack_effect(op.tag));
        EXPECT_EQ(most, MAX_STACK_DEPTH);
        for (size_t n : {size_t{1}, size_t{129}, size_t{300}})
            ASSERT_EQ(first_difference(value_of(e), EvalVars{}, cols, n), -1) << n;
    }
    ASSERT_FALSE(is_ok(parse("sin(x) + (" + deep + ")")));

    // An empty program gives zeros; n = 0 writes nothing.
    std::vector<double> out(5, 7.0);
    eval_batch(Expr{}, EvalVars{}, cols.all(), 4, out.data());
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0, 7}));
    eval_batch(value_of(parse("x")), EvalVars{}, cols.all(), 0, out.data());
    EXPECT_EQ(out[0], 0.0);
}

} // namespace

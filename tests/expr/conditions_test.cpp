// Restrictions, piecewise values and conditions: values against their definitions, the whole-row
// regions they make, and the messages of the new syntax.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "expr/expr.h"

namespace {

using namespace expr;

const double NaN = std::nan("");

double at(const std::string& text, double x, double y = 0.0) {
    const Result<Expr> r = parse(text);
    if (!is_ok(r)) {
        ADD_FAILURE() << text << ": " << error_of(r);
        return NaN;
    }
    EvalVars v;
    v.x = x;
    v.y = y;
    // The parser program and the optimised one agree.
    const double reference = eval_reference(value_of(parse(text, ParseOptions{.optimize = false})), v);
    const double value = eval(value_of(r), v);
    EXPECT_TRUE(std::isnan(value) ? std::isnan(reference) : value == reference) << text;
    return value;
}

struct Case {
    const char* text;
    double x, expected;
};

void expect_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const double got = at(c.text, c.x);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.text << " at " << c.x << " = " << got;
        else
            EXPECT_EQ(got, c.expected) << c.text << " at " << c.x;
    }
}

TEST(Conditions, RestrictionsLeaveTheValueWhereTheyHoldAndNaNElsewhere) {
    expect_cases({
        {"x^2 {x > 0}", 2, 4},
        {"x^2 {x > 0}", -1, NaN},
        {"x^2 {x > 0}", 0, NaN},      // strict: the boundary is out
        {"x^2 {x >= 0}", 0, 0},       // non-strict: in
        {"x {0 < x < 2}", 1, 1},      // a chain is the conjunction of its links
        {"x {0 < x < 2}", 2, NaN},
        {"x {1 > x >= -1}", -1, -1},  // directions may mix
        {"x {1 > x >= -1}", 1, NaN},
        {"x {x < -1 or x > 1}", 0, NaN},
        {"x {x < -1 or x > 1}", 3, 3},
        {"x {not (x > 1)}", 3, NaN},
        {"x {not x > 1}", 0, 0},      // not binds to the comparison after it
        {"x {x > 0} {x < 1}", 0.5, 0.5},
        {"x {x > 0} {x < 1}", 2, NaN},
        {"x {x > 0 and x < 1 or x > 2}", 3, 3},     // and before or
        {"x {x > 0 and x < 1 or x > 2}", 1.5, NaN},
        {"x {x > 0 and (x < 1 or x > 2)}", 3, 3},
        {"x {(x + 1) > 0}", -0.5, -0.5}, // parentheses around a value, not a condition
        {"x {x = 2}", 2, 2},
        {"x {x != 2}", 2, NaN},
        {"x {x ≠ 2}", 3, 3},
        {"x {x ≤ 2}", 2, 2},
        // Where a side of a comparison is undefined the comparison is: 'or' takes the other side, the rest
        // stay undefined, and an undefined condition leaves the value undefined.
        {"x {sqrt(x) > 1 or x < -0.5}", -1, -1},
        {"x {sqrt(x) > 1 and x < 5}", -1, NaN},
        {"x {not (sqrt(x) > 1)}", -1, NaN},
    });
}

TEST(Conditions, PiecewiseTakesTheFirstTrueBranch) {
    expect_cases({
        {"{x < 0: -x, x < 1: x^2, 1}", -2, 2},
        {"{x < 0: -x, x < 1: x^2, 1}", 0.5, 0.25},
        {"{x < 0: -x, x < 1: x^2, 1}", 3, 1},
        {"{x < 0: -x, x < 1: x^2, 1}", 0, 0},    // x < 1 holds at 0: 0^2
        {"{x < 0: -x}", 1, NaN},                 // no default: undefined
        {"{x > 0}", 3, 1},                       // a condition alone: 1 where it holds
        {"{x > 0}", -3, NaN},
        {"{x = 0: 1, sin(x)/x}", 0, 1},
        {"{x < 2: 1, x < 1: 2, 3}", 0, 1},       // the first true one, not the last
        {"2 * {x < 0: -1, 1}", -5, -2},          // a value like any other
        {"{sqrt(x) > 1: 1, 0}", -1, NaN},        // an undefined condition: undefined
        {"{x < 0: {x < -1: 10, 20}, 30}", -0.5, 20},
    });
}

TEST(Conditions, WholeRowsAreRegions) {
    struct Row {
        const char* text;
        Relation relation;
        double x, y;
        bool inside;
    };
    const Row rows[] = {
        {"0 < x < y < 1", Relation::Less, 0.2, 0.5, true},
        {"0 < x < y < 1", Relation::Less, 0.5, 0.2, false},
        {"0 < x < y < 1", Relation::Less, 0.2, 1.5, false},
        {"x^2 + y^2 < 1 and y > 0", Relation::Less, 0.0, 0.5, true},
        {"x^2 + y^2 < 1 and y > 0", Relation::Less, 0.0, -0.5, false},
        {"x^2 + y^2 < 1 and y > 0", Relation::Less, 2.0, 0.5, false},
        {"x < -1 or x > 1", Relation::Less, 2.0, 0.0, true},
        {"x < -1 or x > 1", Relation::Less, 0.0, 0.0, false},
        {"0 <= x <= 1", Relation::LessEqual, 0.0, 7.0, true}, // the boundary of a non-strict region
        {"0 <= x <= 1", Relation::LessEqual, 1.5, 7.0, false},
        {"not (x > 0)", Relation::Less, -1.0, 0.0, true},
        {"x > 0 AND y > 0", Relation::Less, 1.0, 1.0, true},
        {"x ≥ 0 and y ≤ x", Relation::LessEqual, 1.0, 1.0, true},
    };
    for (const Row& row : rows) {
        const Result<EquationForm> r = classify(row.text);
        ASSERT_TRUE(is_ok(r)) << row.text << ": " << error_of(r);
        const EquationForm& f = value_of(r);
        EXPECT_EQ(f.kind, FormKind::Inequality) << row.text;
        EXPECT_EQ(f.relation, row.relation) << row.text;
        EvalVars v;
        v.x = row.x;
        v.y = row.y;
        const double field = eval(f.expr(), v);
        const bool inside = row.relation == Relation::Less ? field < 0.0 : field <= 0.0;
        EXPECT_EQ(inside, row.inside) << row.text << " at (" << row.x << ", " << row.y << "), F = " << field;
        // The row's region is the restriction's: x {condition} is defined exactly inside.
        EXPECT_EQ(!std::isnan(at(std::string("x {") + row.text + "}", row.x, row.y)), row.inside) << row.text;
    }
}

TEST(Conditions, RestrictionsOnEveryForm) {
    struct Form {
        const char* text;
        FormKind kind;
        double x, u, theta;
        bool defined;
    };
    const Form forms[] = {
        {"y = x^2 {x > 0}", FormKind::ExplicitY, 1, 0, 0, true},
        {"y = x^2 {x > 0}", FormKind::ExplicitY, -1, 0, 0, false},
        {"r = θ {0 < θ < π}", FormKind::Polar, 0, 0, 1, true},
        {"r = θ {0 < θ < π}", FormKind::Polar, 0, 0, 4, false},
        {"[cos(u), sin(u)] {0 < u < pi}", FormKind::Parametric2, 0, 1, 0, true},
        {"[cos(u), sin(u)] {0 < u < pi}", FormKind::Parametric2, 0, 4, 0, false},
        {"x^2 + y^2 = 1 {x > 0}", FormKind::Implicit, 1, 0, 0, true},
        {"x^2 + y^2 = 1 {x > 0}", FormKind::Implicit, -1, 0, 0, false},
        {"x < 1 {y > 0}", FormKind::Inequality, 0, 0, 0, false}, // y = 0
        {"z = x y {x^2 + y^2 < 4}", FormKind::ExplicitZ, 3, 0, 0, false},
        {"y = {x < 0: -x, x}", FormKind::ExplicitY, -2, 0, 0, true},
    };
    for (const Form& f : forms) {
        const Result<EquationForm> r = classify(f.text);
        ASSERT_TRUE(is_ok(r)) << f.text << ": " << error_of(r);
        EXPECT_EQ(value_of(r).kind, f.kind) << f.text;
        EvalVars v;
        v.x = f.x, v.u = f.u, v.theta = f.theta;
        EXPECT_EQ(!std::isnan(eval(value_of(r).expr(), v)), f.defined) << f.text;
    }
}

TEST(Conditions, Messages) {
    const std::pair<const char*, const char*> cases[] = {
        {"x {}", "empty '{}'"},
        {"{}", "empty '{}'"},
        {"x {x > 0", "expected '}'"},
        {"2 {x > 0: 1, 2}", "expected an operator before '{'"},
        {"x {x > 0: 1, 2}", "expected an operator before '{'"},
        {"{x}", "expected a comparison"},
        {"x {y}", "expected a comparison"},
        {"{x > 0, 1}", "expected ':' after a condition"},
        {"{1, x > 0: 2}", "only the last value of '{...}' may go without a condition"},
        {"{x > 0: 1 2: 3}", "expected '}'"},
        {"x }", "unexpected character '}'"},
        {"x : 2", "unexpected character ':'"},
        {"x > 0", "unexpected character '>'"}, // outside braces a value holds no comparison, as always
        {"x != 0", "unexpected character '!'"},
        {"{x > 0 and}", "unexpected '}'"},
        {"{x > 0: 1,}", "unexpected '}'"},
    };
    for (const auto& [text, message] : cases) {
        const Result<Expr> r = parse(text);
        ASSERT_FALSE(is_ok(r)) << text;
        EXPECT_EQ(error_of(r), message) << text;
    }
    const std::pair<const char*, const char*> rows[] = {
        {"x > 0 and y", "expected a comparison"},
        {"x = 1 and y > 0", "a region is made of '<', '<=', '>' and '>=' comparisons"},
        {"0 < x != 1", "a region is made of '<', '<=', '>' and '>=' comparisons"},
        {"x < 2 = y", "chained relations are not supported"}, // one inequality and '=': as always
        {"0 < x < ", "unexpected end of expression"},
    };
    for (const auto& [text, message] : rows) {
        const Result<EquationForm> r = classify(text);
        ASSERT_FALSE(is_ok(r)) << text;
        EXPECT_EQ(error_of(r), message) << text;
    }
}

} // namespace

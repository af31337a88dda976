// Equation classification and the equation-list badges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "expr/expr.h"

namespace {

using namespace expr;

// Each row is classified and its first expression evaluated at sample_vars(); a NaN value marks a
// row expected to fail with the unknown-identifier message instead.
struct FormCase {
    const char* text;
    FormKind kind;
    // The first expression evaluated at x = 2, y = 3, z = 5, theta = 0.5, u = 0.25, v = 4: tells
    // which side became the expression and how F = lhs - rhs was assembled.
    double value;
};

// A fixed point used by every test here, with distinct values so each variable's part shows in the
// result: "y = y^2 + x" gives 3 - (9 + 2) = -8, and "w = x + y + z" gives 2 + 3 + 5 = 10, which
// shows only the right side was kept.
EvalVars sample_vars() {
    EvalVars v;
    v.x = 2, v.y = 3, v.z = 5, v.theta = 0.5, v.u = 0.25, v.v = 4;
    return v;
}

// Explicit forms keep only the right side ("y = x^2" gives 4 at x = 2), while implicit ones
// evaluate lhs - rhs ("x^2 + y^2 = 4" gives 4 + 9 - 4 = 9). The Unicode spaces in several texts
// are skipped like ASCII ones.
TEST(Classify, SingleExpressionForms) {
    const FormCase cases[] = {
        {"sin(x)", FormKind::Expression, std::sin(2.0)},
        {"  x + y \u3000", FormKind::Expression, 5},
        {"y = x^2", FormKind::ExplicitY, 4},
        {"f(x) = x^2", FormKind::ExplicitY, 4},
        {"F(X) = x^2", FormKind::ExplicitY, 4},
        {"f(x, t) = x + 1", FormKind::ExplicitY, 3},
        {"\u2003Y\u00A0=\u2009x", FormKind::ExplicitY, 2},
        {"y=y+1", FormKind::Implicit, -1},       // (y) - (y+1)
        {"y = y^2 + x", FormKind::Implicit, -8}, // self-reference: 3 - (9 + 2)
        {"y(x) = x^2", FormKind::Implicit, 2},   // y·x - x², not a left side of the table
        {"z = sin(x)*cos(y)", FormKind::ExplicitZ, std::sin(2.0) * std::cos(3.0)},
        {"f(x,y) = x*y", FormKind::ExplicitZ, 6},
        {"f ( x , y , t ) = x", FormKind::ExplicitZ, 2},
        {"z = z + x", FormKind::Implicit, -2},
        {"w = x + y + z", FormKind::ExplicitW, 10},
        {"f(x,y,z) = z", FormKind::ExplicitW, 5},
        {"f(x,y,z,t) = z", FormKind::ExplicitW, 5},
        {"w = w", FormKind::Implicit, 0},
        {"x = 3", FormKind::Implicit, -1}, // a vertical line: (x) - (3)
        {"x^2 + y^2 = 4", FormKind::Implicit, 9},
        {"r = 1 + cos(theta)", FormKind::Polar, 1 + std::cos(0.5)},
        {"r(θ) = 1 + cos(θ)", FormKind::Polar, 1 + std::cos(0.5)},
        {"R(Θ) = 2θ", FormKind::Polar, 1},
        {"r(\u03F4) = 2", FormKind::Polar, 2},
        {"r(th) = th", FormKind::Polar, 0.5},
        {"r(Theta) = 3", FormKind::Polar, 3},
        {"r = r + 1", FormKind::Implicit, -1},
        {"r = x", FormKind::Polar, 2}, // x does not make it self-referencing; only r does
        {"g(x) = x", FormKind::Implicit, std::nan("")},
    };
    for (const FormCase& c : cases) {
        Result<EquationForm> r = classify(c.text);
        // The NaN check must come before the success assertion, since those rows are meant to
        // fail.
        if (std::isnan(c.value)) {
            EXPECT_EQ(error_of(r), "unknown identifier 'g'") << c.text;
            continue;
        }
        ASSERT_TRUE(is_ok(r)) << c.text << ": " << error_of(r);
        EXPECT_EQ(value_of(r).kind, c.kind) << c.text;
        // A tolerant comparison, because the expected values come from std::sin and std::cos
        // rather than the evaluator.
        EXPECT_DOUBLE_EQ(eval(value_of(r).expr(), sample_vars()), c.value) << c.text;
    }
}

// An inequality keeps its relation apart and evaluates lhs - rhs with each side parenthesised: "y
// > 2x" gives 3 - 4 = -1.
TEST(Classify, Inequalities) {
    struct IneqCase {
        const char* text;
        Relation relation;
        double value;
    };
    const IneqCase cases[] = {
        {"x^2 + y^2 <= 9", Relation::LessEqual, 4},
        {"y ≥ 0", Relation::GreaterEqual, 3},
        {"y ≤ x", Relation::LessEqual, 1},
        {"y >= x - 1", Relation::GreaterEqual, 2},
        {"y < x", Relation::Less, 1},
        {"y > 2x", Relation::Greater, -1},
        {"1 - x > y - 1", Relation::Greater, -3}, // (1 - x) - (y - 1), not 1 - x - y - 1 = -5
        {"y = x <= 1", Relation::LessEqual, std::nan("")},
    };
    for (const IneqCase& c : cases) {
        Result<EquationForm> r = classify(c.text);
        if (std::isnan(c.value)) {
            // "<=" is searched first: the built text is "(y = x) - (1)".
            EXPECT_EQ(error_of(r), "unexpected character '='") << c.text;
            continue;
        }
        ASSERT_TRUE(is_ok(r)) << c.text << ": " << error_of(r);
        EXPECT_EQ(value_of(r).kind, FormKind::Inequality) << c.text;
        EXPECT_EQ(value_of(r).relation, c.relation) << c.text;
        EXPECT_DOUBLE_EQ(eval(value_of(r).expr(), sample_vars()), c.value) << c.text;
    }
    // True only for the two relations that include equality.
    EXPECT_TRUE(is_non_strict(Relation::LessEqual));
    EXPECT_TRUE(is_non_strict(Relation::GreaterEqual));
    EXPECT_FALSE(is_non_strict(Relation::Less));
    EXPECT_FALSE(is_non_strict(Relation::Greater));
}

// A bracketed list gives one expression per component in exprs, evaluated here at u = 0.25; the
// third component of [u, u^2, (u^3)] is 0.015625.
TEST(Classify, ParametricVectors) {
    const EvalVars v = sample_vars();
    Result<EquationForm> two = classify("[cos(u), sin(u)]");
    ASSERT_TRUE(is_ok(two)) << error_of(two);
    EXPECT_EQ(value_of(two).kind, FormKind::Parametric2);
    EXPECT_DOUBLE_EQ(eval(value_of(two).exprs[0], v), std::cos(0.25));
    EXPECT_DOUBLE_EQ(eval(value_of(two).exprs[1], v), std::sin(0.25));

    Result<EquationForm> three = classify(" [u, u^2, (u^3)] ");
    ASSERT_TRUE(is_ok(three)) << error_of(three);
    EXPECT_EQ(value_of(three).kind, FormKind::Parametric3);
    EXPECT_DOUBLE_EQ(eval(value_of(three).exprs[2], v), 0.25 * 0.25 * 0.25);

    // The comma inside max(u, 1) does not split components: the form stays two-dimensional and the
    // first component is max(0.25, 1) = 1.
    Result<EquationForm> nested = classify("[max(u, 1), u]");
    ASSERT_TRUE(is_ok(nested)) << error_of(nested);
    EXPECT_EQ(value_of(nested).kind, FormKind::Parametric2);
    // An exact comparison, since max returns one of its inputs unchanged.
    EXPECT_EQ(eval(value_of(nested).exprs[0], v), 1.0);
}

// The messages classify produces itself, plus parser messages that surface through the text it
// builds from the sides.
TEST(Classify, EveryClassifierMessage) {
    // Shared by the zero-, one- and four-component cases below.
    const char* count = "parametric vector must have 2 ('[x(u), y(u)]') or 3 ('[x, y, z]') components";
    const std::pair<const char*, std::string> cases[] = {
        {"", "empty equation"},
        {"   ", "empty equation"},
        {"\u2028\u00A0", "empty equation"},
        {"[u, v", "missing closing ']' in parametric vector"},
        {"[", "missing closing ']' in parametric vector"},
        {"[u), v]", "unbalanced parentheses in '[...]'"},
        {"[(u, v]", "unbalanced parentheses in '[...]'"},
        {"[]", count},
        {"[u]", count},
        {"[u, v, u, v]", count},
        {"[u, , v]", "empty expression"},
        {"[u, sin(]", "unbalanced parentheses in '[...]'"},
        {"[u, 2+]", "unexpected end of expression"},
        {"[u < 1, v]", "unexpected character '<'"},
        {"[u, v] = 2", "missing closing ']' in parametric vector"},
        {"x <= ", "missing side of '<='"},
        {"<= 3", "missing side of '<='"},
        {"≥ y", "missing side of '≥'"},
        {"x >", "missing side of '>'"},
        {"x < 2 = y", "chained relations are not supported"},
        {"x => 3", "unexpected character '='"},
        {"x < 1)", "unexpected token ')'"}, // the built text is "(x) - (1))"
        {"= 3", "missing side of '='"},
        {"y =", "missing side of '='"},
        {"a = b = c", "expected at most one '='"},
        {"y = sin(", "unexpected end of expression"},
        {"y = y = 1", "expected at most one '='"},
        {"xy = 1", "unknown identifier 'xy'"},
        {"y = √x", "expected '(' after function 'sqrt'"},
    };
    // Each text must fail with exactly this message, not merely fail.
    for (const auto& [text, expected] : cases) {
        Result<EquationForm> r = classify(text);
        ASSERT_FALSE(is_ok(r)) << text;
        EXPECT_EQ(error_of(r), expected) << text;
    }
}

// Both badge functions take the Result itself, so a text that fails to classify shows "ERR" in
// both views. A bare expression is placed by the variables it reads: "sin(theta)" is r(θ) in 2D,
// "x + y" is F=0 in 2D but z=f in 3D, and "x^2 + z^2 - 1" is y=f(x) in 2D but F=0 in 3D.
TEST(Classify, Badges) {
    struct BadgeCase {
        const char* text;
        const char* badge2d;
        const char* badge3d;
    };
    const BadgeCase cases[] = {
        {"x $", "ERR", "ERR"},
        {"y = x", "y=f(x)", "z=f"},
        {"y = x + z", "y=f(x)", "z=f"},
        {"r = 2cos(3θ)", "r(θ)", "z=f"},
        {"x^2 + y^2 = 4", "F=0", "F=0"},
        {"sin(theta)", "r(θ)", "z=f"},
        {"x*theta", "y=f(x)", "z=f"},
        {"y*theta", "F=0", "z=f"},
        {"x + y", "F=0", "z=f"},
        {"2", "y=f(x)", "z=f"},
        {"x^2 + z^2 - 1", "y=f(x)", "F=0"},
        {"z = x*y", "F=0", "z=f"},
        {"z = theta", "r(θ)", "z=f"},
        {"w = x", "y=f(x)", "z=f"},
        {"y > x", "Ineq", "F=0"},
        {"[u, u]", "[x,y]", "2D"},
        {"[u, u, u]", "[x,y]", "C(u)"},
        {"[cos(u) v, sin(u) v, v]", "[x,y]", "S(u,v)"},
        {"[1, 1, v]", "[x,y]", "S(u,v)"},
    };
    // Both views are checked for every row, including the failing one.
    for (const BadgeCase& c : cases) {
        Result<EquationForm> r = classify(c.text);
        EXPECT_STREQ(badge_2d(r), c.badge2d) << c.text;
        EXPECT_STREQ(badge_3d(r), c.badge3d) << c.text;
    }
}

} // namespace

// (x, y) and (x, y, z) are points; a parenthesis that is a value, or closes before the end, is not.
TEST(Classify, Points) {
    // Coordinates are padded to three; the third entry of a Point2 row is never read.
    const struct {
        const char* text;
        FormKind kind;
        double coordinates[3];
    } points[] = {
        {"(1, 2)", FormKind::Point2, {1, 2, 0}},
        {" ( -1 , 2^3 ) ", FormKind::Point2, {-1, 8, 0}},
        {"(min(1, 4), (2), 3)", FormKind::Point3, {1, 2, 3}},
        {"(t, 2t)", FormKind::Point2, {0.5, 1, 0}},
    };
    for (const auto& c : points) {
        const auto result = classify(c.text);
        ASSERT_TRUE(is_ok(result)) << c.text << ": " << error_of(result);
        const EquationForm& form = value_of(result);
        EXPECT_EQ(form.kind, c.kind) << c.text;
        // Every variable keeps its default except t = 0.5, so "(t, 2t)" evaluates to (0.5, 1).
        EvalVars vars;
        vars.t = 0.5;
        // Reads only as many coordinates as the kind declares: two for Point2, three for Point3.
        for (int i = 0; i < (c.kind == FormKind::Point2 ? 2 : 3); ++i)
            EXPECT_EQ(eval(form.exprs[static_cast<size_t>(i)], vars), c.coordinates[i]) << c.text << " coordinate " << i;
    }
    EXPECT_EQ(std::string(badge_2d(classify("(1, 2)"))), "(x,y)");
    EXPECT_EQ(std::string(badge_3d(classify("(1, 2, 3)"))), "Point");
    // Not points: the forms and messages these texts always had.
    EXPECT_EQ(value_of(classify("(x)")).kind, FormKind::Expression);
    EXPECT_EQ(value_of(classify("(x) + (1)")).kind, FormKind::Expression);
    // A point followed by an operator is rejected rather than being read as a value.
    EXPECT_FALSE(is_ok(classify("(1, 2) + 1")));
    // Four coordinates get the point-specific count message instead of a parser error.
    EXPECT_EQ(error_of(classify("(1, 2, 3, 4)")), "a point has 2 ('(x, y)') or 3 ('(x, y, z)') coordinates");
    // A coordinate that fails to parse reports the same message as parsing that text on its own.
    EXPECT_EQ(error_of(classify("(1, x +)")), error_of(parse("x +")));
}

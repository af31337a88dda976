// User definitions: the table's rows (values, messages, cycles, arity, shadowing, order), expansion
// limits, parameters in evaluation slots (never folded, batched = scalar), and what a program reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "expr/batch.h"
#include "expr/definitions.h"
#include "expr/hints.h"
#include "expr/expr.h"
#include "expr_samples.h"

namespace {

using namespace expr;
using expr_samples::same_bits;

using Rows = std::vector<std::string>;

// Stores the table's address rather than the table itself, so `defs` has to stay alive for as long
// as the returned options are used; every caller here parses at once with a local table.
ParseOptions with(const Definitions& defs, bool optimize = true) {
    ParseOptions options;
    options.optimize = optimize;
    options.definitions = &defs;
    return options;
}

// Fixed inputs that every hand-worked expected value below is computed against. For example, k*x
// with k = 2.5 gives 2.5 * 2 = 5, and h(v, u) passes v = 1.5 and u = 0.75. Fields not set here
// keep their defaults, and the sliders are added separately through `params`.
EvalVars sample_vars() {
    EvalVars v;
    v.x = 2, v.y = 3, v.z = 5, v.u = 0.75, v.v = 1.5, v.t = 0.5, v.a = 3, v.b = -1, v.c = 0.25;
    return v;
}

// Replays the stack effects of a program: the deepest point it reaches.
int max_depth(const Expr& e) {
    // Keeps a running total of the stack effects, op by op, and returns the highest total reached.
    // The start is zero, so a program whose total never rises above zero reports 0.
    int depth = 0, deepest = 0;
    for (const Op& op : e.ops) deepest = std::max(deepest, depth += stack_effect(op.tag));
    return deepest;
}

// One table, one text parsed with it, and the value that text must have at sample_vars() once the
// table's values are supplied.
struct ValueCase {
    Rows rows;
    const char* text;
    double expected; // at sample_vars()
};

TEST(Definitions, ValidRowsGiveTheirValues) {
    const double PI = 3.141592653589793;
    // Worked examples: 2k(x + 1) with k = 2 is 2 * 2 * 3 = 12. h(x) = g(g(x)) + 1 with g(x) = 2x
    // at x = 2 gives g(2) = 4, then g(4) = 8, then 9. g(1, 2, 3, 4) gives 1 - 2 + 3*4 = 11. The
    // row "g(y) = y + 1" comes second and is refused, so k = g(1) uses the first g and equals 1.
    const ValueCase cases[] = {
        {{"k = 2.5"}, "k*x", 5},
        {{"speed2 = 1/3"}, "speed2", 1.0 / 3},
        {{"K = 2"}, "k + K", 4}, // names are case-insensitive
        {{"k = 2pi"}, "k", 2 * PI},
        {{"_k1 = 4"}, "_k1", 4},
        {{"abcdefghi = 7"}, "abcdefghi", 7}, // nine characters
        {{"k = -0"}, "1/k", -INFINITY},      // the sign of a slider's zero survives
        {{"k = 2"}, "2k(x + 1)", 12},        // implicit products as with a, b, c
        {{"k = a + 1"}, "k", 4},             // derived from a
        {{"k = sin(t)"}, "k", std::sin(0.5)},
        {{"m = k + 1", "k = 2"}, "m", 3}, // rows in any order
        {{"g(x) = x^2 - 1"}, "g(3)", 8},
        {{"g(x) = x^2 - 1"}, "g(x) + g(y)", 3 + 8},
        {{"g(x) = x^2"}, "g(x)\u00B2", 16},
        {{"h(u, v) = u v"}, "h(2, 5)", 10},
        {{"h(u, v) = u - v"}, "h(v, u)", 1.5 - 0.75}, // arguments that name the parameters' variables
        {{"wave(x, t) = sin(x - t)"}, "wave(x, 2t)", std::sin(2 - 1.0)},
        {{"g(x) = x + t"}, "g(1)", 1.5}, // the body's t is the global t
        {{"g(p, q, s, n) = p - q + s*n"}, "g(1, 2, 3, 4)", 11},
        {{"g(x) = k x", "k = 3"}, "g(2)", 6},
        {{"h(x) = g(g(x)) + 1", "g(x) = 2x"}, "h(x)", 9},
        {{"g(x) = 5"}, "g(y)", 5},
        {{"g(\u03B8) = cos(\u03B8)"}, "g(0)", 1},
        {{"k = 1", "   "}, "k", 1},                        // a blank row defines nothing
        {{"g(x) = x", "g(y) = y + 1", "k = g(1)"}, "k", 1}, // the first row of a repeated name counts
        {{"sin(x) = 2x"}, "sin(1)", std::sin(1.0)},         // refused rows leave the built-ins alone
        {{"k = 1"}, "min(k, 2, -k)", -1},
    };
    for (const ValueCase& c : cases) {
        const Definitions defs = Definitions::compile(c.rows);
        // Each text is checked both folded and unfolded, so the optimiser's output and the
        // parser's raw program must reach the same value.
        for (bool optimize : {true, false}) {
            Result<Expr> e = parse(c.text, with(defs, optimize));
            ASSERT_TRUE(is_ok(e)) << c.text << ": " << error_of(e);
            EvalVars v = sample_vars();
            // Sliders and derived values reach the program through `params`. Without the table's
            // values, texts such as k*x would not see k = 2.5.
            v.params = defs.values();
            EXPECT_DOUBLE_EQ(eval(value_of(e), v), c.expected) << c.text;
            // Only the unoptimised program is held to bit equality with the reference evaluator.
            // The optimised one is only checked within EXPECT_DOUBLE_EQ's tolerance above.
            if (!optimize) {
                EXPECT_TRUE(same_bits(eval_reference(value_of(e), v), eval(value_of(e), v))) << c.text;
            }
        }
    }
}

// `row` is the index of the row whose message is checked. It is not always the row that causes the
// error, since errors also travel to the rows that use a faulty name.
struct RowErrorCase {
    Rows rows;
    size_t row;
    const char* message;
};

// Cycle messages start at the row being checked. Row 2 ("s = p") reads s → p → q → s, and row 3
// (m) is not on the cycle, so it only reports that it uses the faulty q.
TEST(Definitions, RowErrors) {
    const RowErrorCase cases[] = {
        // Names the language already has.
        {{"sin(x) = x"}, 0, "'sin' is a built-in function"},
        {{"Log10 = 2"}, 0, "'log10' is a built-in function"},
        {{"x = 3"}, 0, "'x' is a variable"},
        {{"ans = 3"}, 0, "'ans' is a variable"},
        {{"\u03B8 = 1"}, 0, "'theta' is a variable"},
        {{"pi = 3"}, 0, "'pi' is a constant"},
        // The equation forms' left sides stay equations.
        {{"y = 2"}, 0, "'y' is a variable"},
        {{"f(x) = x^2"}, 0, "'f' is reserved for equations"},
        {{"F(x, y) = x"}, 0, "'f' is reserved for equations"},
        {{"r(\u03B8) = 2"}, 0, "'r' is a variable"},
        {{"w = 1"}, 0, "'w' is a variable"},
        // Repeated names and shadowing through parameters.
        {{"g(x) = x", "g(y) = y"}, 1, "'g' is already defined"},
        {{"k = 1", "K(x) = x"}, 1, "'k' is already defined"},
        {{"g(k) = k", "k = 1"}, 0, "'k' is already defined"},
        {{"g(pi) = 1"}, 0, "'pi' is a constant"},
        {{"g(sin) = 1"}, 0, "'sin' is a built-in function"},
        {{"g(x, X) = 1"}, 0, "duplicate parameter 'x'"},
        // Left sides that are not one.
        {{"g() = 1"}, 0, "a function takes 1 to 4 parameters"},
        {{"g(a, b, c, d, p) = 1"}, 0, "a function takes 1 to 4 parameters"},
        {{"abcdefghij = 1"}, 0, "'abcdefghij' is too long (at most 9 characters)"},
        {{"2k = 1"}, 0, "expected a name before '='"},
        {{"g(x = 1"}, 0, "invalid left side of a definition"},
        {{"g(x) y = 1"}, 0, "invalid left side of a definition"},
        {{"g(x,) = 1"}, 0, "invalid left side of a definition"},
        {{"k = 1 = 2"}, 0, "expected at most one '='"},
        {{"k ="}, 0, "missing side of '='"},
        {{"k < 2"}, 0, "expected a definition: 'name = value' or 'name(x) = expression'"},
        {{"k$ = 2"}, 0, "unexpected character '$'"},
        // Right sides.
        {{"k = x + 1"}, 0, "'k' cannot use the variable 'x'"},
        {{"k = rho"}, 0, "'k' cannot use the variable '\u03C1'"},
        {{"g(t) = t + y"}, 0, "'g' cannot use the variable 'y'"},
        {{"g(x) = x^2", "k = g(y)"}, 1, "'k' cannot use the variable 'y'"},
        {{"k = 1 +* 2"}, 0, "unexpected '*'"},
        {{"k = q"}, 0, "unknown identifier 'q'"},
        // A slider's value must be a number it can show and save.
        {{"k = 1/0"}, 0, "'k' is not a finite number"},
        {{"k = -1/0"}, 0, "'k' is not a finite number"},
        {{"k = 2^1024"}, 0, "'k' is not a finite number"},
        {{"k = 1e300*1e10"}, 0, "'k' is not a finite number"},
        {{"k = 0/0"}, 0, "'k' is not a finite number"},
        {{"k = sqrt(-1)"}, 0, "'k' is not a finite number"},
        {{"k = 1/0", "m = k + 1"}, 1, "uses 'k', which has an error"},
        {{"g(x) = x", "k = g + 1"}, 1, "expected '(' after function 'g'"},
        // Arity.
        {{"g(x, y) = x y", "k = g(2)"}, 1, "'g' expects 2 arguments"},
        {{"g(x) = x", "k = g(1, 2)"}, 1, "'g' expects 1 argument"},
        {{"h(x) = g(x, x, x)", "g(p, q, s, n) = p"}, 0, "'g' expects 4 arguments"},
        // Errors travel to the rows that use them.
        {{"g(x) = x +", "k = g(1)"}, 0, "unexpected end of expression"},
        {{"g(x) = x +", "k = g(1)"}, 1, "uses 'g', which has an error"},
        {{"k = 2 * m", "m = x"}, 0, "uses 'm', which has an error"},
        {{"g(x, x) = 1", "k = g(1, 2)"}, 1, "uses 'g', which has an error"},
        // Cycles: every row on one names its own way round.
        {{"k = k + 1"}, 0, "recursive definition: k \u2192 k"},
        {{"g(x) = g(x - 1)"}, 0, "recursive definition: g \u2192 g"},
        {{"g(x) = h(x)", "h(x) = g(x) + 1"}, 0, "recursive definition: g \u2192 h \u2192 g"},
        {{"g(x) = h(x)", "h(x) = g(x) + 1"}, 1, "recursive definition: h \u2192 g \u2192 h"},
        {{"p = q", "q = s + 1", "s = p", "m = q + 1"}, 2, "recursive definition: s \u2192 p \u2192 q \u2192 s"},
        {{"p = q", "q = s + 1", "s = p", "m = q + 1"}, 3, "uses 'q', which has an error"},
    };
    for (const RowErrorCase& c : cases) {
        const Definitions defs = Definitions::compile(c.rows);
        // Guards the row() call below, so a case whose row index is past the table fails cleanly
        // instead of reading out of range.
        ASSERT_LT(c.row, defs.size());
        EXPECT_EQ(defs.row(c.row).error, c.message) << c.rows[c.row];
        // A row with a message must also be classed Invalid, not only carry the text.
        EXPECT_EQ(defs.row(c.row).kind, Definition::Kind::Invalid) << c.rows[c.row];
    }
}

// A null `message` means the text must parse.
struct TextErrorCase {
    Rows rows;
    const char* text;
    const char* message;
};

// Errors that come from using a definition show up when the text is parsed, not in the table's
// rows. For example, k = k is refused in its own row, and a text naming k then reports "uses 'k',
// which has an error".
TEST(Definitions, TextsUsingDefinitionsReportTheirErrors) {
    const TextErrorCase cases[] = {
        {{"g(x, y) = x"}, "1 + g(1)", "'g' expects 2 arguments"},
        {{"g(x, y) = x"}, "g(1, 2, 3)", "'g' expects 2 arguments"},
        {{"g(x) = x"}, "g", "expected '(' after function 'g'"},
        {{"g(x) = x"}, "g(1", "expected ')' after 'g' arguments"},
        {{"g(x) = x"}, "g(1 +)", "unexpected ')'"},
        {{"g(x) = x +"}, "2 g(1)", "uses 'g', which has an error"},
        {{"k = k"}, "k", "uses 'k', which has an error"},
        {{"k = 1"}, "k2", "unknown identifier 'k2'"}, // a longer name is another name
        {{"k = 1"}, "kx", "unknown identifier 'kx'"},
        {{"g(x) = x"}, "x", nullptr}, // a function's parameter means nothing outside it
        {{"g(p) = p"}, "p", "unknown identifier 'p'"},
    };
    for (const TextErrorCase& c : cases) {
        const Definitions defs = Definitions::compile(c.rows);
        Result<Expr> e = parse(c.text, with(defs));
        // The case "x" with g(x) defined lands here: x still names the global variable, while a
        // parameter name such as p is unknown outside its body.
        if (c.message == nullptr) {
            EXPECT_TRUE(is_ok(e)) << c.text;
            continue;
        }
        ASSERT_FALSE(is_ok(e)) << c.text;
        EXPECT_EQ(error_of(e), c.message) << c.text;
    }
}

// Each round compiles the same rows in a new order (20 rounds, seed 7). Every row must get the
// same kind and message as in the reference order, and every text must keep its value or its
// message.
TEST(Definitions, RowOrderChangesNothing) {
    const Rows rows = {"g(x) = k x + m",    "k = 2",        "m = k^2 - a", "h(p, q) = g(p) - g(q)",
                       "s = h(1, 2) + 0.5", "bad = s + x",  "n = 3",       "wave(x, t) = sin(x - t n)",
                       "loop = loop2",      "loop2 = loop"};
    const char* const texts[] = {"g(x)", "h(x, y) * s", "wave(x, t) + m", "n^2 + k", "bad", "loop"};
    const Definitions reference = Definitions::compile(rows);
    std::vector<int> order(rows.size());
    // Identity permutation. After each shuffle, shuffled[k] is rows[order[k]].
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(order.begin(), order.end(), rng);
        Rows shuffled;
        for (int i : order) shuffled.push_back(rows[i]);
        const Definitions defs = Definitions::compile(shuffled);
        // Row k of the shuffled table is row order[k] of the reference table, so those two rows
        // are the ones compared.
        for (size_t k = 0; k < order.size(); ++k) {
            EXPECT_EQ(defs.row(k).error, reference.row(order[k]).error) << shuffled[k];
            EXPECT_EQ(defs.row(k).kind, reference.row(order[k]).kind) << shuffled[k];
        }
        // Slider indices follow the rows, so programs may differ only in them: compare values.
        for (const char* text : texts) {
            Result<Expr> a = parse(text, with(reference));
            Result<Expr> b = parse(text, with(defs));
            ASSERT_EQ(is_ok(a), is_ok(b)) << text;
            if (!is_ok(a)) {
                EXPECT_EQ(error_of(a), error_of(b)) << text;
                continue;
            }
            EvalVars va = sample_vars(), vb = sample_vars();
            va.params = reference.values();
            vb.params = defs.values();
            // The same variable values are used on both sides; only each table's own slider values
            // differ in their placement.
            EXPECT_TRUE(same_bits(eval(value_of(a), va), eval(value_of(b), vb))) << text;
        }
    }
}

// The rows are listed from g20 down to g1, so every row names a function defined after it. The
// rows must still all compile.
TEST(Definitions, ChainOfTwentyFunctions) {
    // g1(x) = x + 1, gk(x) = 2 g{k-1}(x) - k, listed last to first.
    Rows rows;
    for (int k = 20; k >= 2; --k)
        rows.push_back("g" + std::to_string(k) + "(x) = 2 g" + std::to_string(k - 1) + "(x) - " + std::to_string(k));
    rows.push_back("g1(x) = x + 1");
    const Definitions defs = Definitions::compile(rows);
    for (size_t i = 0; i < defs.size(); ++i) ASSERT_TRUE(defs.row(i).ok()) << rows[i] << ": " << defs.row(i).error;
    Result<Expr> e = parse("g20(x)", with(defs));
    ASSERT_TRUE(is_ok(e)) << error_of(e);
    // Follows the recurrence directly: g1(0.5) = 1.5, g2 = 3 - 2 = 1, g3 = 2 - 3 = -1, and so on.
    // Every step stays a whole number, so EXPECT_EQ can demand exact equality.
    double expected = 0.5 + 1;
    for (int k = 2; k <= 20; ++k) expected = 2 * expected - k;
    // No slider is involved, so `params` is left unset.
    EvalVars v;
    v.x = 0.5;
    EXPECT_EQ(eval(value_of(e), v), expected);
}

// "1 + (1 + (... (x)))": a body whose parameter sits `levels` values deep on the stack.
std::string deep_body(int levels) {
    // For levels = 2 this gives "g(x) = 1 + (1 + (x))".
    std::string text = "g(x) = ";
    for (int i = 0; i < levels; ++i) text += "1 + (";
    text += "x";
    text += std::string(levels, ')');
    return text;
}

TEST(Definitions, ExpandedProgramsKeepTheStackBound) {
    // Each copy of g's body puts about 50 values on the stack before its parameter. Three nested
    // copies (h) go over the bound, and two (m) stay within it.
    const Definitions defs = Definitions::compile({deep_body(50), "h(x) = g(g(g(x)))", "m(x) = g(g(x))"});
    EXPECT_EQ(defs.row(1).error, "expression too deeply nested after expanding 'g'");
    EXPECT_TRUE(defs.row(2).ok()) << defs.row(2).error;

    // Unoptimised, so max_depth measures the program exactly as the expansion builds it.
    Result<Expr> fits = parse("m(x)", with(defs, false)); // depth 50 + 50 + 1
    ASSERT_TRUE(is_ok(fits)) << error_of(fits);
    EXPECT_EQ(max_depth(value_of(fits)), 101);
    EvalVars v;
    v.x = 0.25;
    // Two bodies each add fifty ones to x: 0.25 + 100 = 100.25.
    EXPECT_EQ(eval(value_of(fits), v), 100.25);
    EXPECT_EQ(eval_reference(value_of(fits), v), 100.25);

    // Twenty levels of brackets around it: only the expansion goes too deep, and the message names it.
    std::string shallow = "x", deep = "m(x)";
    // Wraps both texts in the same 20 levels of brackets. The plain text stays within the bound,
    // so the refusal of the wrapped m(x) can only come from the expansion.
    for (int i = 0; i < 20; ++i) {
        shallow = "1 + (" + shallow + ")";
        deep = "1 + (" + deep + ")";
    }
    ASSERT_TRUE(is_ok(parse(shallow, with(defs))));
    Result<Expr> over = parse(deep, with(defs));
    ASSERT_FALSE(is_ok(over));
    EXPECT_EQ(error_of(over), "expression too deeply nested after expanding 'm'");
}

TEST(Definitions, ExpansionLengthIsBounded) {
    // Each function uses the one before twice: g20 would be millions of instructions.
    Rows rows{"g0(x) = x + 1"};
    for (int k = 1; k <= 20; ++k) {
        const std::string prev = "g" + std::to_string(k - 1);
        rows.push_back("g" + std::to_string(k) + "(x) = " + prev + "(x) * " + prev + "(x)");
    }
    const Definitions defs = Definitions::compile(rows);
    // g_k is 2^(k+2) - 1 instructions: g17 fits, g18 is over a million.
    EXPECT_TRUE(defs.row(17).ok()) << defs.row(17).error;
    // Length check: g0 ("x + 1") has 3 = 2^2 - 1 instructions, and each g_k is two copies of
    // g_(k-1) plus one product, 2(2^(k+1) - 1) + 1 = 2^(k+2) - 1. So g17 has 524287 instructions
    // and g18 has 1048575.
    EXPECT_EQ(defs.row(18).error, "expression too long after expanding 'g17'");
    EXPECT_EQ(defs.row(19).error, "uses 'g18', which has an error");
    // g5 nested in itself is small enough to parse, while g17 nested in itself is expected to
    // exceed the same limit and names g17 as the function whose expansion went too long.
    Result<Expr> e = parse("g5(g5(x))", with(defs));
    ASSERT_TRUE(is_ok(e)) << error_of(e);
    e = parse("g17(g17(x))", with(defs));
    ASSERT_FALSE(is_ok(e));
    EXPECT_EQ(error_of(e), "expression too long after expanding 'g17'");
}

TEST(Definitions, LongChainsOfRowsStayBounded) {
    // p_k = p_(k-1) + 1 is 2k + 1 instructions: three thousand rows, listed last first, would hold
    // nine million in all; the table stops expanding at its budget instead.
    constexpr int ROWS = 3000;
    Rows rows;
    // Total work: the rows' lengths 2k + 1 for k below 3000 sum to 3000^2, which is nine million
    // instructions.
    for (int k = ROWS - 1; k >= 1; --k) rows.push_back("p" + std::to_string(k) + " = p" + std::to_string(k - 1) + " + 1");
    rows.push_back("p0 = 1");
    const Definitions defs = Definitions::compile(rows);
    Result<Expr> e = parse("p1000", with(defs));
    ASSERT_TRUE(is_ok(e)) << error_of(e);
    EvalVars v;
    // p0 = 1 is a slider read through `params`, and p1000 expands to p0 plus a thousand ones,
    // giving 1001.
    v.params = defs.values();
    EXPECT_EQ(eval(value_of(e), v), 1001);
    // find() returns a pointer that is dereferenced without a check, so the case relies on p2000
    // and p2999 being rows of this table.
    const Definition& first_refused = *defs.find("p2000");
    const Definition& last = *defs.find("p2999");
    EXPECT_EQ(first_refused.error, "definitions too large to expand");
    EXPECT_EQ(last.error, "uses 'p2998', which has an error");
}

TEST(Definitions, AtMostMaxParamsSliders) {
    Rows rows;
    // Makes one row more than MAX_PARAMS, each a constant. The first MAX_PARAMS become sliders,
    // and the extra row is refused.
    for (int i = 0; i <= MAX_PARAMS; ++i) rows.push_back("p" + std::to_string(i) + " = " + std::to_string(i));
    const Definitions defs = Definitions::compile(rows);
    for (int i = 0; i < MAX_PARAMS; ++i) EXPECT_EQ(defs.row(i).kind, Definition::Kind::Slider);
    EXPECT_EQ(defs.row(MAX_PARAMS).error, "too many parameters (at most 64)");
    Result<Expr> e = parse("p63 - p0", with(defs));
    ASSERT_TRUE(is_ok(e));
    EvalVars v;
    v.params = defs.values();
    // p63 - p0 is 63 - 0.
    EXPECT_EQ(eval(value_of(e), v), 63);
}

TEST(Definitions, KindsAndWhatTheyRead) {
    // Constant rows (k = 2, m = sqrt(2)) are sliders with their evaluated value. Rows that read
    // another definition (n, c2) or a variable (s = b) are derived. Rows with parameters are
    // functions.
    const Definitions defs = Definitions::compile(
        {"k = 2", "m = sqrt(2)", "n = k + 1", "g(x) = x m", "h(x) = g(x) + t", "c2 = g(1)", "s = b"});
    const int k = defs.find("k")->slot, m = defs.find("m")->slot;
    EXPECT_EQ(defs.row(0).kind, Definition::Kind::Slider);
    EXPECT_EQ(defs.row(1).kind, Definition::Kind::Slider);
    EXPECT_EQ(defs.row(1).value, std::sqrt(2.0));
    EXPECT_EQ(defs.row(2).kind, Definition::Kind::Derived);
    EXPECT_EQ(defs.row(3).kind, Definition::Kind::Function);
    EXPECT_EQ(defs.row(5).kind, Definition::Kind::Derived); // names a definition: follows it
    EXPECT_EQ(defs.row(6).kind, Definition::Kind::Derived);
    EXPECT_NE(k, m);
    // params_used has one bit per slider slot, and vars_used one bit per VAR_ index. h reads m
    // through g and t directly, while `uses` lists only the name it writes itself, g.
    EXPECT_EQ(defs.row(2).params_used(), 1ull << k);
    EXPECT_EQ(defs.row(4).params_used(), 1ull << m);
    EXPECT_EQ(defs.row(4).vars_used(), 1u << VAR_T);
    EXPECT_EQ(defs.row(4).uses, std::vector<std::string>{"g"});

    struct Reads {
        const char* text;
        uint64_t params;
        uint16_t vars;
    };
    // What a program reads includes what it gets through expansion. g(k) + c2 reads k as g's
    // argument, and m through g's body and through c2 = g(1). s reads only b, because s is derived
    // and not a slot.
    const Reads cases[] = {
        {"n x", 1ull << k, 1u << VAR_X},
        {"h(y)", 1ull << m, (1u << VAR_Y) | (1u << VAR_T)},
        {"g(k) + c2", (1ull << k) | (1ull << m), 0},
        {"s", 0, 1u << VAR_B},
        {"x + 1", 0, 1u << VAR_X},
    };
    for (const Reads& c : cases)
        for (bool optimize : {true, false}) {
            Result<Expr> e = parse(c.text, with(defs, optimize));
            ASSERT_TRUE(is_ok(e)) << c.text;
            EXPECT_EQ(value_of(e).params_used, c.params) << c.text;
            EXPECT_EQ(value_of(e).vars_used, c.vars) << c.text;
        }
    // An argument the function ignores is not read.
    const Definitions five = Definitions::compile({"g(x) = 5"});
    Result<Expr> e = parse("g(y + t)", with(five, false));
    ASSERT_TRUE(is_ok(e));
    EXPECT_EQ(value_of(e).vars_used, 0);
    EXPECT_EQ(value_of(e).ops.size(), 1u);
}

TEST(Definitions, ClassifyWithDefinitions) {
    const Definitions defs = Definitions::compile({"g(x) = x^2", "five(x) = 5", "k = 2", "p(s) = k s"});
    struct Case {
        const char* text;
        FormKind kind;
        double value; // the first expression at sample_vars()
    };
    // The expected values are worked at sample_vars(): y = g(y) is implicit and its first
    // expression is y - g(y) = 3 - 9. [p(u), g(u)] starts with k u = 2 * 0.75 = 1.5. z = k g(x) is
    // 2 * 4 = 8.
    const Case cases[] = {
        {"y = g(x)", FormKind::ExplicitY, 4},
        {"y = five(y)", FormKind::ExplicitY, 5}, // reads no y once expanded
        {"y = g(y)", FormKind::Implicit, 3 - 9.0},
        {"z = k g(x)", FormKind::ExplicitZ, 8},
        {"g(x) + g(y) < k", FormKind::Inequality, 4 + 9 - 2.0},
        {"[p(u), g(u)]", FormKind::Parametric2, 1.5},
        {"r(\u03B8) = k", FormKind::Polar, 2},
    };
    for (const Case& c : cases) {
        Result<EquationForm> form = classify(c.text, with(defs));
        ASSERT_TRUE(is_ok(form)) << c.text << ": " << error_of(form);
        EXPECT_EQ(value_of(form).kind, c.kind) << c.text;
        EvalVars v = sample_vars();
        v.params = defs.values();
        EXPECT_DOUBLE_EQ(eval(value_of(form).expr(), v), c.value) << c.text;
    }
    // Only the second component reads p, and through it k, yet the form must still report k's slot
    // as used.
    EXPECT_TRUE(value_of(classify("[u, p(u)]", with(defs))).uses_param(defs.find("k")->slot));
}

TEST(Definitions, ParametersAreNeverFolded) {
    Definitions defs = Definitions::compile({"k = 3", "m = k*k + 1"});
    // Every text reads the slider k, directly or through m = k*k + 1, so none of them may be
    // folded to a constant.
    const char* const texts[] = {"k*2 + 1", "k^2", "m", "pow(k, 3) - k", "sin(k)*cos(k)", "2*(k + 1)*3"};
    for (const char* text : texts) {
        Result<Expr> e = parse(text, with(defs));
        ASSERT_TRUE(is_ok(e)) << text;
        Result<Expr> plain = parse(text, with(defs, false));
        EvalVars v;
        v.params = defs.values();
        const double before = eval(value_of(e), v);
        // Moves k (row 0) to -1.75 after the program was built. The optimised program must then
        // match the unoptimised reference bit for bit and differ from its old value, which only
        // holds if k was read and not baked in. k is reset to 3 for the next text.
        ASSERT_TRUE(defs.set_value(0, -1.75));
        EXPECT_TRUE(same_bits(eval(value_of(e), v), eval_reference(value_of(plain), v))) << text;
        EXPECT_FALSE(same_bits(eval(value_of(e), v), before)) << text;
        ASSERT_TRUE(defs.set_value(0, 3));
    }
}

TEST(Definitions, BatchedAndScalarAgreeWithParameters) {
    Definitions defs = Definitions::compile({"k = 1.5", "m = -0.25", "n = k m + a", "g(x) = k x^2 + m",
                                             "h(p, q) = hypot(p, q) - n", "wave(x, t) = sin(k x - t) exp(m x)"});
    std::mt19937 rng(11);
    std::vector<std::string> texts = {"g(x) + h(y, z)", "wave(x, t) * k", "k^2 + k^3 + k^4 + m",
                                      "sin(k x)*cos(k x) + n", "h(g(x), wave(y, theta))", "k", "m/x"};
    // Adds 40 texts with random arguments to g. Some of them may be refused, which the loop below
    // skips.
    for (int i = 0; i < 40; ++i) texts.push_back("g(" + expr_samples::random_text(rng, 3) + ") * k + m");
    const std::vector<double> xs = expr_samples::sample_values(rng, 300);
    std::vector<double> out(xs.size());
    for (int round = 0; round < 4; ++round) {
        const std::vector<double> params = expr_samples::sample_values(rng, 2);
        // Slot rows 0 and 1 are the sliders k and m. Random values that are not finite are swapped
        // for finite ones, because set_value refuses a value such as infinity.
        ASSERT_TRUE(defs.set_value(0, std::isfinite(params[0]) ? params[0] : 0.5));
        ASSERT_TRUE(defs.set_value(1, std::isfinite(params[1]) ? params[1] : -2));
        EvalVars base = expr_samples::sample_vars(rng);
        base.params = defs.values();
        for (const std::string& text : texts) {
            Result<Expr> fast = parse(text, with(defs));
            Result<Expr> plain = parse(text, with(defs, false));
            if (!is_ok(fast)) continue; // a random argument may read a name no function allows
            // Evaluates the optimised program over all 300 x values in one call. Each result must
            // then equal, bit for bit, the scalar evaluation at the same point, with the same
            // slider values.
            eval_over(value_of(fast), base, VAR_X, xs.data(), xs.size(), out.data());
            for (size_t i = 0; i < xs.size(); ++i) {
                EvalVars v = base;
                v.x = xs[i];
                const double scalar = eval(value_of(fast), v);
                ASSERT_TRUE(same_bits(out[i], scalar)) << text << " at x = " << xs[i];
                ASSERT_TRUE(same_bits(eval(value_of(plain), v), eval_reference(value_of(plain), v))) << text;
            }
        }
    }
}

TEST(Definitions, SliderMovesRewriteTheirRowOnly) {
    Definitions defs = Definitions::compile({"K = 2.5", "g(x) = K x", "n = k + 1"});
    // Only slider rows can be moved; functions, derived rows and non-finite values are refused
    // with false.
    EXPECT_FALSE(defs.set_value(1, 3));          // a function
    EXPECT_FALSE(defs.set_value(2, 3));          // derived
    EXPECT_FALSE(defs.set_value(0, INFINITY));   // would not read back
    ASSERT_TRUE(defs.set_value(0, 0.1 + 0.2)); // an inexact sum keeps every bit
    // The rewritten row shows 0.1 + 0.2 with all 17 significant digits, so reading the text back
    // gives the same double. Other rows' text stays as written.
    EXPECT_EQ(defs.text(0), "K = 0.30000000000000004");
    EXPECT_EQ(defs.text(1), "g(x) = K x");
    // Recompiles from the rewritten texts, with the old table passed as the previous one. The
    // exact sum must come back both as the row's value and in its slot.
    const Definitions again = Definitions::compile({defs.text(0), defs.text(1), defs.text(2)}, &defs);
    EXPECT_EQ(again.row(0).value, 0.1 + 0.2);
    EXPECT_EQ(again.values()[again.row(0).slot], 0.1 + 0.2);
}

TEST(Definitions, SlidersKeepTheirIndexAcrossRecompiles) {
    const Definitions first = Definitions::compile({"k = 1", "m = 2", "n = 3"});
    // m is removed and two sliders are added before n: n keeps its index, programs reading it stay.
    const Definitions second = Definitions::compile({"q = 4", "s = 5", "k = 1", "n = 3"}, &first);
    EXPECT_EQ(second.find("k")->slot, first.find("k")->slot);
    EXPECT_EQ(second.find("n")->slot, first.find("n")->slot);
    EXPECT_NE(second.find("q")->slot, second.find("n")->slot);
    EXPECT_NE(second.find("s")->slot, second.find("k")->slot);
    EXPECT_TRUE(same_program(value_of(parse("n x + k", with(first))), value_of(parse("n x + k", with(second)))));
    const Definitions fresh = Definitions::compile({"q = 4", "s = 5", "k = 1", "n = 3"});
    EXPECT_FALSE(same_program(value_of(parse("n x + k", with(first))), value_of(parse("n x + k", with(fresh)))));
}

// Whether a table fits in MAX_PARAMS sliders depends on that table alone: a name that was a slider
// before and is now derived, a function, an error or gone holds no index.
TEST(Definitions, OnlyTodaysSlidersHoldIndices) {
    Rows full;
    for (int i = 0; i < MAX_PARAMS; ++i) full.push_back("p" + std::to_string(i) + " = " + std::to_string(i));
    const std::vector<Rows> befores = {
        {"k = 1"}, {"k = 1", "p5 = 7"}, {"p0 = 1", "k = 2", "m = 3"}};
    // Four ways k stops being a slider: derived from p0, a function, a non-finite value, and
    // reading the variable t.
    const std::vector<std::string> k_nows = {"k = p0 + 1", "k(x) = x", "k = 1/0", "k = t"};
    for (const Rows& before_rows : befores)
        for (const std::string& k_now : k_nows) {
            const Definitions before = Definitions::compile(before_rows);
            Rows rows = full;
            rows.insert(rows.begin(), k_now);
            // k is the first row and may have held a slot in `before`. The 64 constant rows after
            // it must all still be sliders, which leaves no room for k's old slot being held.
            const Definitions after = Definitions::compile(rows, &before);
            const Definitions fresh = Definitions::compile(rows);
            // Starts at 1 to skip k's own row. The messages must match a fresh compile, so the
            // previous table changes only slot numbers.
            for (size_t i = 1; i < rows.size(); ++i) {
                EXPECT_EQ(after.row(i).kind, Definition::Kind::Slider) << rows[i] << " after " << k_now;
                EXPECT_EQ(after.row(i).error, fresh.row(i).error) << rows[i];
            }
            // Sliders named in both tables still keep their index.
            if (const Definition* p5 = before.find("p5")) {
                EXPECT_EQ(after.find("p5")->slot, p5->slot);
            }
            EXPECT_EQ(after.values()[after.find("p63")->slot], 63);
        }
}

// The hint under "unknown identifier": only names that split into names standing for values.
TEST(Definitions, UnknownNamesThatSplitIntoKnownOnesGetAProductHint) {
    // bad has an error, so it stands for no value; g is a function; q is not defined.
    const Definitions defs = Definitions::compile({"k = 2", "g(x) = x", "m = k + 1", "bad = 1/0"});
    struct Case {
        const char* text;
        const char* hint; // nullptr: none
    };
    // KX is lowercased like every name. mkx splits into three names. pi is a constant, and x and t
    // are variables, so all of them count as names standing for values.
    const Case cases[] = {
        {"y = sin(kx)", "write k x or k*x for a product"},
        {"y = KX", "write k x or k*x for a product"},
        {"y = mkx", "write m k x or m*k*x for a product"},
        {"y = pix", "write pi x or pi*x for a product"},
        {"y = xt", "write x t or x*t for a product"},
        {"y = gx", nullptr},   // g is a function: g x is no product
        {"y = badx", nullptr}, // bad has an error
        {"y = qx", nullptr},   // q is nothing
        {"y = k +", nullptr},  // another message
    };
    for (const Case& c : cases) {
        Result<EquationForm> form = classify(c.text, with(defs));
        ASSERT_FALSE(is_ok(form)) << c.text;
        // The hint is worked out from the message text and the table alone, after classification
        // has already failed.
        const std::optional<std::string> hint = product_hint(error_of(form), &defs);
        if (c.hint == nullptr) {
            EXPECT_FALSE(hint) << c.text << ": " << *hint;
        } else {
            ASSERT_TRUE(hint) << c.text << ": " << error_of(form);
            EXPECT_EQ(*hint, c.hint) << c.text;
        }
    }
}

} // namespace

// Lexer and parser: values of small programs, program shapes, every message, and the bounds that
// keep hostile texts from crashing or hanging the parser.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "expr/expr.h"

namespace {

using namespace expr;

// Parses and evaluates at x = 3, y = 4, z = 12, t = 0.5, a = 2, b = -1, c = 10, ans = 7.
double value(std::string_view text) {
    // On failure the result is NaN, so the caller's value comparison also fails alongside the
    // reported message.
    Result<Expr> r = parse(text);
    if (!is_ok(r)) {
        ADD_FAILURE() << "'" << text << "' failed: " << error_of(r);
        return std::nan("");
    }
    EvalVars v;
    // r and rho are not set here. The tests expect r = 5 and rho = 13, i.e. sqrt(3²+4²) and
    // sqrt(3²+4²+12²) from x, y and z.
    v.x = 3, v.y = 4, v.z = 12, v.w = -2, v.u = 0.25, v.v = 0.75, v.theta = 1.5;
    v.t = 0.5, v.a = 2, v.b = -1, v.c = 10, v.ans = 7;
    return eval(value_of(r), v);
}

// The "<parsed>" marker makes an accepted text show up as a readable mismatch against an expected
// error.
std::string message(std::string_view text) {
    Result<Expr> r = parse(text);
    return is_ok(r) ? "<parsed>" : error_of(r);
}

std::string repeat(std::string_view piece, size_t n) {
    std::string s;
    // Reserving once keeps the million-piece texts below from reallocating repeatedly.
    s.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) s += piece;
    return s;
}

struct ValueCase {
    const char* text;
    double expected;
};

TEST(Parse, ValuesFollowPrecedenceAndImplicitProducts) {
    // Some cases pin lexing choices. "1.2.3" lexes as 1.2 then .3, multiplied implicitly; "2e" is
    // 2 times e, but "2e3" is a number. "x -1" is a subtraction, not x times -1.
    const ValueCase cases[] = {
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"10 - 4 - 3", 3},
        {"64 / 4 / 2", 8},
        {"2 * 3 % 4", 2},
        {"-x^2", -9},
        {"2^3^2", 512},
        {"2^-1", 0.5},
        {"x^-2", 1.0 / 9},
        {"--3", 3},
        {"+-3", -3},
        {"++x", 3},
        {"2*-3", -6},
        {"2x", 6},
        {"2 x", 6},
        {"x(2)", 6},
        {"2(x)", 6},
        {"2(x+1)", 8},
        {"(a)(b)", -2},
        {"2 pi", 2 * 3.141592653589793},
        {"2x^2", 18},
        {"-2x", -6},
        {"x -1", 2},
        {"3sin(x)", 3 * std::sin(3.0)},
        {"sin(x)^2", std::sin(3.0) * std::sin(3.0)},
        {"2e", 2 * 2.718281828459045},
        {"2e3", 2000},
        {"2E3", 2000},
        {"1e-3", 0.001},
        {"1.5e+2", 150},
        {"1.2.3", 1.2 * 0.3},
        {"1.", 1},
        {".5", 0.5},
        {"1..5", 1.0 * 0.5},
        {"√(4)", 2},
        {"x²", 9},
        {"x³", 27},
        {"2x²", 18},
        {"SIN(X)", std::sin(3.0)},
        {"Pi", 3.141592653589793},
        {"π", 3.141592653589793},
        {"τ", 6.283185307179586},
        {"tau", 6.283185307179586},
        {"phi", 1.618033988749895},
        {"e", 2.718281828459045},
        {"θ", 1.5},
        {"th", 1.5},
        {"THETA", 1.5},
        {"6 \u2212 x", 3},
        {"2\u00B7x", 6},
        {"2\u00D7x", 6},
        {"9\u00F7x", 3},
        {"\u00A0x\u3000+\u2003\t1\n", 4},
        {"log10(100)", 2},
        {"ans + t", 7.5},
        {"w u v", -2 * 0.25 * 0.75},
        {"r", 5},
        {"rho", 13},
        {"a b c", -20},
        {"min(3,1,2)", 1},
        {"max(3,1,2)", 3},
        {"hypot(2,3,6)", 7},
        {"pow(2, 10)", 1024},
        {"atan2(0, -1)", 3.141592653589793},
        {"ifpos(x - 4, 1, 2)", 2},
        {"lerp(10, 20, 0.25)", 12.5},
        {"sin(x)cos(x)", std::sin(3.0) * std::cos(3.0)},
    };
    // EXPECT_DOUBLE_EQ allows a few ulps, so cases involving sin or cos compare against std::
    // results without demanding identical bits.
    for (const ValueCase& c : cases) EXPECT_DOUBLE_EQ(value(c.text), c.expected) << c.text;
}

TEST(Parse, SuperscriptsAndUnicodeOperatorsCompileToTheAsciiProgram) {
    const std::pair<const char*, const char*> same[] = {
        {"x²", "x^2"},           {"x³", "x^3"},     {"2·x × y ÷ z − 1", "2*x*y/z-1"},
        {"√(θ)", "sqrt(theta)"}, {"π τ", "pi tau"},
    };
    // Unicode forms must compile to the same instructions as their ASCII forms, not merely to
    // equal values.
    for (auto [unicode, ascii] : same) {
        const Expr a = value_of(parse(unicode));
        const Expr b = value_of(parse(ascii));
        ASSERT_EQ(a.ops.size(), b.ops.size()) << unicode;
        for (size_t i = 0; i < a.ops.size(); ++i) {
            EXPECT_EQ(a.ops[i].tag, b.ops[i].tag) << unicode << " op " << i;
            EXPECT_EQ(a.ops[i].arg, b.ops[i].arg) << unicode << " op " << i;
            // The constants must be exactly equal, so √ and the Greek names may not be parsed
            // through a different rounding path.
            EXPECT_EQ(a.ops[i].value, b.ops[i].value) << unicode << " op " << i;
        }
        EXPECT_EQ(a.vars_used, b.vars_used) << unicode;
    }
}

TEST(Parse, EmitsPostfixInSourceOrder) {
    // The parser's own program, before the optimiser rewrites it (optimize_test.cpp checks that the
    // rewrite computes the same values). -2x is (-2)·x; min folds left; a three-argument call comes
    // after its arguments.
    const ParseOptions raw{.optimize = false};
    // Negation binds to the literal before the implicit product: Const 2, Neg, Var, Mul is (-2)·x.
    const Expr neg = value_of(parse("-2x", raw));
    ASSERT_EQ(neg.ops.size(), 4u);
    EXPECT_EQ(neg.ops[0].tag, OpTag::Const);
    EXPECT_EQ(neg.ops[1].tag, OpTag::Neg);
    EXPECT_EQ(neg.ops[2].tag, OpTag::Var);
    EXPECT_EQ(neg.ops[3].tag, OpTag::Mul);

    // A three-argument min becomes two binary calls, min(min(a, b), c), each emitted after its two
    // operands.
    const Expr fold = value_of(parse("min(a,b,c)", raw));
    const OpTag fold_tags[] = {OpTag::Var, OpTag::Var, OpTag::CallTwo, OpTag::Var, OpTag::CallTwo};
    ASSERT_EQ(fold.ops.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fold.ops[i].tag, fold_tags[i]) << i;
    // The function id is stored in the instruction's arg byte.
    EXPECT_EQ(fold.ops[2].arg, static_cast<uint8_t>(TwoArgFn::Min));

    // A three-argument function is a single instruction placed after its three operands.
    const Expr clamp = value_of(parse("clamp(x, 1, 2)", raw));
    ASSERT_EQ(clamp.ops.size(), 4u);
    EXPECT_EQ(clamp.ops[3].tag, OpTag::CallThree);
    EXPECT_EQ(clamp.ops[3].arg, static_cast<uint8_t>(ThreeArgFn::Clamp));
}

TEST(Parse, EveryFunctionNameMapsToItsId) {
    struct NameCase {
        const char* name;
        OpTag tag;
        int id;
    };
    using F = OneArgFn;
    auto one = [](F f) { return static_cast<int>(f); };
    // Aliases such as arcsin, sgn or factorial map to the same id as their main name. Two- and
    // three-argument functions are checked against their numeric ids.
    const NameCase cases[] = {
        {"sin", OpTag::CallOne, one(F::Sin)},
        {"cos", OpTag::CallOne, one(F::Cos)},
        {"tan", OpTag::CallOne, one(F::Tan)},
        {"sec", OpTag::CallOne, one(F::Sec)},
        {"csc", OpTag::CallOne, one(F::Csc)},
        {"cot", OpTag::CallOne, one(F::Cot)},
        {"asin", OpTag::CallOne, one(F::Asin)},
        {"arcsin", OpTag::CallOne, one(F::Asin)},
        {"acos", OpTag::CallOne, one(F::Acos)},
        {"arccos", OpTag::CallOne, one(F::Acos)},
        {"atan", OpTag::CallOne, one(F::Atan)},
        {"arctan", OpTag::CallOne, one(F::Atan)},
        {"sinh", OpTag::CallOne, one(F::Sinh)},
        {"cosh", OpTag::CallOne, one(F::Cosh)},
        {"tanh", OpTag::CallOne, one(F::Tanh)},
        {"asinh", OpTag::CallOne, one(F::Asinh)},
        {"acosh", OpTag::CallOne, one(F::Acosh)},
        {"atanh", OpTag::CallOne, one(F::Atanh)},
        {"sqrt", OpTag::CallOne, one(F::Sqrt)},
        {"√", OpTag::CallOne, one(F::Sqrt)},
        {"cbrt", OpTag::CallOne, one(F::Cbrt)},
        {"abs", OpTag::CallOne, one(F::Abs)},
        {"ln", OpTag::CallOne, one(F::Ln)},
        {"log", OpTag::CallOne, one(F::Log)},
        {"log10", OpTag::CallOne, one(F::Log)},
        {"log2", OpTag::CallOne, one(F::Log2)},
        {"exp", OpTag::CallOne, one(F::Exp)},
        {"floor", OpTag::CallOne, one(F::Floor)},
        {"ceil", OpTag::CallOne, one(F::Ceil)},
        {"round", OpTag::CallOne, one(F::Round)},
        {"fract", OpTag::CallOne, one(F::Fract)},
        {"sign", OpTag::CallOne, one(F::Sign)},
        {"sgn", OpTag::CallOne, one(F::Sign)},
        {"sinc", OpTag::CallOne, one(F::Sinc)},
        {"step", OpTag::CallOne, one(F::Step)},
        {"heaviside", OpTag::CallOne, one(F::Step)},
        {"sq", OpTag::CallOne, one(F::Sq)},
        {"square", OpTag::CallOne, one(F::Sq)},
        {"tri", OpTag::CallOne, one(F::Tri)},
        {"triangle", OpTag::CallOne, one(F::Tri)},
        {"saw", OpTag::CallOne, one(F::Saw)},
        {"sawtooth", OpTag::CallOne, one(F::Saw)},
        {"sigmoid", OpTag::CallOne, one(F::Sigmoid)},
        {"logistic", OpTag::CallOne, one(F::Sigmoid)},
        {"erf", OpTag::CallOne, one(F::Erf)},
        {"gamma", OpTag::CallOne, one(F::Gamma)},
        {"fact", OpTag::CallOne, one(F::Fact)},
        {"factorial", OpTag::CallOne, one(F::Fact)},
        {"j0", OpTag::CallOne, one(F::J0)},
        {"besselj0", OpTag::CallOne, one(F::J0)},
        {"atan2", OpTag::CallTwo, 0},
        {"min", OpTag::CallTwo, 1},
        {"max", OpTag::CallTwo, 2},
        {"pow", OpTag::CallTwo, 3},
        {"mod", OpTag::CallTwo, 4},
        {"hypot", OpTag::CallTwo, 5},
        {"clamp", OpTag::CallThree, 0},
        {"lerp", OpTag::CallThree, 1},
        {"ifpos", OpTag::CallThree, 2},
    };
    for (const NameCase& c : cases) {
        // The argument list matches the function's arity, so every call parses.
        std::string args = c.tag == OpTag::CallOne ? "(x)" : c.tag == OpTag::CallTwo ? "(x,y)" : "(x,y,z)";
        Result<Expr> r = parse(std::string(c.name) + args);
        ASSERT_TRUE(is_ok(r)) << c.name << ": " << error_of(r);
        // With variable arguments nothing folds, and the call comes after its arguments, so the
        // last instruction is the call itself.
        const Op& call = value_of(r).ops.back();
        EXPECT_EQ(call.tag, c.tag) << c.name;
        EXPECT_EQ(call.arg, c.id) << c.name;
    }
}

TEST(Parse, VariablesSetTheirBitsAndConstantsNone) {
    // "x y z w u v" giving 0x3F places those six variables in the low six bits. Named constants
    // set no bits, and every spelling of theta sets the same one.
    const std::pair<const char*, uint16_t> cases[] = {
        {"r*cos(theta) + t", (1u << VAR_THETA) | (1u << VAR_R) | (1u << VAR_T)},
        {"pi + e + tau + phi + π + τ + 2", 0},
        {"x y z w u v", 0x3F},
        {"θ + th + theta", 1u << VAR_THETA},
        {"rho", 1u << VAR_RHO},
        {"a + b + c + ans", (1u << VAR_A) | (1u << VAR_B) | (1u << VAR_C) | (1u << VAR_ANS)},
    };
    for (auto [text, bits] : cases) {
        const Expr e = value_of(parse(text));
        EXPECT_EQ(e.vars_used, bits) << text;
        // uses() must agree with the vars_used bitmask for every variable.
        for (int var = 0; var < VAR_COUNT; ++var) EXPECT_EQ(e.uses(var), ((bits >> var) & 1u) != 0);
    }
}

TEST(Parse, NumbersAreCorrectlyRounded) {
    const double inf = std::numeric_limits<double>::infinity();
    // Decimal text must round to nearest, including at the overflow and underflow midpoints.
    // Exponents far beyond any double range must saturate to infinity or zero instead of wrapping.
    const ValueCase cases[] = {
        {"0.1", 0.1},
        {"1e400", inf},
        {"1e-400", 0.0},
        {"1e-310", 1e-310},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.7976931348623159e308", inf},  // beyond the midpoint to 2^1024
        {"2.4703282292062327e-324", 0.0}, // just below half the smallest subnormal
        {"2.4703282292062328e-324", 4.9406564584124654e-324},
        {"0.000000000000000000000000000000000000000000001e-300", 0.0},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"1e99999999999999999999999", inf},
        {"0e99999999999999999999999", 0.0},
    };
    for (const ValueCase& c : cases) {
        const double got = value(c.text);
        EXPECT_EQ(got, c.expected) << c.text;
        // No case here may give -0; underflow to zero keeps a positive sign.
        EXPECT_FALSE(std::signbit(got)) << c.text;
    }
}

TEST(Parse, EveryParserMessage) {
    // The messages lower-case identifiers ('X_1' becomes 'x_1'), report √ as 'sqrt', and show a
    // malformed UTF-8 byte as U+FFFD. Lexer errors are reported before any syntax error, wherever
    // they appear.
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty expression"},
        {" \t\u00A0\u2028 ", "empty expression"},
        {"x $ 2", "unexpected character '$'"},
        {"Θ", "unexpected character 'Θ'"},
        {"x = 1", "unexpected character '='"},
        {"x ≤ 1", "unexpected character '≤'"},
        {"1 \xFF", "unexpected character '\uFFFD'"},
        {"(2+) $", "unexpected character '$'"}, // the lexer runs over the whole text first
        {".", "invalid number '.'"},
        {".e5", "invalid number '.e5'"},
        {"2 + .E-5", "invalid number '.E-5'"},
        {"1.2..", "invalid number '.'"},
        {"2+", "unexpected end of expression"},
        {"sin(", "unexpected end of expression"},
        {"-", "unexpected end of expression"},
        {"2^", "unexpected end of expression"},
        {"*2", "unexpected '*'"},
        {"()", "unexpected ')'"},
        {"(,)", "unexpected ','"},
        {"2^*3", "unexpected '*'"},
        {"x/%2", "unexpected '%'"},
        {"^2", "unexpected '^'"},
        {"(x", "expected ')'"},
        {"(x, y)", "expected ')'"},
        {"xy", "unknown identifier 'xy'"},
        {"sinx", "unknown identifier 'sinx'"},
        {"f(x)", "unknown identifier 'f'"},
        {"2ex", "unknown identifier 'ex'"},
        {"d", "unknown identifier 'd'"},
        {"X_1", "unknown identifier 'x_1'"},
        {"Heavisides(x)", "unknown identifier 'heavisides'"},
        {"factorial1(x)", "unknown identifier 'factorial1'"},
        {"sin x", "expected '(' after function 'sin'"},
        {"√4", "expected '(' after function 'sqrt'"},
        {"LOG10", "expected '(' after function 'log10'"},
        {"atan2(1)", "function 'atan2' expects 2 arguments"},
        {"Clamp(1, 2)", "function 'clamp' expects 3 arguments"},
        {"ifpos(1 2)", "function 'ifpos' expects 3 arguments"},
        {"min(3)", "'min' expects at least 2 arguments"},
        {"HYPOT(3)", "'hypot' expects at least 2 arguments"},
        {"sin(1,2)", "expected ')' after 'sin' arguments"},
        {"sin(1", "expected ')' after 'sin' arguments"},
        {"pow(2,3,4)", "expected ')' after 'pow' arguments"},
        {"max(1,2", "expected ')' after 'max' arguments"},
        {"x)", "unexpected token ')'"},
        {"x, y", "unexpected token ','"},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(message(text), expected) << text;
}

TEST(Parse, StackDepthBoundsPendingOperandsNotParentheses) {
    // 1+(1+(1+ ... )) keeps one pending operand per level.
    auto right_nested = [](int terms) { return repeat("1+(", terms - 1) + "1" + repeat(")", terms - 1); };
    EXPECT_EQ(value(right_nested(MAX_STACK_DEPTH)), MAX_STACK_DEPTH);
    // One more term than MAX_STACK_DEPTH exceeds the bound.
    EXPECT_EQ(message(right_nested(MAX_STACK_DEPTH + 1)), "expression too deeply nested");
    // ^ is right-associative, so each "x^" leaves a pending operand; 130 of them exceed the bound.
    EXPECT_EQ(message(repeat("x^", 130) + "x"), "expression too deeply nested");

    // A left-associative chain folds as it goes, so 10000 terms never need more than two stack
    // slots.
    std::string flat = "1" + repeat("+1", 9999);
    EXPECT_EQ(value(flat), 10000);
    // 200 parentheses around one variable add no pending operands, so they pass while 130
    // exponents fail.
    EXPECT_EQ(value(repeat("(", 200) + "x" + repeat(")", 200)), 3);
    // Each one-argument call holds no pending operand, so 100 nested calls also stay within the
    // bound.
    std::string calls = repeat("abs(", 100) + "-x" + repeat(")", 100);
    EXPECT_EQ(value(calls), 3);
}

TEST(Parse, AbsurdNestingFailsInsteadOfOverflowingTheStack) {
    const size_t n = 1'000'000;
    const char* too_deep = "expression too deeply nested";
    // A million levels must be rejected with the depth message instead of recursing until the
    // native stack runs out.
    EXPECT_EQ(message(repeat("(", n) + "x" + repeat(")", n)), too_deep);
    // Unclosed parentheses must hit the same limit before the parser reaches the end of input.
    EXPECT_EQ(message(repeat("(", n)), too_deep);
    EXPECT_EQ(message(repeat("sin(", n) + "x" + repeat(")", n)), too_deep);
    EXPECT_EQ(message(repeat("-(", n) + "x" + repeat(")", n)), too_deep);
    EXPECT_EQ(message(repeat("2^", n) + "2"), too_deep);
}

TEST(Parse, SignChainsOfAnyLengthParse) {
    const size_t n = 1'000'000;
    // An even count of unary minuses leaves x unchanged and an odd count negates it, so sign
    // chains are not limited by depth.
    EXPECT_EQ(value(repeat("-", n) + "x"), 3);
    EXPECT_EQ(value(repeat("-", n + 1) + "x"), -3);
    EXPECT_EQ(value(repeat("+-", n) + "x"), 3);
    // After ^, an odd run of minuses gives 2^-1 = 0.5.
    EXPECT_EQ(value("2^" + repeat("-", n + 1) + "1"), 0.5);
    // Signs with no operand after them reach the end of input.
    EXPECT_EQ(message(repeat("-", n)), "unexpected end of expression");
}

TEST(Parse, MegabyteTextsParseInLinearTime) {
    const size_t n = 500'000; // each piece is two bytes: about 1 MB of text
    // Each sum is checked exactly: n copies of x at 3 give 3n, and n ones give n.
    EXPECT_EQ(value("x" + repeat("+x", n - 1)), 3.0 * n);
    EXPECT_EQ(value("1" + repeat("+1", n - 1)), n);
    // 250000 implicit products of 3 overflow to infinity, matching pow(3, 250000).
    EXPECT_EQ(value(repeat("(x)", n / 2)), std::pow(3.0, n / 2.0)); // inf: implicit products
    // The stray ')' is found only after about 1 MB of valid input.
    EXPECT_EQ(message("x" + repeat("+x", n) + ")"), "unexpected token ')'");
    // The entire megabyte identifier appears in the message.
    EXPECT_EQ(message(repeat("xy", n)), "unknown identifier '" + repeat("xy", n) + "'");
    EXPECT_EQ(value(repeat("7", 1'000'000)), std::numeric_limits<double>::infinity());
    // This is 10^-1000001, which underflows to zero.
    EXPECT_EQ(value("0." + repeat("0", 1'000'000) + "1"), 0.0);
    // The same digits with exponent 1000010 give 10^9. The parser must combine the digit count and
    // the exponent before rounding instead of rounding the digits to zero first.
    EXPECT_EQ(value("0." + repeat("0", 1'000'000) + "1e1000010"), 1e9);
}

// Random expressions, some of them damaged by a random edit: whatever is accepted must be a
// well-formed program that stays within the evaluation stack, and evaluating it must be safe.
std::string random_expression(std::mt19937& rng, int depth) {
    // Outcomes 0–2 give a leaf, 3–5 a binary operator, 6 parentheses, 7 negation, 8 a one-argument
    // call, and 9 a three-argument min or clamp. Depth 0 forces a leaf, so the recursion ends.
    std::uniform_int_distribution<int> choice(0, 9);
    const char* leaves[] = {"x", "2", ".5", "e", "θ", "r", "1e3", "pi"};
    // The space operator produces implicit products.
    const char* ops[] = {"+", "-", "*", "/", "%", "^", " ", "·"};
    const char* calls[] = {"sin(", "√(", "gamma(", "j0("};
    int c = depth <= 0 ? 0 : choice(rng);
    // One leaf in four gets a superscript ², to exercise the multibyte lexing path.
    if (c <= 2) return leaves[rng() % std::size(leaves)] + std::string(rng() % 4 == 0 ? "²" : "");
    if (c <= 5)
        return random_expression(rng, depth - 1) + ops[rng() % std::size(ops)] +
               random_expression(rng, depth - 1);
    if (c == 6) return "(" + random_expression(rng, depth - 1) + ")";
    if (c == 7) return "-" + random_expression(rng, depth - 1);
    if (c == 8) return calls[rng() % std::size(calls)] + random_expression(rng, depth - 1) + ")";
    return (rng() % 2 ? "min(" : "clamp(") + random_expression(rng, depth - 1) + "," +
           random_expression(rng, depth - 1) + "," + random_expression(rng, depth - 1) + ")";
}

TEST(Parse, AcceptedProgramsAreWellFormed) {
    const char* edits[] = {"(", ")", ",", "^", "-", "x", "2"};
    std::mt19937 rng(12345);
    int accepted = 0, rejected = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string text = random_expression(rng, static_cast<int>(rng() % 12));
        // One text in three gets a single random edit.
        if (rng() % 3 == 0) {
            // The position ranges over the whole text, including the end, where only an insertion
            // is possible.
            size_t at = rng() % (text.size() + 1);
            if (rng() % 2 && at < text.size())
                text.erase(at, 1); // may split a UTF-8 sequence
            else
                text.insert(at, edits[rng() % std::size(edits)]);
        }
        // Parsed unoptimised, so the parser's program and optimize()'s output are checked
        // separately.
        Result<Expr> r = parse(text, ParseOptions{.optimize = false});
        if (!is_ok(r)) {
            ++rejected;
            continue;
        }
        ++accepted;
        // Both the parser's program and its optimised form keep within the stack bound.
        const Expr programs[] = {value_of(r), optimize(value_of(r))};
        for (const Expr& program : programs) {
            // Simulates the stack: each prefix must leave at least one value, and the program must
            // end with exactly one.
            int depth = 0, deepest = 0;
            for (const Op& op : program.ops) {
                depth += stack_effect(op.tag);
                ASSERT_GE(depth, 1) << text;
                deepest = std::max(deepest, depth);
            }
            ASSERT_EQ(depth, 1) << text;
            // Neither form may exceed MAX_STACK_DEPTH, the bound the parser enforces while
            // building.
            ASSERT_LE(deepest, MAX_STACK_DEPTH) << text;
            // The result is ignored; the call runs every accepted program at default variables.
            eval(program, EvalVars{});
        }
    }
    // Both paths must be exercised for the check to mean anything.
    EXPECT_GT(accepted, 1000);
    // Rejections show that the edits really produce malformed texts.
    EXPECT_GT(rejected, 500);
}

} // namespace

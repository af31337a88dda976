// The optimiser and the fast scalar evaluator, checked against the reference evaluator running the
// parser's own program: bit for bit, except the documented power reductions (within 1 ulp).
#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "expr/expr.h"
#include "expr_samples.h"

namespace {

using namespace expr;
using namespace expr_samples;

// The parser's own program, unoptimised; every comparison below uses it, run by eval_reference, as
// the expected value.
const ParseOptions RAW{.optimize = false};
// Optimised but with powers left as pow, so its results must equal the reference bit for bit with
// no ulp allowance. The default options, called fast below, may also reduce powers.
const ParseOptions EXACT{.optimize = true, .reduce_powers = false};

// On a parse error this records a non-fatal failure and returns a default Expr instead of
// aborting. The failing text is reported and the remaining checks in the test still run.
Expr parsed(std::string_view text, ParseOptions options = {}) {
    Result<Expr> r = parse(text, options);
    if (!is_ok(r)) {
        ADD_FAILURE() << text << ": " << error_of(r);
        return Expr{};
    }
    return value_of(r);
}

// Whether the program or one of its loops' bodies has a power without pow. A loop folded into a constant
// may have had one too: programs with loops count as reducing when their bodies could.
bool reduces_a_power(const Expr& e) {
    // Only the top-level instructions are scanned here; loop bodies are covered by the
    // conservative rule on the last line.
    for (const Op& op : e.ops)
        if (op.tag == OpTag::LoadSq || op.tag == OpTag::LoadCube || op.tag == OpTag::LoadPow4 ||
            op.tag == OpTag::Square || op.tag == OpTag::Cube || op.tag == OpTag::Pow4)
            return true;
    // A true result only skips the bit-for-bit check for the fast program. Erring toward true
    // loses some coverage but cannot cause a false failure.
    return !e.bodies.empty();
}

// Distance in units in the last place (0 for equal values, including two NaNs).
int64_t ulps(double a, double b) {
    // a == b makes +0 and -0 zero apart; same_bits makes two NaNs with identical bits zero apart.
    if (same_bits(a, b) || a == b) return 0;
    // One NaN against a number, or two NaNs with different bits, gets the largest distance, so any
    // ulp bound fails.
    if (std::isnan(a) || std::isnan(b)) return INT64_MAX;
    // Turns the bit pattern into an integer that orders like the doubles. Negative bit patterns
    // are reflected through INT64_MIN, so -0.0, whose bits are INT64_MIN, maps to 0 just like
    // +0.0.
    auto key = [](double d) {
        int64_t i;
        std::memcpy(&i, &d, sizeof d);
        return i < 0 ? INT64_MIN - i : i;
    };
    // The key difference counts representable doubles between the two values; for example, 1.0 and
    // nextafter(1.0, 2.0) are 1 apart.
    return std::llabs(key(a) - key(b));
}

TEST(Optimize, ModelExpressionsMatchTheReferenceBitForBit) {
    // A fixed seed makes every sampled point reproducible when a failure is reported.
    std::mt19937 rng(7);
    int compared = 0;
    for (const char* text : MODEL_TEXTS) {
        // Each model text gives a vector of Exprs, one per component. The vectors are indexed
        // alike across the three option sets.
        const std::vector<Expr> raw = model_exprs(text, RAW);
        const std::vector<Expr> exact = model_exprs(text, EXACT);
        const std::vector<Expr> fast = model_exprs(text, {});
        ASSERT_FALSE(raw.empty()) << text;
        ASSERT_EQ(raw.size(), fast.size());
        for (size_t k = 0; k < raw.size(); ++k) {
            // The optimiser may shorten a program but never lengthen it.
            EXPECT_LE(fast[k].ops.size(), raw[k].ops.size()) << text;
            // Callers that decide which variables to supply from vars_used must see the same set
            // after optimising.
            EXPECT_EQ(fast[k].vars_used, raw[k].vars_used) << text;
            for (int i = 0; i < 200; ++i) {
                const EvalVars v = sample_vars(rng);
                const double expected = eval_reference(raw[k], v);
                // The exact build is always compared. The fast build is compared only when it has
                // no power reduction, which has its own 1-ulp test.
                ASSERT_TRUE(same_bits(eval(exact[k], v), expected)) << text << " component " << k;
                if (!reduces_a_power(fast[k])) {
                    ASSERT_TRUE(same_bits(eval(fast[k], v), expected)) << text << " component " << k;
                }
                ++compared;
            }
        }
    }
    // 200 samples per component, so this requires more than 50 components across all models.
    EXPECT_GT(compared, 10000);
}

TEST(Optimize, RandomExpressionsMatchTheReferenceBitForBit) {
    std::mt19937 rng(2024);
    // One bit per instruction tag; OpTag::Count is the number of tags.
    std::bitset<static_cast<size_t>(OpTag::Count)> seen;
    for (int round = 0; round < 4000; ++round) {
        // The nesting depth is drawn from 0 to 6.
        const std::string text = random_text(rng, static_cast<int>(rng() % 7));
        Result<Expr> raw = parse(text, RAW);
        // Only the unoptimised parse is checked for errors; if the other two builds fail, parsed
        // reports it.
        if (!is_ok(raw)) continue;
        const Expr exact = parsed(text, EXACT);
        const Expr fast = parsed(text);
        // Tags from both the parser's program and the fast program count. Instructions that only
        // the optimiser emits therefore also show up in coverage.
        for (const Expr* e : {&value_of(raw), &fast})
            for (const Op& op : e->ops) seen.set(static_cast<size_t>(op.tag));
        // The bit-for-bit comparisons on the next lines rely on the exact build reading the same
        // variables as the reference.
        ASSERT_EQ(exact.vars_used, value_of(raw).vars_used) << text;
        for (int i = 0; i < 12; ++i) {
            const EvalVars v = sample_vars(rng);
            const double expected = eval_reference(value_of(raw), v);
            ASSERT_TRUE(same_bits(eval(exact, v), expected))
                << text << " = " << expected << ", not " << eval(exact, v);
            // The scalar evaluator still runs a parser program as it is.
            ASSERT_TRUE(same_bits(eval(value_of(raw), v), expected)) << text;
            // The same skip as in the model test: a reduced power may be 1 ulp off, so bit
            // equality is not required.
            if (!reduces_a_power(fast)) {
                ASSERT_TRUE(same_bits(eval(fast, v), expected)) << text;
            }
        }
    }
    // Every instruction came up, so the comparison covered each one.
    EXPECT_TRUE(seen.all()) << seen;
}

TEST(Optimize, ReducedPowersStayWithinOneUlpOfPow) {
    // Each text should reach a reduced power in the fast program, whether written with ^,
    // superscripts or pow. It includes "x^(2*2)", whose exponent is itself a constant expression.
    const char* reduced[] = {"x^2",       "x^3",       "x^4",     "x²",        "x³",          "(x + y)^2",
                             "(x - y)^3", "(x + y)^4", "x^(2*2)", "pow(x, 2)", "pow(x*y, 3)", "pow(x, 4)"};
    // The edges of fourth_power's own arithmetic, and ordinary values of all magnitudes.
    const double edges[] = {0x1p240,
                            std::nextafter(0x1p240, INF),
                            0x1p-240,
                            std::nextafter(0x1p-240, 0.0),
                            -0x1.fffffffffffffp239,
                            1.0,
                            -1.0};
    std::mt19937 rng(99);
    // A mantissa in [1, 2) scaled by 2^k with k from -300 to 299 and a random sign. This spans
    // roughly 1e-90 to 1e90 in magnitude.
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    for (const char* text : reduced) {
        const Expr raw = parsed(text, RAW);
        const Expr fast = parsed(text);
        EXPECT_TRUE(reduces_a_power(fast)) << text;
        for (int i = 0; i < 20000; ++i) {
            EvalVars v;
            // The first seven iterations take the listed edge values; all later ones take random
            // values.
            v.x = i < static_cast<int>(std::size(edges))
                      ? edges[i]
                      : std::ldexp(mantissa(rng), static_cast<int>(rng() % 600) - 300) * (rng() % 2 ? 1 : -1);
            // y is held at 0.25, so texts that use y still vary only with x.
            v.y = 0.25;
            // The tolerance is one ulp against the reference's pow-based result.
            ASSERT_LE(ulps(eval(fast, v), eval_reference(raw, v)), 1) << text << " at x = " << v.x;
        }
        // Overflow, underflow, signed zeros and NaN behave as pow does.
        for (double x : {0.0, -0.0, INF, -INF, NaN, 1e200, -1e200, 1e-200, -1e-120, 4.9e-324}) {
            EvalVars v;
            // At these special values the reduced form must match pow bit for bit, with no ulp
            // allowance.
            v.x = x;
            EXPECT_TRUE(same_bits(eval(fast, v), eval_reference(raw, v))) << text << " at " << x;
        }
    }
    // Not reduced: x^0.5 as sqrt would differ at -0 and -inf; other exponents stay with pow.
    for (const char* text : {"x^0.5", "x^-1", "x^5", "pow(x, 0.5)"}) {
        // These exponents must stay as pow calls, so results here match the reference exactly.
        const Expr raw = parsed(text, RAW);
        const Expr fast = parsed(text);
        EXPECT_FALSE(reduces_a_power(fast)) << text;
        for (double x : {-0.0, -INF, 1.1, -3.7, 1e-310, 1e80, 0.1})
            EXPECT_TRUE(same_bits(eval(fast, EvalVars{x}), eval_reference(raw, EvalVars{x})))
                << text << " at " << x;
    }
}

TEST(Optimize, FoldsOnlyWhatIsConstantAsWritten) {
    // 3*x*7 is (3*x)*7, never 21*x: at this x the two differ in the last bit.
    const double x0 = 0.1;
    // Checks that x0 really separates the two evaluation orders; without it the cases below could
    // pass even if the optimiser reassociated.
    ASSERT_NE((3 * x0) * 7, 21 * x0);
    struct Case {
        const char* text;
        double (*expected)(double);
    };
    // Each expected function keeps the grouping as written. Any reassociation, or dropping of an
    // identity such as x*1 or x+0, would change the bits at some sampled point.
    const Case cases[] = {
        {"3*x*7", [](double x) { return (3 * x) * 7; }},
        {"x*3*7", [](double x) { return (x * 3) * 7; }},
        {"x/3*3", [](double x) { return (x / 3) * 3; }},
        {"x + 1 - 1", [](double x) { return (x + 1) - 1; }},
        {"x + 0", [](double x) { return x + 0.0; }}, // -0 + 0 is +0: the addition must stay
        {"-0 + x", [](double x) { return -0.0 + x; }},
        {"x * 1", [](double x) { return x * 1.0; }},
        {"0 * x", [](double x) { return 0.0 * x; }}, // NaN at infinite x
        {"sin(pi/4) * x", [](double x) { return std::sin(3.141592653589793 / 4) * x; }},
        {"x - 2^3^2", [](double x) { return x - 512.0; }},
        {"1/0 + x", [](double x) { return INF + x; }},
        {"10 - x", [](double x) { return 10 - x; }},
        {"10 / x", [](double x) { return 10 / x; }},
        {"-x^2", [](double x) { return -(x * x); }},
        {"2^x", [](double x) { return std::pow(2.0, x); }},
        {"gamma(0.5) + x", [](double x) { return call_one(OneArgFn::Gamma, 0.5) + x; }},
    };
    for (const Case& c : cases) {
        const Expr e = parsed(c.text);
        // The sample points include signed zeros, infinities, NaN and the smallest subnormal,
        // where rewrites like x+0 → x or 0*x → 0 would give different bits.
        for (double at : {x0, -0.0, 0.0, 1.7, -1e300, INF, -INF, NaN, 4.9e-324})
            EXPECT_TRUE(same_bits(eval(e, EvalVars{at}), c.expected(at))) << c.text << " at " << at;
    }
}

TEST(Optimize, ConstantProgramsFoldToOneInstruction) {
    for (const char* text :
         {"2+3", "sin(1)^2 + cos(1)^2", "min(3, 1, 2) * pi", "-(-(0))", "0/0", "fact(5)"}) {
        const Expr e = parsed(text);
        // The whole program folds to a single Const instruction.
        ASSERT_EQ(e.ops.size(), 1u) << text;
        EXPECT_EQ(e.ops[0].tag, OpTag::Const) << text;
        // The folded constant has the bits the reference produces from the raw program; for
        // example, "0/0" must fold to that NaN's exact bits.
        EXPECT_TRUE(same_bits(e.ops[0].value, eval_reference(parsed(text, RAW), EvalVars{}))) << text;
    }
    // Folding keeps the sign of zero: -(0) folds to -0.0, not +0.0.
    EXPECT_TRUE(std::signbit(parsed("-(0)").ops[0].value));
}

TEST(Optimize, ComputesRepeatedWorkOnce) {
    // Calls into libm left in the program, each sincos counting once.
    auto calls = [](const Expr& e) {
        // A fused sin/cos pair is one SinCos or CosSin instruction, so it adds one to the count.
        // PowC counts as a remaining pow call.
        int count = 0;
        for (const Op& op : e.ops)
            count += op.tag == OpTag::CallOne || op.tag == OpTag::SinCos || op.tag == OpTag::CosSin ||
                     op.tag == OpTag::PowC;
        return count;
    };
    // Expected call counts after sharing. In "exp(u)*2 + exp(u) - exp(u)^0.5", exp(u) is computed
    // once and the 0.5 power stays a pow, giving 2. In "sin(x) + sin(y)" the arguments differ, so
    // nothing is shared.
    const std::pair<const char*, int> cases[] = {
        {"sin(x)*cos(x)", 1},
        {"cos(2*x) + sin(2*x)^2", 1},
        {"exp(u)*2 + exp(u) - exp(u)^0.5", 2},
        {"sin(x) + sin(x) + cos(x) + cos(x)", 1},
        {"sin(1.35*x)*cos(1.35*y) + sin(1.35*y)*cos(1.35*z) + sin(1.35*z)*cos(1.35*x)", 3},
        {"0.38*exp(0.18*u)*sin(v) + 0.28*exp(0.18*u) - 1.8", 2},
        {"sin(x) + sin(y)", 2},
    };
    std::mt19937 rng(4);
    for (auto [text, expected] : cases) {
        const Expr fast = parsed(text);
        EXPECT_EQ(calls(fast), expected) << text;
        const Expr raw = parsed(text, RAW);
        for (int i = 0; i < 300; ++i) {
            const EvalVars v = sample_vars(rng);
            // Sharing a computed value must not change any result bit.
            ASSERT_TRUE(same_bits(eval(fast, v), eval_reference(raw, v))) << text;
        }
    }
    // Beyond the temporaries available, later repeats are simply computed again.
    std::string many;
    // Builds 2*MAX_TEMPS terms, each a sin/cos pair on a distinct argument x+k. The leading "+" is
    // a unary plus.
    for (int k = 0; k < 2 * MAX_TEMPS; ++k)
        many += "+ sin(x + " + std::to_string(k) + ") * cos(x + " + std::to_string(k) + ")";
    const Expr fast = parsed(many);
    // Equals MAX_TEMPS shared pairs at one call each plus MAX_TEMPS unshared pairs at two calls
    // each.
    EXPECT_EQ(calls(fast), 3 * MAX_TEMPS);
    for (int i = 0; i < 300; ++i) {
        const EvalVars v = sample_vars(rng);
        ASSERT_TRUE(same_bits(eval(fast, v), eval_reference(parsed(many, RAW), v)));
    }
}

// Which variables an optimised program reads, from its instructions and those of its loops' bodies.
uint16_t vars_read(const Expr& e, const Expr& root) {
    uint16_t read = 0;
    for (const Op& op : e.ops) {
        // A loop instruction holds its body's index in value. Bodies live only on the root
        // program, so the recursion passes root down and nested loops index root.bodies.
        if (is_loop(op.tag)) read |= vars_read(root.bodies[static_cast<size_t>(op.value)], root);
        if (!reads_slot(op.tag)) continue;
        // Maps the slot an instruction reads back to variable numbers. Every variable whose slot
        // matches gets its bit set.
        for (int var = 0; var < VAR_COUNT; ++var)
            if (slot_of(var) == op.arg) read |= static_cast<uint16_t>(1u << var);
    }
    return read;
}
// Entry point for a top-level program, which is its own root.
uint16_t vars_read(const Expr& e) { return vars_read(e, e); }

TEST(Optimize, KeepsVarsUsedExactAndTheStackNoDeeper) {
    std::mt19937 rng(31337);
    for (int round = 0; round < 3000; ++round) {
        // The nesting depth is drawn from 0 to 7.
        const std::string text = random_text(rng, static_cast<int>(rng() % 8));
        Result<Expr> raw = parse(text, RAW);
        if (!is_ok(raw)) continue;
        const Expr fast = parsed(text);
        EXPECT_EQ(fast.vars_used, value_of(raw).vars_used) << text;
        // vars_used must be exactly the variables the instructions read: no bit missing and no
        // stale bit left behind after an instruction is removed.
        EXPECT_EQ(vars_read(fast), fast.vars_used) << text;

        // Simulates the evaluation stack with each tag's stack_effect. It checks that the stack
        // never empties and ends holding exactly the one result, and returns the deepest point
        // reached.
        auto deepest = [](const Expr& e) {
            int depth = 0, most = 0;
            for (const Op& op : e.ops) {
                depth += stack_effect(op.tag);
                most = std::max(most, depth);
                EXPECT_GE(depth, 1);
            }
            EXPECT_EQ(depth, 1);
            return most;
        };
        // The optimised program may never need a deeper stack than the parser's program.
        ASSERT_LE(deepest(fast), deepest(value_of(raw))) << text;
    }
}

} // namespace

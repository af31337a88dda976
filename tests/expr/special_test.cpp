// The special functions against values computed with mpmath at 40 digits (gen: mpmath 1.2, mp.dps = 40,
// each value printed to 19 significant digits), their edges, and names a user definition keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "expr/definitions.h"
#include "expr/expr.h"

namespace {

using namespace expr;

// Positive infinity. It is the direction `nextafter` steps toward in `ulps`, and the expected
// result at poles and divergent ends in the edge table.
constexpr double INF = std::numeric_limits<double>::infinity();

// Parses `text` with no definitions and evaluates it with a default-constructed `EvalVars`. On a
// parse error it records a non-fatal failure with the message and returns NaN. That recorded
// failure matters in the edge table: there, a NaN result would otherwise pass any row that expects
// NaN.
double value_of_text(const std::string& text) {
    const Result<Expr> r = parse(text);
    if (!is_ok(r)) {
        ADD_FAILURE() << text << ": " << error_of(r);
        return std::nan("");
    }
    // Only reached when `r` holds a value, so `value_of` is never called on an error result.
    return eval(value_of(r), EvalVars{});
}

// Distance in units in the last place of the double nearest the reference.
double ulps(double got, double want) {
    // Equal values return 0 before any arithmetic. Without this, `want` = ±INF would give ulp =
    // INF - INF = NaN. An exactly matching infinite result would then fail the check.
    if (got == want) return 0.0;
    // The gap from |want| up to the next double. For want = 1.0 the gap is 2^-52 ≈ 2.22e-16, so
    // got = 1.0 + 4.44e-16 counts as 2 ulps. Just below a power of two the doubles are twice as
    // dense, so got one step below 1.0 counts as only 0.5 ulp.
    const double ulp = std::nextafter(std::fabs(want), INF) - std::fabs(want);
    // A NaN `got` gives NaN here. `EXPECT_LE(NaN, 2.0)` is false, so an undefined result fails the
    // accuracy test.
    return std::fabs(got - want) / ulp;
}

// One row: an expression text and the value it must produce. In the edge table a NaN `expected`
// means any NaN result passes.
struct Case {
    const char* text;
    double expected;
};

// Every row must land within 2 ulps of its reference. The tolerance is relative to the reference's
// magnitude. For erfc(20) ≈ 5.4e-176 the allowed error is therefore about 2e-191, not a fixed
// absolute bound.
TEST(SpecialFunctions, AgreeWithHighPrecisionValues) {
    // mpmath: erfc, erfinv, airyai, airybi, ei, si, ci, shi, chi, li, lambertw, zeta, digamma,
    // log(|gamma|), ellipk, ellipe, fresnels, fresnelc, besselj, bessely, besseli, besselk, polygamma,
    // gammainc(a, 0, x) and gammainc(a, x, inf).
    const Case cases[] = {
        {"erfc(-3)", 1.999977909503001415},
        {"erfc(-0.5)", 1.520499877813046538},
        {"erfc(0.1)", 0.8875370839817151016},
        {"erfc(1)", 0.1572992070502851307},
        {"erfc(4.5)", 1.966160441542887476e-10},
        {"erfc(20)", 5.395865611607900929e-176},
        {"erfinv(-0.999)", -2.326753765513524494},
        {"erfinv(-0.3)", -0.272462714726754345},
        {"erfinv(1e-08)", 8.862269254527580554e-9},
        {"erfinv(0.5)", 0.4769362762044698734},
        {"erfinv(0.9999)", 2.751063905712079692},
        {"airyai(-20)", -0.1764061270779846896},
        {"airyai(-2.5)", -0.1123250676929660892},
        {"airyai(0)", 0.3550280538878172393},
        {"airyai(1.5)", 0.07174949700810540967},
        {"airyai(10)", 1.104753255289868593e-10},
        {"airybi(-20)", -0.2001393093226513493},
        {"airybi(-2.5)", -0.432422471840705293},
        {"airybi(0)", 0.6149266274460007352},
        {"airybi(1.5)", 1.878941503747895001},
        {"airybi(10)", 455641153.548225141},
        {"ei(-30)", -3.021552010688812545e-15},
        {"ei(-1)", -0.2193839343955202737},
        {"ei(0.25)", -0.5425432646619137295},
        {"ei(1)", 1.895117816355936755},
        {"ei(5)", 40.18527535580317746},
        {"ei(50)", 1.058563689713169096e+20},
        {"si(-7)", -1.454596614248093591},
        {"si(0.001)", 0.0009999999444444461319},
        {"si(0.5)", 0.4931074180430666892},
        {"si(1.9)", 1.557775313748818476},
        {"si(2.1)", 1.648698636244418817},
        {"si(5)", 1.549931244944674137},
        {"si(100)", 1.562225466889056293},
        {"ci(0.001)", -6.330539864080593754},
        {"ci(0.5)", -0.1777840788066129013},
        {"ci(1.9)", 0.441940349681598861},
        {"ci(2.1)", 0.4005119878443963691},
        {"ci(5)", -0.1900297496566438786},
        {"ci(100)", -0.005148825142610492144},
        {"shi(-3)", -4.973440475859806798},
        {"shi(0.001)", 0.001000000055555557243},
        {"shi(0.5)", 0.5069967498196671958},
        {"shi(0.99)", 1.04551718426438129},
        {"shi(1.01)", 1.069021354618488085},
        {"shi(10)", 1246.114490199423344},
        {"chi(0.001)", -6.330539364080593754},
        {"chi(0.3)", -0.6041725954708363371},
        {"chi(0.99)", 0.8224173584742040495},
        {"chi(1.01)", 0.8532797308239981133},
        {"chi(3)", 4.96039209476560976},
        {"chi(10)", 1246.114486042454415},
        {"li(0.5)", -0.3786710430610879767},
        {"li(0.9)", -1.775800683423525147},
        {"li(1.1)", -1.675772830319198792},
        {"li(2)", 1.045163780117492785},
        {"li(10)", 6.165599504787297938},
        {"li(1000000.0)", 78627.54915946218192},
        {"lambertw(-0.3)", -0.4894022271802149336},
        {"lambertw(-0.01)", -0.01010152719853875349},
        {"lambertw(0.5)", 0.351733711249195826},
        {"lambertw(1)", 0.567143290409783873},
        {"lambertw(100)", 3.385630140290050185},
        {"lambertw(10000000000.0)", 20.02868541330495078},
        {"zeta(-7.5)", 0.003269039572600220022},
        {"zeta(-2.5)", 0.008516928777850330542},
        {"zeta(0.5)", -1.460354508809586813},
        {"zeta(1.5)", 2.612375348685488343},
        {"zeta(2)", 1.644934066848226436},
        {"zeta(10)", 1.000994575127818085},
        {"digamma(-2.5)", 1.103156640645243187},
        {"digamma(0.1)", -10.42375494041107623},
        {"digamma(1)", -0.5772156649015328606},
        {"digamma(3.7)", 1.167153539361511441},
        {"digamma(100)", 4.6001618527380874},
        {"lngamma(-2.5)", -0.05624371649767405067},
        {"lngamma(0.1)", 2.252712651734205902},
        {"lngamma(1.5)", -0.1207822376352452223},
        {"lngamma(10)", 12.80182748008146961},
        {"lngamma(1000)", 5905.220423209181212},
        {"ellipk(-5)", 0.9555039270640439337},
        {"ellipk(-0.5)", 1.415737208425956199},
        {"ellipk(0)", 1.570796326794896619},
        {"ellipk(0.3)", 1.713889448178791056},
        {"ellipk(0.9)", 2.578092113348173293},
        {"ellipk(0.999999)", 8.294051463601062202},
        {"ellipe(-5)", 2.830198246345877313},
        {"ellipe(-0.5)", 1.751771275694817862},
        {"ellipe(0)", 1.570796326794896619},
        {"ellipe(0.3)", 1.445363064412665267},
        {"ellipe(0.9)", 1.104774732704073308},
        {"ellipe(0.999999)", 1.000003897026172166},
        {"fresnels(-2)", -0.3434156783636982422},
        {"fresnels(0.1)", 0.0005235895476122106867},
        {"fresnels(1)", 0.4382591473903547661},
        {"fresnels(1.4)", 0.7135250773634121074},
        {"fresnels(1.6)", 0.6388876835093808346},
        {"fresnels(3)", 0.4963129989673750361},
        {"fresnels(20)", 0.4840845359259538927},
        {"fresnelc(-2)", -0.4882534060753407545},
        {"fresnelc(0.1)", 0.0999975326270850736},
        {"fresnelc(1)", 0.7798934003768228295},
        {"fresnelc(1.4)", 0.5430957835462564772},
        {"fresnelc(1.6)", 0.365461683440487653},
        {"fresnelc(3)", 0.6057207892976856296},
        {"fresnelc(20)", 0.4999873349723443882},
        {"besselj(0, 2.5)", -0.04838377646819799633},
        {"besselj(1, -3)", -0.3390589585259364589},
        {"besselj(2.5, 4)", 0.4408849745573411655},
        {"besselj(-1.5, 2)", -0.3956232813587035171},
        {"besselj(-3, 7)", 0.167555587995334236},
        {"besselj(10, 1)", 2.630615123687453207e-10},
        {"bessely(0, 2.5)", 0.4980703596152318878},
        {"bessely(1, 3)", 0.3246744247917999784},
        {"bessely(2.5, 4)", 0.01456794766852180077},
        {"bessely(-1.5, 2)", -0.491293778687162345},
        {"bessely(-3, 7)", -0.2680806030423150835},
        {"besseli(0, 2.5)", 3.289839144050123036},
        {"besseli(1, -3)", -3.953370217402609396},
        {"besseli(2.5, 4)", 4.757626874823472973},
        {"besseli(-1.5, 2)", 0.9849410530002364397},
        {"besseli(-3, 7)", 85.17548684284386284},
        {"besselk(0, 2.5)", 0.06234755320036618603},
        {"besselk(1, 3)", 0.04015643112819418438},
        {"besselk(2.5, 4)", 0.02223789761717810353},
        {"besselk(-1.5, 2)", 0.1799066579520921711},
        {"besselk(3, 0.1)", 7990.012430465434847},
        {"polygamma(1, 0.5)", 4.934802200544679309},
        {"polygamma(2, 3)", -0.1541138063191885708},
        {"polygamma(3, -1.5)", 194.5942762191876224},
        {"polygamma(0, 2)", 0.4227843350984671394},
        {"lowergamma(2, 1)", 0.2642411176571153568},
        {"lowergamma(0.5, 3)", 1.747097341582052584},
        {"lowergamma(10, 5)", 11549.76543527560208},
        {"lowergamma(3.5, 0.1)", 0.00008360305061175460496},
        {"uppergamma(2, 1)", 0.7357588823428846432},
        {"uppergamma(0.5, 3)", 0.02535650932346344319},
        {"uppergamma(10, 5)", 351330.2345647243979},
        {"uppergamma(0, 2)", 0.04890051070806111957},
        {"uppergamma(-1.5, 0.5)", 0.749890975459209499},
        {"uppergamma(-3, 4)", 0.00003786559951028257673},
    };
    // Keeps looping after a miss, so one run reports every failing text rather than only the
    // first.
    for (const Case& c : cases) {
        const double got = value_of_text(c.text);
        // The message prints `got` and `expected` at the stream's default precision. Two values
        // that differ by a few ulps may look identical in it.
        EXPECT_LE(ulps(got, c.expected), 2.0) << c.text << " = " << got << ", expected " << c.expected;
    }
}

// Poles, limits at infinity, branch points and out-of-domain arguments, compared exactly rather
// than by ulps. A finite limit such as fresnels(1/0) = 0.5 must therefore come out as exactly 0.5.
TEST(SpecialFunctions, EdgesOfTheirDomains) {
    // NaN is unequal to everything, itself included. It serves only as a marker that routes a row
    // to the `isnan` check in the loop.
    const double nan = std::nan("");
    const Case cases[] = {
        {"erfinv(1)", INF},         {"erfinv(-1)", -INF},       {"erfinv(1.5)", nan},
        {"ci(-1)", nan},            {"ci(0)", -INF},            {"chi(-1)", nan},
        {"si(1/0)", M_PI / 2},      {"si(-0)", -0.0},           {"shi(0)", 0.0},
        {"li(0)", 0.0},             {"li(1)", -INF},            {"li(-1)", nan},
        {"ei(0)", -INF},            {"lambertw(-1)", nan},      {"lambertw(-exp(-1))", -1.0},
        {"zeta(1)", nan},           {"zeta(-2)", 0.0},          {"digamma(0)", nan},
        {"digamma(-3)", nan},       {"lngamma(-2)", INF},       {"ellipk(1)", INF},
        {"ellipk(1.5)", nan},       {"ellipe(1)", 1.0},         {"besselk(0, 0)", INF},
        {"bessely(1, -1)", nan},    {"besseli(0.5, -1)", nan},  {"besselj(0.5, -1)", nan},
        {"besselj(2, 1/0)", 0.0},   {"besselj(1e6, 1)", nan},   {"besseli(2, 800)", INF},
        {"besseli(3, -800)", -INF}, {"besselk(1, 800)", 0.0},   {"polygamma(-1, 2)", nan},
        {"polygamma(1.5, 2)", nan}, {"lowergamma(0, 1)", nan},  {"lowergamma(2, -1)", nan},
        {"fresnels(1/0)", 0.5},     {"fresnelc(-1/0)", -0.5},   {"airyai(200)", 0.0},
        {"airybi(200)", INF},       {"airyai(-1e11)", nan},     {"uppergamma(-2, 0)", nan},
    };
    // Expectations split in two. NaN rows accept any NaN payload through `isnan`. All other rows,
    // infinities included, need `==` equality.
    for (const Case& c : cases) {
        const double got = value_of_text(c.text);
        // Checking `isnan(c.expected)` first is required. `EXPECT_EQ(NaN, NaN)` would always fail.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.text << " = " << got;
        else
            EXPECT_EQ(got, c.expected) << c.text;
    }
    // Far out the Fresnel integrals follow their asymptotic series (1/2 - cos(πt²/2)/(πt) at t = 1e6,
    // where t²/2 is an even integer): mpmath gives 0.4999996816901138...
    EXPECT_NEAR(value_of_text("fresnels(1e6)"), 0.49999968169011381620932846223247, 1e-16);
}

// Three rows define the names `si`, `zeta` and `int`. Parsing through `options` must resolve them
// to those definitions rather than to built-ins. A name without a definition, checked with `ci`
// below, still reaches the built-in.
TEST(SpecialFunctions, ADefinitionKeepsItsName) {
    // Documents written before these names existed may define them; their texts keep that meaning.
    const Definitions defs = Definitions::compile({"si = 2", "zeta(x) = x/2", "int(x) = floor(x)"});
    // Checks each compiled row first, so a definition that fails to compile reports its own error.
    // Otherwise it would show up later only as a wrong value.
    for (size_t row = 0; row < defs.size(); ++row) EXPECT_TRUE(defs.row(row).ok()) << defs.row(row).error;
    ParseOptions options;
    // `options` stores a pointer to `defs`, so `defs` must outlive every parse made with it. Both
    // are locals of this test, which satisfies that.
    options.definitions = &defs;
    // Parses with the definitions and sets x. It also passes `defs.values()` as `params`,
    // supplying the definitions' values to the evaluator. After recording a failed parse it
    // returns NaN, so the following `EXPECT_EQ` fails as well.
    const auto at = [&](const char* text, double x) {
        const Result<Expr> r = parse(text, options);
        EXPECT_TRUE(is_ok(r)) << text;
        EvalVars v;
        v.x = x;
        v.params = defs.values();
        return is_ok(r) ? eval(value_of(r), v) : std::nan("");
    };
    // si = 2 and zeta(3) = 3/2 give 3.5. The built-in sine integral and zeta function would give
    // about 1.85 + 1.20 instead.
    EXPECT_EQ(at("si + zeta(x)", 3), 3.5);
    // The user's `int` is `floor`, so 2.7 maps to exactly 2.0.
    EXPECT_EQ(at("int(x)", 2.7), 2.0);
    // Exact equality with the definition-free parse shows that compiling definitions leaves
    // undefined built-ins untouched.
    EXPECT_EQ(at("ci(x)", 1), value_of_text("ci(1)")); // not defined: the built-in
}

} // namespace

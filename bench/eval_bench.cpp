// Evaluation benchmarks: every expression of the 34 built-in models, timed per point five ways over
// the same 1024 points:
//   eval/native/<key>         the formula as plain C++ (native_formulas.h): the floor
//   eval/scalar/<key>         expr::eval, one call per point
//   eval/batched/<key>        expr::eval_batch over all points
//   eval/muparser/<key>       muparser's Eval() per point
//   eval/muparser_bulk/<key>  muparser's bulk Eval(results, n), single-threaded
// <key> is "<preset id>/<k>" (native_formulas.h), or "user-functions/<k>" for the expressions that call
// user functions and read user parameters. Every point varies x, y, z, w, u, v and theta at once; t, a,
// b, c and the parameters are fixed. The summary reports medians over the expressions of the per-point
// ratios.
//
// [SECTION] The expressions of the models
// [SECTION] muparser set-up
// [SECTION] Benchmarks
// [SECTION] Summary
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "expr/batch.h"
#include "expr/builtins.h"
#include "expr/definitions.h"
#include "expr/expr.h"
#include "native_formulas.h"
#include "summary.h"

namespace {

using bench::NATIVE_FORMULAS;

// Every variant evaluates these same 1024 points, so per-point times from different variants
// compare directly.
constexpr size_t POINTS = 1024;
constexpr double MIN_TIME = 0.03; // seconds per benchmark: 300 of them stay well under a minute
constexpr double PI = 3.141592653589793;

// The definitions the "user-functions" expressions use, as a studio's definitions card holds them.
const expr::Definitions& user_definitions() {
    // Compiled once, on the first call, and shared by Sample for the parameter values and by the
    // user-function parsing.
    static const expr::Definitions defs = expr::Definitions::compile({
        "k = 1.3",
        "m = 0.4",
        "g(x) = x^2 - k",
        "wave(x, s) = sin(k x - 2 s) exp(-m x^2)",
        "h(p, q) = hypot(p, q) - m",
        "ring(p, q, s) = (sqrt(p^2 + q^2) - 2)^2 + s^2 - m",
    });
    return defs;
}

// The shared sample: seven varying columns (x, y, z, w, u, v, theta) and the fixed values.
struct Sample {
    // Seven columns of POINTS values in the order x, y, z, w, u, v, theta. column_ptrs points into
    // them, and the pointers stay valid because the only Sample is the static one in sample() and
    // its vectors are not resized after construction.
    std::array<std::vector<double>, 7> columns;
    const double* column_ptrs[7] = {};
    // The fixed t, a, b, c and the definitions' parameter values, copied into every point's
    // variables.
    expr::EvalVars base;

    Sample() {
        // A small linear congruential generator: the same points on every run.
        uint64_t state = 0x2545F4914F6CDD1Dull;
        auto uniform = [&](double lo, double hi) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The top 53 bits scaled by 2^-53 give a value in [0, 1), which is then mapped onto
            // [lo, hi). A top part of 2^52 gives 0.5, so the range [-3, 3) yields 0.
            return lo + (hi - lo) * static_cast<double>(state >> 11) * 0x1.0p-53;
        };
        // In column order: x, y and z in [-3, 3), w in [-2, 2), u and v in [0, 2π), theta in [-π,
        // π).
        const double ranges[7][2] = {{-3, 3}, {-3, 3}, {-3, 3}, {-2, 2}, {0, 2 * PI}, {0, 2 * PI}, {-PI, PI}};
        for (int k = 0; k < 7; ++k) {
            columns[k].resize(POINTS);
            for (double& value : columns[k]) value = uniform(ranges[k][0], ranges[k][1]);
            column_ptrs[k] = columns[k].data();
        }
        base.t = 0.7, base.a = 1.2, base.b = 0.5, base.c = -0.3;
        // Expressions that read the user parameters see the same values at every point.
        base.params = user_definitions().values();
    }

    // The scalar variables of point i: a copy of base with the seven varying fields set. check
    // uses it for the reference result from expr::eval.
    expr::EvalVars at(size_t i) const {
        expr::EvalVars v = base;
        v.x = columns[0][i], v.y = columns[1][i], v.z = columns[2][i], v.w = columns[3][i];
        v.u = columns[4][i], v.v = columns[5][i], v.theta = columns[6][i];
        return v;
    }
};

// Built on the first call; every benchmark, check and MuParsers reads this one sample.
const Sample& sample() {
    static const Sample s;
    return s;
}

//-----------------------------------------------------------------------------
// [SECTION] The expressions of the models
//-----------------------------------------------------------------------------

struct MuParsers;

// One timed expression: its key, the text muparser parses, the compiled program, and the native
// loop that must agree with it.
struct Case {
    std::string key;    // "<preset id>/<k>"
    std::string text;   // the expression as text, for muparser
    expr::Expr program; // optimised, as the studio holds it
    bench::NativeFn native = nullptr;
    std::unique_ptr<MuParsers> mu; // built on first use
};

std::string trim(std::string_view s) {
    // An empty string, or one of only spaces and tabs, gives an empty string.
    const size_t first = s.find_first_not_of(" \t");
    const size_t last = s.find_last_not_of(" \t");
    return first == std::string_view::npos ? std::string() : std::string(s.substr(first, last - first + 1));
}

// The expression texts of one equation, as the classifier splits it: vector components, the right
// side of an explicit form, or (lhs) - (rhs) of an implicit equation or inequality.
std::vector<std::string> expression_texts(std::string_view equation, expr::FormKind kind) {
    std::vector<std::string> texts;
    std::string_view body = equation;
    // In vector forms the text between the first '[' and the last ']' is split at commas outside
    // parentheses, so "[cos(t), atan2(y, x)]" gives "cos(t)" and "atan2(y, x)".
    if (kind == expr::FormKind::Parametric2 || kind == expr::FormKind::Parametric3) {
        body = body.substr(body.find('[') + 1);
        body = body.substr(0, body.rfind(']'));
        int depth = 0;
        size_t start = 0;
        // Letting i reach body.size() makes the end act as a final comma, so the last component is
        // kept.
        for (size_t i = 0; i <= body.size(); ++i) {
            if (i == body.size() || (body[i] == ',' && depth == 0)) {
                texts.push_back(trim(body.substr(start, i - start)));
                start = i + 1;
            } else if (body[i] == '(') {
                ++depth;
            } else if (body[i] == ')') {
                --depth;
            }
        }
        return texts;
    }
    // Two-character relations are tried before "<", ">" and "=", so "x <= 1" is split at "<="
    // rather than leaving "= 1" as the right side. The first listed relation present anywhere in
    // the text wins.
    for (std::string_view relation : {"<=", ">=", "<", ">", "="}) {
        const size_t at = body.find(relation);
        if (at == std::string_view::npos) continue;
        const std::string lhs = trim(body.substr(0, at));
        const std::string rhs = trim(body.substr(at + relation.size()));
        // Implicit equations and inequalities become (lhs) - (rhs), so "x^2 + y^2 = 4" gives "(x^2
        // + y^2) - (4)"; explicit forms keep only the right side.
        if (kind == expr::FormKind::Implicit || kind == expr::FormKind::Inequality)
            texts.push_back("(" + lhs + ") - (" + rhs + ")");
        else
            texts.push_back(rhs);
        return texts;
    }
    // With no relation, the whole trimmed text is the expression.
    texts.push_back(trim(body));
    return texts;
}

const bench::NativeFormula* find_native(const std::string& key) {
    // Linear search of the native table by key; null when the key has no entry.
    for (const bench::NativeFormula& f : NATIVE_FORMULAS)
        if (key == f.key) return &f;
    return nullptr;
}

// Adds the expressions of one equation (or one plain expression when `plain`).
void add_equation(std::vector<Case>& cases, const char* id, int& k, const char* text, bool plain) {
    // A plain text skips the classifier: it is parsed as one expression and stored as the first
    // expression of a default form.
    expr::Result<expr::EquationForm> form =
        plain ? expr::Result<expr::EquationForm>(expr::EquationForm{}) : expr::classify(text);
    if (plain) {
        expr::Result<expr::Expr> parsed = expr::parse(text);
        if (!expr::is_ok(parsed)) {
            std::fprintf(stderr, "bench: %s: %s\n", text, expr::error_of(parsed).c_str());
            return;
        }
        std::get<0>(form).exprs[0] = expr::value_of(parsed);
    } else if (!expr::is_ok(form)) {
        std::fprintf(stderr, "bench: %s: %s\n", text, expr::error_of(form).c_str());
        return;
    }
    const expr::EquationForm& f = expr::value_of(form);
    // Texts and compiled expressions are paired by position, so this split must match the
    // classifier's exprs in number and order.
    const std::vector<std::string> texts =
        expression_texts(text, plain ? expr::FormKind::Expression : f.kind);
    for (size_t i = 0; i < texts.size(); ++i) {
        Case c;
        // k is shared by all equations of one preset. It advances even when the native formula is
        // missing, so keys number the preset's expressions consecutively; a text that fails to
        // parse adds none and does not advance it.
        c.key = std::string(id) + "/" + std::to_string(k++);
        c.text = texts[i];
        c.program = f.exprs[i];
        const bench::NativeFormula* native = find_native(c.key);
        // An expression without a native formula is reported and left out, because check and
        // bm_native call c.native without testing it.
        if (native == nullptr) {
            std::fprintf(stderr, "bench: no native formula for %s\n", c.key.c_str());
            continue;
        }
        c.native = native->loop;
        cases.push_back(std::move(c));
    }
}

// Expressions calling user functions, expanded at parse time; muparser gets them written out by hand.
// The written-out texts are also timed as our own ("user-functions-written/<k>", with the parameters'
// values as literals), which shows what calling a function costs over writing its body in place.
void add_user_function_cases(std::vector<Case>& cases) {
    struct Defined {
        const char* text;
        const char* expanded;
    };
    const Defined defined[] = {
        {"g(x) * g(y)", "(x^2 - 1.3)*(y^2 - 1.3)"},
        {"wave(x, t) + wave(y, t)", "sin(1.3*x - 2*t)*exp(-0.4*x^2) + sin(1.3*y - 2*t)*exp(-0.4*y^2)"},
        {"h(x, y) * g(z)", "(hypot(x, y) - 0.4)*(z^2 - 1.3)"},
        {"ring(x, y, z)", "(sqrt(x^2 + y^2) - 2)^2 + z^2 - 0.4"},
        {"g(g(x) + y)", "((x^2 - 1.3) + y)^2 - 1.3"},
    };
    expr::ParseOptions options;
    // Only the calling texts are parsed with the definitions. The written-out texts are parsed
    // without them, so the parameters appear as literals.
    options.definitions = &user_definitions();
    for (size_t k = 0; k < std::size(defined); ++k) {
        const std::string key = "user-functions/" + std::to_string(k);
        const bench::NativeFormula* native = find_native(key);
        if (native == nullptr) {
            std::fprintf(stderr, "bench: no native formula for %s\n", key.c_str());
            continue;
        }
        // Each k gives two cases, the calling text and its written-out form, and both are compared
        // against the same native formula.
        for (const bool written : {false, true}) {
            const char* text = written ? defined[k].expanded : defined[k].text;
            expr::Result<expr::Expr> parsed = written ? expr::parse(text) : expr::parse(text, options);
            if (!expr::is_ok(parsed)) {
                std::fprintf(stderr, "bench: %s: %s\n", text, expr::error_of(parsed).c_str());
                continue;
            }
            Case c;
            c.key = written ? "user-functions-written/" + std::to_string(k) : key;
            // Both cases give muparser the expanded text, which uses none of the user functions.
            c.text = defined[k].expanded;
            c.program = expr::value_of(parsed);
            c.native = native->loop;
            cases.push_back(std::move(c));
        }
    }
}

std::vector<Case> collect_cases() {
    std::vector<Case> cases;
    for (const app::Preset2D& p : app::presets_2d()) {
        // k restarts at 0 for each preset, giving keys "<id>/0", "<id>/1", … across all of its
        // equations.
        int k = 0;
        for (const char* eq : p.equations) add_equation(cases, p.id, k, eq, false);
    }
    for (const app::Preset3D& p : app::presets_3d()) {
        int k = 0;
        for (const char* eq : p.equations) add_equation(cases, p.id, k, eq, false);
    }
    for (const app::Preset4D& p : app::presets_4d()) {
        int k = 0;
        switch (p.kind) {
        // Manifold and complex models list coordinate expressions, each added as a plain
        // expression. A slice is one classified equation, and polytopes add no expressions.
        case app::Kind4D::Manifold:
            for (const char* coord : p.manifold) add_equation(cases, p.id, k, coord, true);
            break;
        case app::Kind4D::Complex:
            for (const char* coord : p.complex) add_equation(cases, p.id, k, coord, true);
            break;
        case app::Kind4D::Slice:
            add_equation(cases, p.id, k, p.slice_equation, false);
            break;
        case app::Kind4D::Polytope:
            break;
        }
    }
    add_user_function_cases(cases);
    return cases;
}

std::vector<Case>& cases() {
    // Built once. register_benchmarks keeps pointers to its elements, which stay valid because the
    // vector is not changed after this.
    static std::vector<Case> all = collect_cases();
    return all;
}

//-----------------------------------------------------------------------------
// [SECTION] muparser set-up
//-----------------------------------------------------------------------------

template <expr::OneArgFn F> double mu_one(double x) { return expr::builtin::one(F, x); }
// Each instantiation fixes one studio built-in at compile time and turns it into a plain function
// pointer of the kind DefineFun takes, so muparser computes these functions with the studio's own
// code.
template <expr::TwoArgFn F> double mu_two(double a, double b) { return expr::builtin::two(F, a, b); }
template <expr::ThreeArgFn F> double mu_three(double p, double q, double s) {
    return expr::builtin::three(F, p, q, s);
}

// The studio's names that muparser lacks or means differently, from the studio's own built-ins.
void define_studio_names(mu::Parser& p) {
    using F1 = expr::OneArgFn;
    using F2 = expr::TwoArgFn;
    using F3 = expr::ThreeArgFn;
    const std::pair<const char*, mu::fun_type1> one[] = {
        {"sec", &mu_one<F1::Sec>},     {"csc", &mu_one<F1::Csc>},         {"cot", &mu_one<F1::Cot>},
        {"atanh", &mu_one<F1::Atanh>}, {"cbrt", &mu_one<F1::Cbrt>},       {"log", &mu_one<F1::Log>},
        {"floor", &mu_one<F1::Floor>}, {"ceil", &mu_one<F1::Ceil>},       {"round", &mu_one<F1::Round>},
        {"fract", &mu_one<F1::Fract>}, {"sign", &mu_one<F1::Sign>},       {"sinc", &mu_one<F1::Sinc>},
        {"step", &mu_one<F1::Step>},   {"sq", &mu_one<F1::Sq>},           {"tri", &mu_one<F1::Tri>},
        {"saw", &mu_one<F1::Saw>},     {"sigmoid", &mu_one<F1::Sigmoid>}, {"erf", &mu_one<F1::Erf>},
        {"gamma", &mu_one<F1::Gamma>}, {"fact", &mu_one<F1::Fact>},       {"j0", &mu_one<F1::J0>},
    };
    const std::pair<const char*, mu::fun_type2> two[] = {
        {"atan2", &mu_two<F2::Atan2>},
        {"pow", &mu_two<F2::Pow>},
        {"mod", &mu_two<F2::Mod>},
        {"hypot", &mu_two<F2::Hypot>},
    };
    const std::pair<const char*, mu::fun_type3> three[] = {
        {"clamp", &mu_three<F3::Clamp>}, {"lerp", &mu_three<F3::Lerp>}, {"ifpos", &mu_three<F3::Ifpos>}};
    for (auto [name, fn] : one) p.DefineFun(name, fn);
    for (auto [name, fn] : two) p.DefineFun(name, fn);
    for (auto [name, fn] : three) p.DefineFun(name, fn);
    p.DefineConst("pi", PI);
    p.DefineConst("tau", 6.283185307179586);
    p.DefineConst("phi", 1.618033988749895);
}

// The variable names in Sample column order, then the fixed ones, then the derived ones.
constexpr const char* MU_NAMES[] = {"x", "y", "z", "w", "u", "v", "theta", "t", "a", "b", "c", "r", "rho"};
// Positions of r and rho in MU_NAMES, the slots that set_point and derive_columns fill.
constexpr int MU_R = 11, MU_RHO = 12;

// One parser bound to scalars (per-point mode) and one bound to arrays (bulk mode).
struct MuParsers {
    // point reads one value per variable from scalars; bulk reads element i of each bound array
    // for point i.
    mu::Parser point;
    mu::Parser bulk;
    // Per-point values in MU_NAMES order. point holds their addresses, so a MuParsers must stay
    // where it was built, which the unique_ptr in Case ensures.
    double scalars[13] = {};
    std::array<std::vector<double>, 13> arrays; // fixed and derived columns; varying ones are Sample's
    // Taken from the compiled program, so r and rho are computed only for expressions that read
    // them.
    bool uses_r = false, uses_rho = false;
    // The muparser message when set-up or parsing failed; empty when both parsers are ready.
    std::string error;

    explicit MuParsers(const Case& c) {
        const Sample& s = sample();
        uses_r = c.program.uses(expr::VAR_R);
        uses_rho = c.program.uses(expr::VAR_RHO);
        const double fixed[4] = {s.base.t, s.base.a, s.base.b, s.base.c};
        // Slots 7–10 hold the fixed t, a, b and c at every point, and slots 11 and 12 stay zero
        // until derive_columns fills them. Slots 0–6 stay empty because bulk binds Sample's
        // columns instead.
        for (int k = 7; k < 13; ++k) arrays[k].assign(POINTS, k < 11 ? fixed[k - 7] : 0.0);
        for (int k = 7; k < 11; ++k) scalars[k] = fixed[k - 7];
        try {
            // Any muparser exception during definition or parsing is caught below and kept in
            // `error`, where check reports it.
            for (mu::Parser* p : {&point, &bulk}) define_studio_names(*p);
            for (int k = 0; k < 13; ++k) {
                point.DefineVar(MU_NAMES[k], &scalars[k]);
                // muparser only reads its variables; bulk mode reads element i of each array.
                bulk.DefineVar(MU_NAMES[k], k < 7 ? const_cast<double*>(s.column_ptrs[k]) : arrays[k].data());
            }
            point.SetExpr(c.text);
            bulk.SetExpr(c.text);
        } catch (const mu::Parser::exception_type& e) {
            error = e.GetMsg();
        }
    }

    // Copies point i into the scalars. r = hypot(x, y) and rho = sqrt(z² + y² + x²) are computed
    // only when used, so x = 3, y = 4, z = 12 gives r = 5 and rho = 13.
    void set_point(size_t i) {
        const Sample& s = sample();
        for (int k = 0; k < 7; ++k) scalars[k] = s.columns[k][i];
        if (uses_r) scalars[MU_R] = std::hypot(scalars[0], scalars[1]);
        if (uses_rho)
            scalars[MU_RHO] =
                std::sqrt(scalars[2] * scalars[2] + (scalars[1] * scalars[1] + scalars[0] * scalars[0]));
    }

    // The bulk counterpart of set_point: fills the r and rho columns for all points from Sample's
    // x, y and z.
    void derive_columns() {
        const Sample& s = sample();
        const double* x = s.column_ptrs[0];
        const double* y = s.column_ptrs[1];
        const double* z = s.column_ptrs[2];
        if (uses_r)
            for (size_t i = 0; i < POINTS; ++i) arrays[MU_R][i] = std::hypot(x[i], y[i]);
        if (uses_rho)
            for (size_t i = 0; i < POINTS; ++i)
                arrays[MU_RHO][i] = std::sqrt(z[i] * z[i] + (y[i] * y[i] + x[i] * x[i]));
    }
};

MuParsers& mu_of(Case& c) {
    // Built on first use and kept in the Case for check and for both muparser benchmarks.
    if (!c.mu) c.mu = std::make_unique<MuParsers>(c);
    return *c.mu;
}

// Whether `got` agrees with the studio's value closely enough to be the same formula.
bool agrees(double expected, double got) {
    // NaN agrees only with NaN, and an infinity only with the same infinity.
    if (std::isnan(expected) || std::isnan(got)) return std::isnan(expected) && std::isnan(got);
    if (std::isinf(expected) || std::isinf(got)) return expected == got;
    // Otherwise the tolerance is relative, 1e-9, with a floor of 1. So 1e6 and 1e6 + 5e-4 agree
    // (5e-4 ≤ 1e-3), while near zero the allowed difference is 1e-9.
    return std::fabs(expected - got) <= 1e-9 * std::max({1.0, std::fabs(expected), std::fabs(got)});
}

// Compares native, muparser and batched results with expr::eval; an error message or empty.
std::string check(Case& c) {
    const Sample& s = sample();
    std::vector<double> native(POINTS), batched(POINTS), bulk(POINTS);
    // Every variant reads the same Sample, so point i of each result vector is the same point.
    c.native(s.base, s.column_ptrs, POINTS, native.data());
    expr::BatchVars varying{s.column_ptrs[0], s.column_ptrs[1], s.column_ptrs[2], s.column_ptrs[3],
                            s.column_ptrs[4], s.column_ptrs[5], s.column_ptrs[6]};
    expr::eval_batch(c.program, s.base, varying, POINTS, batched.data());
    MuParsers& mu = mu_of(c);
    // A muparser failure is returned before any comparison, so register_benchmarks leaves the case
    // untimed.
    if (!mu.error.empty()) return "muparser: " + mu.error;
    // r and rho must be filled before the bulk evaluation reads them.
    mu.derive_columns();
    mu.bulk.Eval(bulk.data(), static_cast<int>(POINTS));
    for (size_t i = 0; i < POINTS; ++i) {
        const double expected = expr::eval(c.program, s.at(i));
        mu.set_point(i);
        const double point = mu.point.Eval();
        // The native and both muparser results need only agree within tolerance. The batched
        // result must equal expr::eval bit for bit, or both must be NaN; the first variant in this
        // order that differs is named.
        const char* culprit = !agrees(expected, native[i]) ? "native"
                              : !agrees(expected, point)   ? "muparser"
                              : !agrees(expected, bulk[i]) ? "muparser bulk"
                              : std::memcmp(&expected, &batched[i], sizeof expected) != 0 &&
                                      !(std::isnan(expected) && std::isnan(batched[i]))
                                  ? "batched"
                                  : nullptr;
        if (culprit != nullptr) return std::string(culprit) + " differs at point " + std::to_string(i);
    }
    return {};
}

//-----------------------------------------------------------------------------
// [SECTION] Benchmarks
//-----------------------------------------------------------------------------

void per_point(benchmark::State& state) {
    // kIsRate divides iterations × POINTS by the elapsed time, and kInvert turns that into seconds
    // per point. 1000 iterations in 0.03 s are 1,024,000 points, about 2.93e-8 s or 29.3 ns a
    // point.
    state.counters["per_point"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * POINTS,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bm_native(benchmark::State& state, Case* c) {
    const Sample& s = sample();
    std::vector<double> out(POINTS);
    for (auto _ : state) {
        c->native(s.base, s.column_ptrs, POINTS, out.data());
        // DoNotOptimize and ClobberMemory keep the writes to out from being optimised away.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_point(state);
}

void bm_scalar(benchmark::State& state, Case* c) {
    const Sample& s = sample();
    std::vector<double> out(POINTS);
    // Only the seven varying fields change per point; the fixed ones are copied from base once,
    // outside the timing loop.
    expr::EvalVars v = s.base;
    for (auto _ : state) {
        for (size_t i = 0; i < POINTS; ++i) {
            v.x = s.column_ptrs[0][i], v.y = s.column_ptrs[1][i], v.z = s.column_ptrs[2][i];
            v.w = s.column_ptrs[3][i], v.u = s.column_ptrs[4][i], v.v = s.column_ptrs[5][i];
            v.theta = s.column_ptrs[6][i];
            out[i] = expr::eval(c->program, v);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_point(state);
}

void bm_batched(benchmark::State& state, Case* c) {
    const Sample& s = sample();
    std::vector<double> out(POINTS);
    const expr::BatchVars varying{s.column_ptrs[0], s.column_ptrs[1], s.column_ptrs[2], s.column_ptrs[3],
                                  s.column_ptrs[4], s.column_ptrs[5], s.column_ptrs[6]};
    for (auto _ : state) {
        expr::eval_batch(c->program, s.base, varying, POINTS, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_point(state);
}

void bm_muparser(benchmark::State& state, Case* c) {
    MuParsers& mu = mu_of(*c);
    if (!mu.error.empty()) return state.SkipWithError(mu.error.c_str());
    std::vector<double> out(POINTS);
    for (auto _ : state) {
        for (size_t i = 0; i < POINTS; ++i) {
            mu.set_point(i);
            out[i] = mu.point.Eval();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_point(state);
}

void bm_muparser_bulk(benchmark::State& state, Case* c) {
    MuParsers& mu = mu_of(*c);
    if (!mu.error.empty()) return state.SkipWithError(mu.error.c_str());
    std::vector<double> out(POINTS);
    for (auto _ : state) {
        mu.derive_columns(); // r and rho are inputs to muparser but derived inside eval_batch
        mu.bulk.Eval(out.data(), static_cast<int>(POINTS));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_point(state);
}

constexpr const char* VARIANTS[] = {"native", "scalar", "batched", "muparser", "muparser_bulk"};

bool register_benchmarks() {
    using Fn = void (*)(benchmark::State&, Case*);
    // In the same order as VARIANTS, so fns[k] times variant VARIANTS[k].
    const Fn fns[] = {bm_native, bm_scalar, bm_batched, bm_muparser, bm_muparser_bulk};
    for (Case& c : cases()) {
        // Each case is checked before it is registered; one whose variants disagree is reported
        // and never timed.
        const std::string problem = check(c);
        if (!problem.empty()) {
            std::fprintf(stderr, "bench: %s (%s): %s; not timed\n", c.key.c_str(), c.text.c_str(),
                         problem.c_str());
            continue;
        }
        for (size_t k = 0; k < std::size(VARIANTS); ++k)
            benchmark::RegisterBenchmark(("eval/" + std::string(VARIANTS[k]) + "/" + c.key).c_str(), fns[k],
                                         &c)
                ->MinTime(MIN_TIME);
    }
    return true;
}

// Runs during static initialisation of this file, which builds, checks and registers every case.
const bool benchmarks_registered = register_benchmarks();

//-----------------------------------------------------------------------------
// [SECTION] Summary
//-----------------------------------------------------------------------------

void summarise_eval(const bench::Runs& runs, bench::Figures& out) {
    // Per key, seconds per point of each variant.
    std::map<std::string, std::map<std::string, double>> by_key;
    for (const bench::RunResult& run : runs) {
        if (run.name.rfind("eval/", 0) != 0) continue;
        // The variant ends at the first slash after "eval/". So
        // "eval/batched/user-functions/2/min_time:0.030" gives the variant "batched" and, once the
        // suffix is cut, the key "user-functions/2".
        const size_t slash = run.name.find('/', 5);
        const auto counter = run.counters.find("per_point");
        if (slash == std::string::npos || counter == run.counters.end()) continue;
        std::string key = run.name.substr(slash + 1);
        key = key.substr(0, key.find("/min_time:"));
        by_key[key][run.name.substr(5, slash - 5)] = counter->second;
    }
    std::vector<double> batched_native, scalar_native, scalar_mu, batched_bulk, scalar_ns, batched_ns;
    // The expressions calling user functions, also on their own and against their written-out texts.
    std::vector<double> user_batched_native, user_over_written;
    for (const auto& [key, t] : by_key) {
        // Only keys timed in all five variants are used, so every ratio below has both of its
        // terms.
        if (t.size() != std::size(VARIANTS)) continue;
        if (key.rfind("user-functions-written/", 0) == 0) {
            // "user-functions-written/3" looks up "user-functions/3"; the ratio is the calling
            // text's batched time over that of its written-out form.
            const auto user = by_key.find("user-functions/" + key.substr(key.find('/') + 1));
            if (user != by_key.end() && user->second.count("batched") != 0)
                user_over_written.push_back(user->second.at("batched") / t.at("batched"));
            continue; // the same formulas again: kept out of the medians over the models
        }
        // Each ratio compares seconds per point: the variant's time over the native loop's.
        batched_native.push_back(t.at("batched") / t.at("native"));
        if (key.rfind("user-functions/", 0) == 0) user_batched_native.push_back(batched_native.back());
        scalar_native.push_back(t.at("scalar") / t.at("native"));
        scalar_mu.push_back(t.at("scalar") / t.at("muparser"));
        batched_bulk.push_back(t.at("batched") / t.at("muparser_bulk"));
        // Seconds per point times 1e9 gives nanoseconds.
        scalar_ns.push_back(t.at("scalar") * 1e9);
        batched_ns.push_back(t.at("batched") * 1e9);
    }
    // With no complete key there is nothing to report, so no figures are added.
    if (batched_native.empty()) return;
    const std::string of = "median over " + std::to_string(batched_native.size()) + " expressions";
    out.push_back({"eval_batched_over_native", bench::median(batched_native), "x", of + ", target <= 1.3"});
    out.push_back({"eval_scalar_over_native", bench::median(scalar_native), "x", of});
    out.push_back({"eval_scalar_over_muparser", bench::median(scalar_mu), "x", of + ", target <= 0.714"});
    out.push_back(
        {"eval_batched_over_muparser_bulk", bench::median(batched_bulk), "x", of + ", target <= 0.5"});
    out.push_back({"eval_scalar_ns_per_point", bench::median(scalar_ns), "ns", of});
    out.push_back({"eval_batched_ns_per_point", bench::median(batched_ns), "ns", of});
    if (!user_batched_native.empty())
        out.push_back({"eval_batched_over_native_user_functions", bench::median(user_batched_native), "x",
                       "median over " + std::to_string(user_batched_native.size()) +
                           " expressions calling user functions, target <= 1.3"});
    if (!user_over_written.empty())
        out.push_back({"eval_batched_user_functions_over_written_out", bench::median(user_over_written), "x",
                       "median over " + std::to_string(user_over_written.size()) +
                           " expressions, each against its body written in place"});
}

const bool summary_registered = bench::register_summariser(10, summarise_eval);

} // namespace

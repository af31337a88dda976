// Fuzzes the expression parser and evaluator.
//
// Input: the expression text, then (after the last NUL byte, if any) the raw bits of the twelve
// variables x y z w u v theta t a b c ans and one byte for the size of the batch evaluated; missing
// bytes read as zero. Texts without a NUL are evaluated at a fixed, unremarkable point instead.
//
// Checked besides the sanitizers: every accepted program, as parsed and as optimised, is well formed
// for the evaluators (stack depth within bounds and ending at one value, operands in range, vars_used
// exact, temporaries written before they are read); the optimised program gives the reference
// evaluator's bits, as does every lane of the batched evaluator, every point of lines along x, y and
// z and every picked point; brackets around an accepted text
// change nothing; evaluation is deterministic and reads no variable outside vars_used; every message
// is valid UTF-8 and one of the parser's fixed forms.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "expr/batch.h"
#include "expr/expr.h"
#include "fuzz_support.h"

namespace {

using expr::EvalVars;
using expr::Expr;
using expr::OpTag;

struct MessageForm {
    std::string_view prefix;
    std::string_view suffix;
};

constexpr MessageForm MESSAGE_FORMS[] = {
    {"empty expression", ""},
    {"unexpected character '", "'"},
    {"invalid number '", "'"},
    {"unexpected end of expression", ""},
    {"unexpected token '", "'"},
    {"unexpected '", "'"},
    {"expected ')' after '", "' arguments"},
    {"expected ')'", ""},
    {"unknown identifier '", "'"},
    {"expected '(' after function '", "'"},
    {"function '", " arguments"},
    {"'", "' expects at least 2 arguments"},
    {"expression too deeply nested", ""},
    // Restrictions, piecewise values, conditions, sums, products, integrals, derivatives.
    {"expected '}'", ""},
    {"empty '{}'", ""},
    {"expected an operator before '{'", ""},
    {"expected a comparison", ""},
    {"expected ':' after a condition", ""},
    {"only the last value of '{...}' may go without a condition", ""},
    {"function '", "' expects 4 arguments"},
    {"function 'diff' expects 2 or 3 arguments", ""},
    {"expected a variable name as the second argument of '", "'"},
    {"'", "' cannot be the variable of 'sum'"},
    {"'", "' cannot be the variable of 'prod'"},
    {"'", "' cannot be the variable of 'int'"},
    {"too many terms in '", "' (at most 1000000)"},
    {"sums, products and integrals nested too deeply", ""},
    {"expression too long", ""},
    {"cannot differentiate with respect to '", "'"},
    {"the order of 'diff' must be a whole number from 0 to 20", ""},
    {"'", "' is not a function of one variable"},
    {"at most 20 primes", ""},
    {"derivative too long", ""},
    {"derivative too deeply nested", ""},
};

bool is_known_message(std::string_view m) {
    for (const MessageForm& form : MESSAGE_FORMS) {
        const bool exact = form.suffix.empty();
        if (exact ? m == form.prefix
                  : m.size() >= form.prefix.size() + form.suffix.size() && m.starts_with(form.prefix) &&
                        m.ends_with(form.suffix))
            return true;
    }
    return false;
}

bool is_parser_tag(OpTag tag) { return tag < OpTag::Load || expr::is_loop(tag); }

// Replays a program's stack effects: what the evaluators rely on without checking. The parser emits
// only the twelve basic instructions and the loops; the optimiser may use every tag. `root` holds the
// bodies; a body at `level` reads locals up to its own, and names only bodies before `limit`.
// Returns the variables the program reads, its bodies' included.
uint16_t check_program(const Expr& e, const Expr& root, bool parser_only, int level = -1,
                       size_t limit = SIZE_MAX) {
    fuzz::check(!e.ops.empty(), "accepted program is empty");
    int depth = 0;
    uint16_t read = 0;
    uint32_t written = 0; // temporary slots written so far
    for (const expr::Op& op : e.ops) {
        fuzz::check(parser_only ? is_parser_tag(op.tag) : op.tag < OpTag::Count, "instruction tag out of range");
        const int effect = expr::stack_effect(op.tag);
        const int pops = op.tag == OpTag::CallThree ? 3 : effect < 0 ? 2 : effect == 0 ? 1 : 0;
        if (op.tag == OpTag::Const) fuzz::check(op.arg == 0, "Const with an operand byte");
        fuzz::check(depth >= pops, "instruction takes more values than the stack holds");
        switch (op.tag) {
        case OpTag::Var:
            if (op.arg >= expr::VAR_LOCAL) {
                fuzz::check(op.arg - expr::VAR_LOCAL <= level, "local read outside its loop");
                break;
            }
            fuzz::check(op.arg < expr::VAR_COUNT, "variable index out of range");
            read |= static_cast<uint16_t>(1u << op.arg);
            break;
        case OpTag::Sum:
        case OpTag::Prod:
        case OpTag::Integral: {
            fuzz::check(op.arg == level + 1, "loop level is not its nesting");
            const size_t body = static_cast<size_t>(op.value);
            fuzz::check(op.value == static_cast<double>(body) && body < root.bodies.size() && body < limit,
                        "loop names no earlier body");
            const Expr& b = root.bodies[body];
            read |= check_program(b, root, parser_only, level + 1, body);
            break;
        }
        case OpTag::CallOne:
            fuzz::check(op.arg < static_cast<uint8_t>(expr::OneArgFn::Count), "CallOne id out of range");
            break;
        case OpTag::CallTwo:
            fuzz::check(op.arg < static_cast<uint8_t>(expr::TwoArgFn::Count), "CallTwo id out of range");
            break;
        case OpTag::CallThree:
            fuzz::check(op.arg < static_cast<uint8_t>(expr::ThreeArgFn::Count), "CallThree id out of range");
            break;
        case OpTag::Keep:
        case OpTag::SinCos:
        case OpTag::CosSin:
            // Temporaries only: a shared value must never overwrite a variable.
            fuzz::check(op.arg >= expr::SLOT_TEMP && op.arg < expr::SLOT_PARAM,
                        "temporary slot out of range");
            written |= 1u << op.arg;
            break;
        default:
            // Every instruction that reads a variable or temporary slot (the list lives in expr.h).
            if (expr::reads_slot(op.tag)) {
                if (op.arg >= expr::SLOT_LOCAL) {
                    fuzz::check(op.arg - expr::SLOT_LOCAL <= level, "local read outside its loop");
                    break;
                }
                // Parameter slots come only with definitions, which this target does not give.
                fuzz::check(op.arg < expr::SLOT_PARAM, "variable slot out of range");
                if (op.arg >= expr::SLOT_TEMP)
                    fuzz::check((written >> op.arg) & 1u, "temporary read before it is written");
                for (int var = 0; var < expr::VAR_COUNT; ++var)
                    if (expr::slot_of(var) == op.arg) read |= static_cast<uint16_t>(1u << var);
            }
            break;
        }
        depth += effect;
        fuzz::check(depth <= expr::MAX_STACK_DEPTH, "stack depth above MAX_STACK_DEPTH");
    }
    fuzz::check(depth == 1, "program does not leave exactly one value");
    // Only sub-trees without variables fold, so every read survives optimisation; the optimised
    // program is merely held to reading nothing beyond vars_used.
    if (parser_only)
        fuzz::check(read == e.vars_used, "vars_used differs from the variables the program reads");
    else
        fuzz::check((read & ~e.vars_used) == 0, "program reads a variable outside vars_used");
    return read;
}

// Whether the program forms a square, cube or fourth power without pow, which may differ by an ulp.
// A loop folded into a constant may have: programs with loops count too.
bool has_reduced_power(const Expr& e) {
    for (const expr::Op& op : e.ops)
        if (op.tag == OpTag::Square || op.tag == OpTag::Cube || op.tag == OpTag::Pow4 ||
            op.tag == OpTag::LoadSq || op.tag == OpTag::LoadCube || op.tag == OpTag::LoadPow4)
            return true;
    return !e.bodies.empty();
}


EvalVars vars_from(fuzz::ByteReader& in) {
    EvalVars v;
    for (double* field : {&v.x, &v.y, &v.z, &v.w, &v.u, &v.v, &v.theta, &v.t, &v.a, &v.b, &v.c, &v.ans})
        *field = in.raw_double();
    return v;
}

EvalVars filled(double value) {
    EvalVars v;
    for (double* field : {&v.x, &v.y, &v.z, &v.w, &v.u, &v.v, &v.theta, &v.t, &v.a, &v.b, &v.c, &v.ans})
        *field = value;
    return v;
}

// `v` with every variable the program cannot observe replaced; x and y feed r, and x, y, z feed rho.
EvalVars perturb_unread(const Expr& e, EvalVars v) {
    const double other = 0.5772156649015329;
    const bool radial = e.uses(expr::VAR_R) || e.uses(expr::VAR_RHO);
    if (!e.uses(expr::VAR_X) && !radial) v.x = other;
    if (!e.uses(expr::VAR_Y) && !radial) v.y = other;
    if (!e.uses(expr::VAR_Z) && !e.uses(expr::VAR_RHO)) v.z = other;
    if (!e.uses(expr::VAR_W)) v.w = other;
    if (!e.uses(expr::VAR_U)) v.u = other;
    if (!e.uses(expr::VAR_V)) v.v = other;
    if (!e.uses(expr::VAR_THETA)) v.theta = other;
    if (!e.uses(expr::VAR_T)) v.t = other;
    if (!e.uses(expr::VAR_A)) v.a = other;
    if (!e.uses(expr::VAR_B)) v.b = other;
    if (!e.uses(expr::VAR_C)) v.c = other;
    if (!e.uses(expr::VAR_ANS)) v.ans = other;
    return v;
}

// Runs the batched evaluator over `n` points whose seven varying coordinates are drawn from `pool`,
// once with theta given and once with theta = atan2(y, x), and holds every lane to the scalar result.
// More than one block of points reaches the partial-block path.
void check_batch(const Expr& e, const EvalVars& base, const double* pool, size_t pool_size, size_t n,
                 std::string_view text) {
    constexpr size_t MAX_POINTS = 300;
    static double columns[7][MAX_POINTS];
    static double out[MAX_POINTS];
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < 7; ++k) columns[k][i] = pool[(i * 7 + k * 3 + i / pool_size) % pool_size];
    expr::BatchVars varying;
    varying.x = columns[0], varying.y = columns[1], varying.z = columns[2], varying.w = columns[3];
    varying.u = columns[4], varying.v = columns[5], varying.theta = columns[6];
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) varying.theta = nullptr, varying.theta_from_xy = true;
        expr::eval_batch(e, base, varying, n, out);
        for (size_t i = 0; i < n; ++i) {
            EvalVars point = base;
            point.x = columns[0][i], point.y = columns[1][i], point.z = columns[2][i],
            point.w = columns[3][i];
            point.u = columns[4][i], point.v = columns[5][i];
            point.theta = pass == 0 ? columns[6][i] : std::atan2(point.y, point.x);
            fuzz::check(fuzz::same_result(out[i], expr::eval(e, point)), "batched lane differs from eval",
                        text);
        }
    }
}

// Runs eval_lines along x, y and z over `n` values and three lines drawn from `pool`, and holds
// every point to the scalar result.
void check_lines(const Expr& e, const EvalVars& base, const double* pool, size_t pool_size, size_t n,
                 std::string_view text) {
    constexpr size_t MAX_POINTS = 300, LINES = 3;
    static double values[MAX_POINTS], first[LINES], second[LINES], out[MAX_POINTS * LINES];
    for (size_t i = 0; i < n; ++i) values[i] = pool[(i * 5 + i / pool_size) % pool_size];
    for (size_t j = 0; j < LINES; ++j) {
        first[j] = pool[(j * 7 + 2) % pool_size];
        second[j] = pool[(j * 11 + 5) % pool_size];
    }
    for (expr::Var axis : {expr::VAR_X, expr::VAR_Y, expr::VAR_Z}) {
        expr::eval_lines(e, base, axis, values, n, first, second, LINES, out);
        for (size_t j = 0; j < LINES; ++j) {
            for (size_t i = 0; i < n; ++i) {
                double coord[3];
                for (int c = 0, k = 0; c < 3; ++c) coord[c] = c == axis ? values[i] : k++ == 0 ? first[j] : second[j];
                EvalVars point = base;
                point.x = coord[0], point.y = coord[1], point.z = coord[2];
                point.theta = std::atan2(point.y, point.x);
                fuzz::check(fuzz::same_result(out[j * n + i], expr::eval(e, point)),
                            "point on a line differs from eval", text);
            }
        }
    }
}

// Runs eval_picked over `n` points picking from three lists drawn from `pool` (of 1, 5 and all the
// pool's entries), and holds every point to the scalar result.
void check_picked(const Expr& e, const EvalVars& base, const double* pool, size_t pool_size, size_t n,
                  std::string_view text) {
    constexpr size_t MAX_POINTS = 300;
    static uint32_t picks[3][MAX_POINTS];
    static double out[MAX_POINTS];
    // The pool holds the input's twelve values and ten fixed ones.
    const size_t count[3] = {1, 5, pool_size};
    const double* coords[3] = {pool + pool_size - 1, pool + 2, pool};
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) picks[c][i] = static_cast<uint32_t>((i * (c + 3) + i / 7) % count[c]);
    const uint32_t* pick[3] = {picks[0], picks[1], picks[2]};
    expr::eval_picked(e, base, coords, count, pick, n, out);
    for (size_t i = 0; i < n; ++i) {
        EvalVars point = base;
        point.x = coords[0][picks[0][i]], point.y = coords[1][picks[1][i]], point.z = coords[2][picks[2][i]];
        point.theta = std::atan2(point.y, point.x);
        fuzz::check(fuzz::same_result(out[i], expr::eval(e, point)), "picked point differs from eval", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const void* nul = size ? memrchr(data, 0, size) : nullptr;
    const size_t text_size = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    const std::string_view text(reinterpret_cast<const char*>(data), text_size);

    EvalVars vars;
    if (nul) {
        fuzz::ByteReader tail(data + text_size + 1, size - text_size - 1);
        vars = vars_from(tail);
    } else {
        vars.x = 0.75, vars.y = -1.25, vars.z = 2.5, vars.w = -0.5, vars.u = 1.1, vars.v = 2.2;
        vars.theta = 0.9, vars.t = 0.3, vars.a = 1.5, vars.b = -2, vars.c = 3, vars.ans = 42;
    }

    constexpr expr::ParseOptions PLAIN{.optimize = false, .reduce_powers = false};
    constexpr expr::ParseOptions EXACT{.optimize = true, .reduce_powers = false};
    const expr::Result<Expr> plain_result = expr::parse(text, PLAIN);
    const expr::Result<Expr> exact_result = expr::parse(text, EXACT);
    const expr::Result<Expr> fast_result = expr::parse(text); // what the studio uses

    if (!expr::is_ok(plain_result)) {
        const std::string& message = expr::error_of(plain_result);
        fuzz::check(fuzz::is_valid_utf8(message), "parse message is not valid UTF-8", message);
        fuzz::check(is_known_message(message), "parse message has no known form", message);
        fuzz::check(!expr::is_ok(exact_result) && !expr::is_ok(fast_result) &&
                        expr::error_of(exact_result) == message && expr::error_of(fast_result) == message,
                    "parse options changed the outcome of a rejected text", message);
        return 0;
    }
    fuzz::check(expr::is_ok(exact_result) && expr::is_ok(fast_result), "optimised parse rejected the text");
    const Expr& plain = expr::value_of(plain_result);
    const Expr& exact = expr::value_of(exact_result);
    const Expr& fast = expr::value_of(fast_result);
    check_program(plain, plain, true);
    check_program(exact, exact, false);
    check_program(fast, fast, false);
    fuzz::check(exact.vars_used == plain.vars_used && fast.vars_used == plain.vars_used,
                "optimisation changed vars_used");

    // Brackets emit no code and nest one level deeper, which only the nesting bound may refuse.
    const expr::Result<Expr> wrapped = expr::parse("(" + std::string(text) + ")");
    if (const Expr* w = expr::ok_ptr(wrapped))
        fuzz::check(expr::same_program(*w, fast), "brackets changed the program", text);
    else
        fuzz::check(expr::error_of(wrapped) == "expression too deeply nested",
                    "brackets broke an accepted text", expr::error_of(wrapped));

    // The reference evaluator defines the result; every other evaluator and the bit-exact optimisation
    // must give the same bits (NaN payloads aside). Squares and cubes by multiplication may be an ulp
    // off pow, and later operations can magnify that, so those programs are only run.
    const bool fast_is_exact = !has_reduced_power(fast);
    const auto compare = [&](const EvalVars& v) {
        const double reference = expr::eval_reference(plain, v);
        fuzz::check(fuzz::same_result(reference, expr::eval(plain, v)), "eval differs from eval_reference",
                    text);
        fuzz::check(fuzz::same_result(reference, expr::eval(exact, v)), "optimised program differs", text);
        const double quick = expr::eval(fast, v);
        if (fast_is_exact)
            fuzz::check(fuzz::same_result(reference, quick), "optimised program differs", text);
        return reference;
    };

    const double first = compare(vars);
    fuzz::check(fuzz::same_result(first, expr::eval_reference(plain, vars)),
                "evaluation is not deterministic", text);
    fuzz::check(fuzz::same_result(expr::eval(fast, vars), expr::eval(fast, vars)),
                "evaluation is not deterministic", text);
    fuzz::check(fuzz::same_result(first, expr::eval_reference(plain, perturb_unread(plain, vars))),
                "result depends on a variable outside vars_used", text);

    // Batches mix the input's values with the special ones; the batch size comes from the input too.
    const double inf = __builtin_inf();
    const double specials[] = {0.0, -0.0, __builtin_nan(""), inf, -inf, 1.7976931348623157e308, 4.9e-324};
    double pool[12 + 7 + 3];
    size_t pool_size = 0;
    for (double value : {vars.x, vars.y, vars.z, vars.w, vars.u, vars.v, vars.theta, vars.t, vars.a, vars.b,
                         vars.c, vars.ans})
        pool[pool_size++] = value;
    for (double value : specials) pool[pool_size++] = value;
    for (double value : {1.0, -2.5, 3.0}) pool[pool_size++] = value;
    const size_t points = nul && size - text_size > 97 ? 1 + data[text_size + 97] % 300 : 9;
    check_batch(fast, vars, pool, pool_size, points, text);
    check_batch(plain, vars, pool, pool_size, points, text);
    check_lines(fast, vars, pool, pool_size, points, text);
    check_lines(plain, vars, pool, pool_size, points, text);
    check_picked(fast, vars, pool, pool_size, points, text);
    check_picked(plain, vars, pool, pool_size, points, text);

    // Special values everywhere: none may stop an evaluator or split them apart.
    const double constant = compare(filled(specials[0]));
    for (double s : specials) {
        const double r = compare(filled(s));
        if (plain.vars_used == 0)
            fuzz::check(fuzz::same_result(r, constant), "constant program varies", text);
    }
    return 0;
}

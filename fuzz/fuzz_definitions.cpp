// Fuzzes the definitions table and parsing with it.
//
// Input: lines; every line but the last is a row of the table, the last is a text parsed and
// classified with it.
//
// Checked besides the sanitizers: every row is valid with a kind or refused with a message, sliders
// have distinct indices; an accepted text's program is well formed (no function placeholders left,
// depth within MAX_STACK_DEPTH, parameters inside params_used); the optimised program agrees with the
// batched evaluator and the parser program with the reference evaluator, bit for bit; and the text
// means what it means without the table unless it failed there with "unknown identifier 'N'" for a
// name N the table defines.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expr/batch.h"
#include "expr/definitions.h"
#include "expr/expr.h"
#include "expr/names.h"
#include "fuzz_support.h"

namespace {

using expr::Definition;
using expr::Definitions;
using expr::Expr;
using expr::OpTag;

bool same_program_bits(const expr::Result<Expr>& a, const expr::Result<Expr>& b) {
    if (a.index() != b.index()) return false;
    return expr::is_ok(a) ? expr::same_program(expr::value_of(a), expr::value_of(b))
                          : expr::error_of(a) == expr::error_of(b);
}

bool same_form(const expr::Result<expr::EquationForm>& a, const expr::Result<expr::EquationForm>& b) {
    if (a.index() != b.index()) return false;
    if (!expr::is_ok(a)) return expr::error_of(a) == expr::error_of(b);
    const expr::EquationForm& p = expr::value_of(a);
    const expr::EquationForm& q = expr::value_of(b);
    return p.kind == q.kind && p.relation == q.relation && expr::same_program(p.exprs[0], q.exprs[0]) &&
           expr::same_program(p.exprs[1], q.exprs[1]) && expr::same_program(p.exprs[2], q.exprs[2]);
}

// Equal bits, or both NaN (a NaN's payload is nothing a caller can see).
bool same_value(double a, double b) { return fuzz::bits_of(a) == fuzz::bits_of(b) || (a != a && b != b); }

// Whether the text names a word the table defines that the language took on later (a special function,
// sum, int, ..., or and/or/not): the definition keeps it, so the text means what the table says.
bool names_a_later_word(std::string_view text, const Definitions& defs) {
    const auto ident = [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    };
    for (size_t i = 0; i < text.size();) {
        if (!ident(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && ident(text[end])) ++end;
        std::string word(text.substr(i, end - i));
        for (char& ch : word)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        const bool later = expr::detail::lookup_name(word).yields || word == "and" || word == "or" || word == "not";
        if (later && defs.find(word) != nullptr) return true;
        i = end;
    }
    return false;
}

bool may_gain_meaning(const std::string& message, const Definitions& defs, std::string_view text) {
    if (names_a_later_word(text, defs)) return true;
    const std::string_view prefix = "unknown identifier '";
    if (!std::string_view(message).starts_with(prefix) || message.back() != '\'') return false;
    return defs.find(std::string_view(message).substr(prefix.size(), message.size() - prefix.size() - 1)) !=
           nullptr;
}

// Locals up to `level` (the loops around), bodies before `limit`.
void check_program(const Expr& e, const Expr& root, int level = -1, size_t limit = SIZE_MAX) {
    int depth = 0;
    uint64_t params = 0;
    for (const expr::Op& op : e.ops) {
        if (op.tag == OpTag::Var) {
            const bool local = op.arg >= expr::VAR_LOCAL && op.arg - expr::VAR_LOCAL <= level;
            fuzz::check(op.arg < expr::VAR_PARAM + expr::MAX_PARAMS || local,
                        "placeholder or bad variable left in program");
            if (op.arg >= expr::VAR_PARAM && !local) params |= 1ull << (op.arg - expr::VAR_PARAM);
        } else if (expr::reads_slot(op.tag) && op.arg >= expr::SLOT_PARAM && op.arg < expr::SLOT_LOCAL) {
            params |= 1ull << (op.arg - expr::SLOT_PARAM);
        } else if (expr::reads_slot(op.tag) && op.arg >= expr::SLOT_LOCAL) {
            fuzz::check(op.arg - expr::SLOT_LOCAL <= level, "slot out of range");
        } else if (expr::is_loop(op.tag)) {
            const size_t body = static_cast<size_t>(op.value);
            fuzz::check(body < root.bodies.size() && body < limit && op.arg == level + 1, "loop names a bad body");
            check_program(root.bodies[body], root, level + 1, body);
        }
        depth += expr::stack_effect(op.tag);
        fuzz::check(depth <= expr::MAX_STACK_DEPTH, "expanded program deeper than MAX_STACK_DEPTH");
    }
    fuzz::check(depth == 1, "program does not leave exactly one value");
    fuzz::check((params & ~root.params_used) == 0, "program reads a parameter outside params_used");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t nl; (nl = input.find('\n', start)) != std::string_view::npos; start = nl + 1)
        rows.emplace_back(input.substr(start, nl - start));
    const std::string text(input.substr(start));

    const Definitions first = Definitions::compile(rows);
    const Definitions defs = Definitions::compile(rows, &first);
    uint64_t slots = 0;
    for (size_t i = 0; i < defs.size(); ++i) {
        const Definition& row = defs.row(i);
        fuzz::check(row.ok() != (row.kind == Definition::Kind::Invalid), "row kind and error disagree", rows[i]);
        fuzz::check(fuzz::is_valid_utf8(row.error), "row message is not valid UTF-8", rows[i]);
        fuzz::check(row.error == first.row(i).error, "recompiling with the previous table changed a message");
        if (row.kind != Definition::Kind::Slider) continue;
        fuzz::check(row.slot >= 0 && row.slot < expr::MAX_PARAMS, "slider index out of range");
        fuzz::check(!((slots >> row.slot) & 1u), "two sliders share an index");
        fuzz::check(row.slot == first.row(i).slot, "recompiling with the previous table moved a slider");
        slots |= 1ull << row.slot;
    }

    expr::ParseOptions fast, plain;
    fast.definitions = plain.definitions = &defs;
    plain.optimize = false;
    const expr::Result<Expr> optimised = expr::parse(text, fast);
    const expr::Result<Expr> parsed = expr::parse(text, plain);
    fuzz::check(optimised.index() == parsed.index(), "optimisation changed acceptance");
    if (expr::is_ok(parsed)) {
        const Expr& p = expr::value_of(parsed);
        const Expr& o = expr::value_of(optimised);
        check_program(p, p);
        check_program(o, o);
        expr::EvalVars vars;
        vars.x = 0.75, vars.y = -1.25, vars.z = 2, vars.t = 0.5, vars.a = 1.5;
        vars.params = defs.values();
        fuzz::check(same_value(expr::eval(p, vars), expr::eval_reference(p, vars)),
                    "parser program: eval differs from eval_reference", text);
        const double xs[3] = {-2, 0.5, 3};
        double out[3];
        expr::eval_over(o, vars, expr::VAR_X, xs, 3, out);
        for (int i = 0; i < 3; ++i) {
            expr::EvalVars at = vars;
            at.x = xs[i];
            fuzz::check(same_value(out[i], expr::eval(o, at)), "batched differs from scalar", text);
        }
    } else {
        fuzz::check(fuzz::is_valid_utf8(expr::error_of(parsed)), "message is not valid UTF-8", text);
    }

    const expr::Result<Expr> before = expr::parse(text);
    if (expr::is_ok(before) ? !names_a_later_word(text, defs) : !may_gain_meaning(expr::error_of(before), defs, text))
        fuzz::check(same_program_bits(before, optimised), "definitions changed a known text's meaning", text);
    const expr::Result<expr::EquationForm> form = expr::classify(text);
    if (expr::is_ok(form) ? !names_a_later_word(text, defs) : !may_gain_meaning(expr::error_of(form), defs, text))
        fuzz::check(same_form(form, expr::classify(text, fast)), "definitions changed a known equation", text);
    return 0;
}

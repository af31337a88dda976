// Fuzzes the equation classifier: the whole input is one equation text.
//
// Checked besides the sanitizers: each form carries exactly the expressions its kind promises, an
// explicit form never reads its own left variable, a plain expression classifies to what the parser
// makes of the same text, badges exist for every result, messages are valid UTF-8, and each
// expression evaluates.
#include <cstdint>
#include <string_view>

#include "expr/expr.h"
#include "fuzz_support.h"

namespace {

using expr::EquationForm;
using expr::FormKind;

int expression_count(FormKind kind) {
    switch (kind) {
    case FormKind::Parametric2:
        return 2;
    case FormKind::Parametric3:
        return 3;
    default:
        return 1;
    }
}

void check_explicit(const EquationForm& form) {
    int dependent = -1;
    switch (form.kind) {
    case FormKind::ExplicitY:
        dependent = expr::VAR_Y;
        break;
    case FormKind::ExplicitZ:
        dependent = expr::VAR_Z;
        break;
    case FormKind::ExplicitW:
        dependent = expr::VAR_W;
        break;
    case FormKind::Polar:
        dependent = expr::VAR_R;
        break;
    default:
        return;
    }
    fuzz::check(!form.expr().uses(dependent), "explicit form reads its own left variable");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const expr::Result<EquationForm> result = expr::classify(text);

    const char* badge2 = expr::badge_2d(result);
    const char* badge3 = expr::badge_3d(result);
    fuzz::check(badge2 != nullptr && badge3 != nullptr, "missing badge");

    const EquationForm* form = expr::ok_ptr(result);
    if (form == nullptr) {
        const std::string& message = expr::error_of(result);
        fuzz::check(!message.empty(), "empty classification message");
        fuzz::check(fuzz::is_valid_utf8(message), "classification message is not valid UTF-8", message);
        fuzz::check(std::string_view(badge2) == "ERR" && std::string_view(badge3) == "ERR",
                    "error without ERR");
        return 0;
    }

    const int count = expression_count(form->kind);
    for (int i = 0; i < 3; ++i)
        fuzz::check(form->exprs[i].ops.empty() == (i >= count),
                    "expression slots do not match the form kind");
    check_explicit(*form);

    if (form->kind == FormKind::Expression) {
        const expr::Result<expr::Expr> direct = expr::parse(text);
        fuzz::check(expr::is_ok(direct) && expr::same_program(expr::value_of(direct), form->expr()),
                    "plain expression classified differently from parsing it");
    }

    expr::EvalVars vars;
    vars.x = 1.25, vars.y = -0.75, vars.z = 0.5, vars.w = 2, vars.u = 3.5, vars.v = -1;
    vars.theta = 2.1, vars.t = 0.4, vars.a = 1, vars.b = 2, vars.c = -3, vars.ans = 0.1;
    volatile double sink = 0;
    for (int i = 0; i < count; ++i) sink = sink + expr::eval(form->exprs[i], vars);
    (void)sink;
    return 0;
}

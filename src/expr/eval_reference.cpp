// The reference evaluator: the parser's twelve instructions, one switch per instruction over a stack
// on this call's frame, exactly as the language defines them. The optimised evaluators (eval.cpp,
// batch.cpp) are tested against it bit for bit.
#include <cmath>

#include "expr/builtins.h"
#include "expr/expr.h"
#include "expr/integral.h"
#include "expr/loops.h"

namespace expr {

namespace {

double run_reference(const Expr& root, const Expr& e, const EvalVars& vars, double* locals, detail::Work* work);

struct ReferenceIntegrand {
    const Expr* root;
    const Expr* body;
    const EvalVars* vars;
    double* locals;
    int local;
    detail::Work* work;
};

double reference_integrand(void* p, double t) {
    ReferenceIntegrand& c = *static_cast<ReferenceIntegrand*>(p);
    if (c.work->remaining < 1.0) return builtin::NAN_VALUE;
    c.work->remaining -= 1.0;
    c.locals[c.local] = t;
    return run_reference(*c.root, *c.body, *c.vars, c.locals, c.work);
}

// A loop: the body run with its local set, the terms taken in order, as the language defines them, within
// the work a loop and the loops inside it may do (detail::Work).
double reference_loop(const Expr& root, const Op& op, double a, double b, const EvalVars& vars, double* locals,
                      detail::Work* work) {
    const Expr& body = root.bodies[static_cast<size_t>(op.value)];
    detail::Work own;
    detail::Work& w = work != nullptr ? *work : own;
    if (op.tag == OpTag::Integral) {
        ReferenceIntegrand c{&root, &body, &vars, locals, op.arg, &w};
        return detail::integrate(reference_integrand, &c, a, b).value;
    }
    const double terms = detail::loop_terms(a, b);
    if (!(terms >= 1.0)) return std::isnan(terms) ? terms : detail::empty_loop(op.tag);
    double acc = 0.0;
    for (double k = 0.0; k < terms; k += 1.0) {
        if (w.remaining < 1.0) return builtin::NAN_VALUE;
        w.remaining -= 1.0;
        locals[op.arg] = std::round(a) + k;
        const double term = run_reference(root, body, vars, locals, &w);
        acc = k == 0.0 ? term : op.tag == OpTag::Prod ? acc * term : acc + term;
    }
    return acc;
}

double run_reference(const Expr& root, const Expr& e, const EvalVars& vars, double* locals, detail::Work* work) {
    const Op* op = e.ops.data();
    const Op* const end = op + e.ops.size();
    if (op == end) return 0.0;

    // The parser bounds the depth at MAX_STACK_DEPTH, so the stack is never zero-filled: every
    // slot is written before it is read. Slot 0 stays unused: `top` starts on it because a pointer
    // to before the array would be undefined behaviour, so values live in slots 1 to 120.
    double stack[EVAL_STACK_SLOTS];
    double* top = stack;

    const double rho =
        e.uses(VAR_RHO) ? std::sqrt(vars.z * vars.z + (vars.y * vars.y + vars.x * vars.x)) : 0.0;

    for (; op != end; ++op) {
        switch (op->tag) {
        case OpTag::Const:
            *++top = op->value;
            break;
        case OpTag::Var: {
            double value = 0.0;
            switch (op->arg) {
            case VAR_X:
                value = vars.x;
                break;
            case VAR_Y:
                value = vars.y;
                break;
            case VAR_Z:
                value = vars.z;
                break;
            case VAR_W:
                value = vars.w;
                break;
            case VAR_U:
                value = vars.u;
                break;
            case VAR_V:
                value = vars.v;
                break;
            case VAR_THETA:
                value = vars.theta;
                break;
            case VAR_R:
                value = std::hypot(vars.x, vars.y);
                break;
            case VAR_RHO:
                value = rho;
                break;
            case VAR_T:
                value = vars.t;
                break;
            case VAR_A:
                value = vars.a;
                break;
            case VAR_B:
                value = vars.b;
                break;
            case VAR_C:
                value = vars.c;
                break;
            case VAR_ANS:
                value = vars.ans;
                break;
            default:
                if (op->arg >= VAR_PARAM && op->arg < VAR_PARAM + MAX_PARAMS && vars.params != nullptr)
                    value = vars.params[op->arg - VAR_PARAM];
                else if (op->arg >= VAR_LOCAL && op->arg < VAR_LOCAL + MAX_LOCALS)
                    value = locals[op->arg - VAR_LOCAL];
                break;
            }
            *++top = value;
            break;
        }
        case OpTag::Neg:
            *top = -*top;
            break; // sign-bit flip, NaN included
        case OpTag::Add:
            top[-1] = top[-1] + top[0], --top;
            break;
        case OpTag::Sub:
            top[-1] = top[-1] - top[0], --top;
            break;
        case OpTag::Mul:
            top[-1] = top[-1] * top[0], --top;
            break;
        case OpTag::Div:
            top[-1] = top[-1] / top[0], --top;
            break;
        case OpTag::Rem:
            top[-1] = std::fmod(top[-1], top[0]), --top;
            break;
        case OpTag::Pow:
            top[-1] = std::pow(top[-1], top[0]), --top;
            break;
        case OpTag::CallOne:
            *top = builtin::one(static_cast<OneArgFn>(op->arg), *top);
            break;
        case OpTag::CallTwo:
            top[-1] = builtin::two(static_cast<TwoArgFn>(op->arg), top[-1], top[0]);
            --top;
            break;
        case OpTag::CallThree:
            top[-2] = builtin::three(static_cast<ThreeArgFn>(op->arg), top[-2], top[-1], top[0]);
            top -= 2;
            break;
        case OpTag::Sum:
        case OpTag::Prod:
        case OpTag::Integral:
            top[-1] = reference_loop(root, *op, top[-1], top[0], vars, locals, work);
            --top;
            break;
        default:
            return builtin::NAN_VALUE; // an optimised instruction: not a parser program
        }
    }
    return stack[1];
}

} // namespace

double eval_reference(const Expr& e, const EvalVars& vars) {
    double locals[MAX_LOCALS] = {};
    return run_reference(e, e, vars, locals, nullptr);
}

} // namespace expr

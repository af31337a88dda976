// The reference evaluator: the parser's twelve instructions, one switch per instruction over a stack
// on this call's frame, exactly as the language defines them. The optimised evaluators (eval.cpp,
// batch.cpp) are tested against it bit for bit.
#include <cmath>

#include "expr/builtins.h"
#include "expr/expr.h"

namespace expr {

double eval_reference(const Expr& e, const EvalVars& vars) {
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
        default:
            return builtin::NAN_VALUE; // an optimised instruction: not a parser program
        }
    }
    return stack[1];
}

} // namespace expr

// Facts about programs with loop bodies, shared by the parser, the optimiser and the derivative.
#include "expr/program.h"

#include <algorithm>
#include <cmath>

#include "expr/builtins.h"

namespace expr::detail {

namespace {

// The reads of one program's own instructions, plus those of the bodies its loops run (already counted:
// a body only names bodies before it).
void count(Expr& program, const std::vector<Expr>& bodies) {
    program.vars_used = 0;
    program.params_used = 0;
    for (const Op& op : program.ops) {
        if (is_loop(op.tag)) {
            // The loop's body index is in op.value, and that body's masks are already counted
            // because recount_reads goes through bodies in order and a body only names earlier
            // ones.
            const Expr& body = bodies[static_cast<size_t>(op.value)];
            program.vars_used |= body.vars_used;
            program.params_used |= body.params_used;
            continue;
        }
        if (op.tag != OpTag::Var) continue;
        // Args below VAR_COUNT set a variable bit and args in [VAR_PARAM, VAR_PARAM + MAX_PARAMS)
        // set a parameter bit; any other Var arg, such as a local, sets no bit.
        if (op.arg < VAR_COUNT)
            program.vars_used |= static_cast<uint16_t>(1u << op.arg);
        else if (op.arg < VAR_PARAM + MAX_PARAMS)
            program.params_used |= 1ull << (op.arg - VAR_PARAM);
    }
}

} // namespace

int operand_count(OpTag tag) {
    switch (tag) {
    case OpTag::Const:
    case OpTag::Var:
        return 0;
    case OpTag::Neg:
    case OpTag::CallOne:
        return 1;
    case OpTag::CallThree:
        return 3;
    // Binary operators, CallTwo and the loops all take two operands.
    default:
        return 2;
    }
}

double fold(const Op& op, const double* v) {
    switch (op.tag) {
    case OpTag::Neg:
        return -v[0];
    case OpTag::Add:
        return v[0] + v[1];
    case OpTag::Sub:
        return v[0] - v[1];
    case OpTag::Mul:
        return v[0] * v[1];
    case OpTag::Div:
        return v[0] / v[1];
    case OpTag::Rem:
        return std::fmod(v[0], v[1]);
    case OpTag::Pow:
        return std::pow(v[0], v[1]);
    case OpTag::CallOne:
        return builtin::one(static_cast<OneArgFn>(op.arg), v[0]);
    case OpTag::CallTwo:
        return builtin::two(static_cast<TwoArgFn>(op.arg), v[0], v[1]);
    case OpTag::CallThree:
        return builtin::three(static_cast<ThreeArgFn>(op.arg), v[0], v[1], v[2]);
    // Const and any other tag not listed return op.value.
    default:
        return op.value;
    }
}

void recount_reads(Expr& root) {
    // Bodies are counted in vector order so each one sees final masks for the bodies it names;
    // root goes last, after every body.
    for (Expr& body : root.bodies) count(body, root.bodies);
    count(root, root.bodies);
}

int max_depth(const Op* ops, size_t count) {
    int depth = 0, deepest = 0;
    for (size_t i = 0; i < count; ++i) {
        const int effect = stack_effect(ops[i].tag);
        // Pops come from the net effect: CallThree pops 3, a negative effect means a two-operand
        // op, zero means one operand, and positive means a push. For example, Add at depth 1 needs
        // 2 and gives -1.
        const int pops = ops[i].tag == OpTag::CallThree ? 3 : effect < 0 ? 2 : effect == 0 ? 1 : 0;
        if (depth < pops) return -1;
        depth += effect;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

std::string outside_braces(std::string_view text) {
    std::string out(text);
    int depth = 0;
    for (char& ch : out) {
        if (ch == '{') ++depth;
        // This is read after the '{' increment and before the '}' decrement, so both braces count
        // as inside: "a{b}c" becomes "a\x01\x01\x01c", and a '}' with no matching '{' stays.
        const bool inside = depth > 0;
        if (ch == '}' && depth > 0) --depth;
        if (inside) ch = '\x01';
    }
    return out;
}

bool is_constant(const std::vector<Op>& ops, size_t start, size_t end) {
    for (size_t i = start; i < end; ++i)
        if (ops[i].tag == OpTag::Var || is_loop(ops[i].tag)) return false;
    return true;
}

} // namespace expr::detail

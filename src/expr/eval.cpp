// The scalar evaluator: one switch per instruction, the top of the stack kept in a register and the
// values below it on this call's frame. Handles parser programs and optimised ones alike.
#include <cmath>

#include "expr/builtins.h"
#include "expr/expr.h"
#include "expr/slots.h"

namespace expr {

namespace {

// Every variable by slot. r and rho are formed once when the program reads them at all: the same
// bits as forming them at each read. The temporaries after them are written by the program; the
// parameters it reads are copied in once, so a read costs what reading t does.
class Slots {
public:
    explicit Slots(const Expr& e, const EvalVars& vars) : vars_(vars) {
        extra_[0] = e.uses(VAR_R) ? std::hypot(vars.x, vars.y) : 0.0;
        extra_[1] = e.uses(VAR_RHO) ? std::sqrt(vars.z * vars.z + (vars.y * vars.y + vars.x * vars.x)) : 0.0;
        for (uint64_t used = e.params_used; used != 0; used &= used - 1) {
            const int p = __builtin_ctzll(used);
            extra_[SLOT_PARAM - SLOT_R + p] = vars.params != nullptr ? vars.params[p] : 0.0;
        }
    }
    double operator[](uint8_t slot) const {
        // Read in place: copying EvalVars up front would read it with wide loads just after the
        // caller's narrow stores of x, y, ..., a store-forwarding stall that cost more than a short
        // program's whole run.
        return slot < SLOT_R ? vars_.*detail::SLOT_FIELDS[slot] : extra_[slot - SLOT_R];
    }
    void keep(uint8_t slot, double value) { extra_[slot - SLOT_R] = value; }

private:
    const EvalVars& vars_;
    double extra_[SLOT_COUNT - SLOT_R];
};

} // namespace

double eval(const Expr& e, const EvalVars& vars) {
    const Op* op = e.ops.data();
    const Op* const end = op + e.ops.size();
    if (op == end) return 0.0;
    Slots slot(e, vars);

    // `top` is the top value; `below` points past the values under it. The first push parks the
    // initial 0 in stack[0], so a program of depth d writes d slots: the parser keeps d <= 120.
    double stack[EVAL_STACK_SLOTS];
    double* below = stack;
    double top = 0.0;

    for (; op != end; ++op) {
        switch (op->tag) {
        case OpTag::Const:
            *below++ = top;
            top = op->value;
            break;
        case OpTag::Var:
            *below++ = top;
            // The parser's instruction computes r itself: hand-built programs lack vars_used.
            top = op->arg == VAR_R ? std::hypot(vars.x, vars.y) : slot[slot_of(op->arg)];
            break;
        case OpTag::Neg:
            top = -top; // sign-bit flip, NaN included
            break;
        case OpTag::Add:
            top = *--below + top;
            break;
        case OpTag::Sub:
            top = *--below - top;
            break;
        case OpTag::Mul:
            top = *--below * top;
            break;
        case OpTag::Div:
            top = *--below / top;
            break;
        case OpTag::Rem:
            top = std::fmod(*--below, top);
            break;
        case OpTag::Pow:
            top = std::pow(*--below, top);
            break;
        case OpTag::CallOne:
            top = builtin::one(static_cast<OneArgFn>(op->arg), top);
            break;
        case OpTag::CallTwo:
            top = builtin::two(static_cast<TwoArgFn>(op->arg), *--below, top);
            break;
        case OpTag::CallThree:
            below -= 2;
            top = builtin::three(static_cast<ThreeArgFn>(op->arg), below[0], below[1], top);
            break;

        case OpTag::Load:
            *below++ = top;
            top = slot[op->arg];
            break;
        case OpTag::LoadMulC:
            *below++ = top;
            top = op->value * slot[op->arg];
            break;
        case OpTag::LoadAddC:
            *below++ = top;
            top = slot[op->arg] + op->value;
            break;
        case OpTag::LoadSubC:
            *below++ = top;
            top = slot[op->arg] - op->value;
            break;
        case OpTag::LoadDivC:
            *below++ = top;
            top = slot[op->arg] / op->value;
            break;
        case OpTag::LoadSq:
            *below++ = top;
            top = slot[op->arg] * slot[op->arg];
            break;
        case OpTag::LoadCube: {
            *below++ = top;
            const double v = slot[op->arg];
            top = v * v * v;
            break;
        }

        case OpTag::LoadPow4:
            *below++ = top;
            top = builtin::fourth_power(slot[op->arg]);
            break;

        case OpTag::AddC:
            top = top + op->value;
            break;
        case OpTag::SubC:
            top = top - op->value;
            break;
        case OpTag::CSub:
            top = op->value - top;
            break;
        case OpTag::MulC:
            top = op->value * top;
            break;
        case OpTag::DivC:
            top = top / op->value;
            break;
        case OpTag::CDiv:
            top = op->value / top;
            break;
        case OpTag::PowC:
            top = std::pow(top, op->value);
            break;
        case OpTag::Square:
            top = top * top;
            break;
        case OpTag::Cube:
            top = top * top * top;
            break;

        case OpTag::Pow4:
            top = builtin::fourth_power(top);
            break;

        case OpTag::AddV:
            top = top + slot[op->arg];
            break;
        case OpTag::SubV:
            top = top - slot[op->arg];
            break;
        case OpTag::VSub:
            top = slot[op->arg] - top;
            break;
        case OpTag::MulV:
            top = top * slot[op->arg];
            break;
        case OpTag::DivV:
            top = top / slot[op->arg];
            break;
        case OpTag::VDiv:
            top = slot[op->arg] / top;
            break;

        case OpTag::Keep:
            slot.keep(op->arg, top);
            break;
        case OpTag::SinCos: {
            double s, c;
            builtin::sin_cos(top, s, c);
            top = s;
            slot.keep(op->arg, c);
            break;
        }
        case OpTag::CosSin: {
            double s, c;
            builtin::sin_cos(top, s, c);
            top = c;
            slot.keep(op->arg, s);
            break;
        }
        case OpTag::Count:
            break;
        }
    }
    return top;
}

} // namespace expr

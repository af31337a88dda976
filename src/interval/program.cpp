// The interval evaluator: the scalar evaluator's instruction loop over decorated interval sets.
#include "interval/program.h"

#include "expr/slots.h"

namespace interval {

using expr::OpTag;

Box box_at(const expr::EvalVars& vars) {
    Box box;
    for (int s = 0; s < expr::SLOT_R; ++s) {
        const double v = vars.*expr::detail::SLOT_FIELDS[s];
        box.var[s] = {v, v};
    }
    box.params = vars.params;
    return box;
}

Program::Program(const expr::Expr& e) : vars_used_(e.vars_used) {
    ops_.reserve(e.ops.size());
    for (const expr::Op& op : e.ops) {
        // Hand-built programs may read r without saying so; the slots say what is read.
        if (op.tag == OpTag::Var && op.arg < expr::VAR_COUNT)
            vars_used_ |= static_cast<uint16_t>(1u << op.arg);
        if (expr::reads_slot(op.tag) && op.arg == expr::SLOT_R) vars_used_ |= 1u << expr::VAR_R;
        if (expr::reads_slot(op.tag) && op.arg == expr::SLOT_RHO) vars_used_ |= 1u << expr::VAR_RHO;
        if (expr::reads_slot(op.tag) && op.arg == expr::SLOT_THETA) vars_used_ |= 1u << expr::VAR_THETA;
        ops_.push_back({op.tag, op.arg, constant(op.value)});
    }
}

namespace {

// The derived and temporary slots of one evaluation; stored variables are read from the box.
class Slots {
public:
    Slots(const Box& box, bool r, bool rho, bool theta) : box_(box) {
        const Set x = make_set(box.var[expr::SLOT_X]), y = make_set(box.var[expr::SLOT_Y]);
        if (r) r_ = hypot(x, y);
        if (rho) {
            const Set z = make_set(box.var[expr::SLOT_Z]);
            rho_ = sqrt(add(square(z), add(square(y), square(x))));
        }
        theta_from_xy_ = box.theta_from_xy;
        if (theta && theta_from_xy_) theta_ = atan2(y, x);
    }

    Set operator[](uint8_t slot) const {
        if (slot == expr::SLOT_THETA && theta_from_xy_) return theta_;
        if (slot < expr::SLOT_R) return make_set(box_.var[slot]);
        if (slot == expr::SLOT_R) return r_;
        if (slot == expr::SLOT_RHO) return rho_;
        if (slot < expr::SLOT_PARAM) return temp_[slot - expr::SLOT_TEMP];
        const int p = slot - expr::SLOT_PARAM;
        return point(box_.params != nullptr && p < expr::MAX_PARAMS ? box_.params[p] : 0.0);
    }
    void keep(uint8_t slot, const Set& value) {
        if (slot >= expr::SLOT_TEMP && slot < expr::SLOT_PARAM) temp_[slot - expr::SLOT_TEMP] = value;
    }

private:
    const Box& box_;
    bool theta_from_xy_ = false;
    Set r_{}, rho_{}, theta_{};
    Set temp_[expr::MAX_TEMPS];
};

// An instruction this evaluator does not know, with net stack effect d: the 1 - d values it consumes
// become one value about which nothing is known.
Set* unknown(Set* top, int effect) {
    top += effect;
    *top = entire(Dec::None);
    return top;
}

} // namespace

Set Program::eval(const Box& box) const {
    if (ops_.empty()) return point(0.0);
    Slots slot(box, uses(expr::VAR_R), uses(expr::VAR_RHO), uses(expr::VAR_THETA));
    // stack[0] is the value under the program's first push, as in the scalar evaluator.
    Set stack[expr::EVAL_STACK_SLOTS + 1];
    Set* top = stack;
    *top = point(0.0);
    for (const Instr& op : ops_) {
        auto c = [&op] { return make_set(op.value); };
        switch (op.tag) {
        case OpTag::Const:
            *++top = c();
            break;
        case OpTag::Var:
            *++top = slot[expr::slot_of(op.arg)];
            break;
        case OpTag::Neg:
            *top = neg(*top);
            break;
        case OpTag::Add:
            --top;
            *top = add(top[0], top[1]);
            break;
        case OpTag::Sub:
            --top;
            *top = sub(top[0], top[1]);
            break;
        case OpTag::Mul:
            --top;
            *top = mul(top[0], top[1]);
            break;
        case OpTag::Div:
            --top;
            *top = div(top[0], top[1]);
            break;
        case OpTag::Rem:
            --top;
            *top = rem(top[0], top[1]);
            break;
        case OpTag::Pow:
            --top;
            *top = pow(top[0], top[1]);
            break;
        case OpTag::CallOne:
            *top = call_one(static_cast<expr::OneArgFn>(op.arg), *top);
            break;
        case OpTag::CallTwo:
            --top;
            *top = call_two(static_cast<expr::TwoArgFn>(op.arg), top[0], top[1]);
            break;
        case OpTag::CallThree:
            top -= 2;
            *top = call_three(static_cast<expr::ThreeArgFn>(op.arg), top[0], top[1], top[2]);
            break;
        case OpTag::Load:
            *++top = slot[op.arg];
            break;
        case OpTag::LoadMulC:
            ++top;
            *top = mul(c(), slot[op.arg]);
            break;
        case OpTag::LoadAddC:
            ++top;
            *top = add(slot[op.arg], c());
            break;
        case OpTag::LoadSubC:
            ++top;
            *top = sub(slot[op.arg], c());
            break;
        case OpTag::LoadDivC:
            ++top;
            *top = div(slot[op.arg], c());
            break;
        case OpTag::LoadSq:
            ++top;
            *top = square(slot[op.arg]);
            break;
        case OpTag::LoadCube:
            ++top;
            *top = pow_int(slot[op.arg], 3);
            break;
        case OpTag::LoadPow4:
            ++top;
            *top = pow_int(slot[op.arg], 4);
            break;
        case OpTag::AddC:
            *top = add(*top, c());
            break;
        case OpTag::SubC:
            *top = sub(*top, c());
            break;
        case OpTag::CSub:
            *top = sub(c(), *top);
            break;
        case OpTag::MulC:
            *top = mul(c(), *top);
            break;
        case OpTag::DivC:
            *top = div(*top, c());
            break;
        case OpTag::CDiv:
            *top = div(c(), *top);
            break;
        case OpTag::PowC:
            *top = pow(*top, c());
            break;
        case OpTag::Square:
            *top = square(*top);
            break;
        case OpTag::Cube:
            *top = pow_int(*top, 3);
            break;
        case OpTag::Pow4:
            *top = pow_int(*top, 4);
            break;
        case OpTag::AddV:
            *top = add(*top, slot[op.arg]);
            break;
        case OpTag::SubV:
            *top = sub(*top, slot[op.arg]);
            break;
        case OpTag::VSub:
            *top = sub(slot[op.arg], *top);
            break;
        case OpTag::MulV:
            *top = mul(*top, slot[op.arg]);
            break;
        case OpTag::DivV:
            *top = div(*top, slot[op.arg]);
            break;
        case OpTag::VDiv:
            *top = div(slot[op.arg], *top);
            break;
        case OpTag::Keep:
            slot.keep(op.arg, *top);
            break;
        case OpTag::SinCos: {
            const Set arg = *top;
            *top = sin(arg);
            slot.keep(op.arg, cos(arg));
            break;
        }
        case OpTag::CosSin: {
            const Set arg = *top;
            *top = cos(arg);
            slot.keep(op.arg, sin(arg));
            break;
        }
        default:
            top = unknown(top, expr::stack_effect(op.tag));
            break;
        }
    }
    return *top;
}

} // namespace interval

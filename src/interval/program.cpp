// The interval evaluator: the scalar evaluator's instruction loop over decorated interval sets.
#include "interval/program.h"

#include <cmath>

#include "expr/loops.h"
#include "expr/slots.h"

namespace interval {

using expr::OpTag;

// Each stored variable below SLOT_R becomes the degenerate interval [v, v], so evaluating this box
// encloses the point value at `vars`. The derived r and rho are left for the evaluator to compute
// from x, y and z.
Box box_at(const expr::EvalVars& vars) {
    Box box;
    for (int s = 0; s < expr::SLOT_R; ++s) {
        // SLOT_FIELDS maps a slot index to its EvalVars member, so stored slot s reads the field
        // it names.
        const double v = vars.*expr::detail::SLOT_FIELDS[s];
        box.var[s] = {v, v};
    }
    box.params = vars.params;
    return box;
}

// vars_used_ starts from what the expression declares and is widened by what the ops actually
// read. Slots computes r, rho and theta only when uses() reports them, so an unrecorded read would
// get an uncomputed value.
Program::Program(const expr::Expr& e) : vars_used_(e.vars_used) {
    ops_.reserve(e.ops.size());
    for (const expr::Op& op : e.ops) {
        // Hand-built programs may read r without saying so; the slots say what is read.
        if (op.tag == OpTag::Var && op.arg < expr::VAR_COUNT)
            vars_used_ |= static_cast<uint16_t>(1u << op.arg);
        // A read of SLOT_R must set VAR_R, or Slots never computes r_ and the read returns the
        // default-constructed set.
        if (expr::reads_slot(op.tag) && op.arg == expr::SLOT_R) vars_used_ |= 1u << expr::VAR_R;
        if (expr::reads_slot(op.tag) && op.arg == expr::SLOT_RHO) vars_used_ |= 1u << expr::VAR_RHO;
        if (expr::reads_slot(op.tag) && op.arg == expr::SLOT_THETA) vars_used_ |= 1u << expr::VAR_THETA;
        // A loop's operand is its body's index, not a number.
        ops_.push_back({op.tag, op.arg, expr::is_loop(op.tag) ? Interval{op.value, op.value} : constant(op.value)});
    }
    // Bodies are compiled recursively in e.bodies order, so the index a Sum or Prod carries in its
    // operand picks the matching entry of bodies_.
    bodies_.reserve(e.bodies.size());
    for (const expr::Expr& body : e.bodies) bodies_.emplace_back(body);
}

namespace {

// The derived and temporary slots of one evaluation; stored variables are read from the box.
class Slots {
public:
    // Derived values are computed once per run() call, and only those flagged as used. A loop body
    // runs through run() again for each term, so it builds its own Slots.
    Slots(const Box& box, const Set* locals, bool r, bool rho, bool theta) : box_(box), locals_(locals) {
        const Set x = make_set(box.var[expr::SLOT_X]), y = make_set(box.var[expr::SLOT_Y]);
        if (r) r_ = hypot(x, y);
        if (rho) {
            const Set z = make_set(box.var[expr::SLOT_Z]);
            // The three squares use square() rather than mul(), so a coordinate range that
            // straddles 0 contributes [0, m²] instead of a span with a negative lower end.
            rho_ = sqrt(add(square(z), add(square(y), square(x))));
        }
        theta_from_xy_ = box.theta_from_xy;
        if (theta && theta_from_xy_) theta_ = atan2(y, x);
    }

    // The theta override is checked first because SLOT_THETA is a stored slot and would otherwise
    // be read from the box. The checks rely on slot order: stored, r, rho, temporaries up to
    // SLOT_PARAM, parameters, then locals from SLOT_LOCAL. A null params pointer, or a parameter
    // index at or beyond MAX_PARAMS, reads as the point 0.
    Set operator[](uint8_t slot) const {
        if (slot == expr::SLOT_THETA && theta_from_xy_) return theta_;
        if (slot < expr::SLOT_R) return make_set(box_.var[slot]);
        if (slot == expr::SLOT_R) return r_;
        if (slot == expr::SLOT_RHO) return rho_;
        if (slot < expr::SLOT_PARAM) return temp_[slot - expr::SLOT_TEMP];
        if (slot >= expr::SLOT_LOCAL) return locals_[slot - expr::SLOT_LOCAL];
        const int p = slot - expr::SLOT_PARAM;
        return point(box_.params != nullptr && p < expr::MAX_PARAMS ? box_.params[p] : 0.0);
    }
    // Only temporary slots are writable; a keep aimed at any other slot is ignored.
    void keep(uint8_t slot, const Set& value) {
        if (slot >= expr::SLOT_TEMP && slot < expr::SLOT_PARAM) temp_[slot - expr::SLOT_TEMP] = value;
    }

private:
    const Box& box_;
    const Set* locals_;
    bool theta_from_xy_ = false;
    Set r_{}, rho_{}, theta_{};
    Set temp_[expr::MAX_TEMPS];
};

// An instruction this evaluator does not know, with net stack effect d: the 1 - d values it consumes
// become one value about which nothing is known.
Set* unknown(Set* top, int effect) {
    // The net effect d moves top, so the replaced value covers all consumed operands. A binary op
    // (d = -1) drops one slot and overwrites the lower operand; a push (d = +1) adds a slot.
    top += effect;
    *top = entire(Dec::None);
    return top;
}

// A sum or product of the terms `body` takes at local = round(a) .. round(b), term by term.
template <class Body>
Set enclose_loop(expr::OpTag tag, const Set& a, const Set& b, Set& local, int& terms_left, Body body) {
    if (a.empty() || b.empty()) return nowhere();
    // Both bounds are rounded from their lower ends, then checked against their upper ends. For
    // example, a = [2.4, 2.6] rounds to 2 and 3, so the term count is not fixed over the box.
    const double first = std::round(a.lo()), last = std::round(b.lo());
    // Bounds that round to different whole numbers over the box make sums of different lengths.
    if (std::round(a.hi()) != first || std::round(b.hi()) != last) return entire(Dec::None);
    const Dec bounds_dec = min_dec(a.dec, b.dec);
    // As the point evaluators: NaN for infinite bounds and for too many terms.
    const double terms = expr::detail::loop_terms(first, last);
    // An infinite first bound, or a count that loop_terms reports as NaN, gives a set defined
    // nowhere.
    if (std::isnan(terms) || !std::isfinite(first)) return nowhere();
    // A loop with no terms takes the empty sum or product value from empty_loop, carrying only the
    // bounds' decoration.
    if (terms < 1.0) {
        Set s = point(expr::detail::empty_loop(tag));
        s.dec = bounds_dec;
        return s;
    }
    // terms_left is shared by reference with nested loops, so inner terms also spend the budget.
    // An outer loop of 10 terms whose body runs 50 inner terms uses 10 + 10·50 = 510 of the 1000.
    if (terms > terms_left) return entire(Dec::None);
    terms_left -= static_cast<int>(terms);
    Set acc{};
    for (double k = 0.0; k < terms; k += 1.0) {
        // The body reads the index through locals[op.arg], so it must be set before each body()
        // call.
        local = point(first + k);
        const Set term = body();
        acc = k == 0.0 ? term : tag == expr::OpTag::Prod ? mul(acc, term) : add(acc, term);
        // Once the accumulator is empty, no later term can make it non-empty, so the loop stops
        // early.
        if (acc.empty()) return acc;
    }
    acc.dec = min_dec(acc.dec, bounds_dec);
    return acc;
}

} // namespace

// Locals and the term budget are fresh for each call and held on the stack, so separate
// evaluations share no state.
Set Program::eval(const Box& box) const {
    Set locals[expr::MAX_LOCALS];
    int terms_left = MAX_ENCLOSED_TERMS;
    return run(*this, box, locals, terms_left);
}

Set Program::run(const Program& root, const Box& box, Set* locals, int& terms_left) const {
    // An empty program evaluates to the point 0.
    if (ops_.empty()) return point(0.0);
    Slots slot(box, locals, uses(expr::VAR_R), uses(expr::VAR_RHO), uses(expr::VAR_THETA));
    // stack[0] is the value under the program's first push, as in the scalar evaluator.
    Set stack[expr::EVAL_STACK_SLOTS + 1];
    Set* top = stack;
    *top = point(0.0);
    for (const Instr& op : ops_) {
        // A NaN constant (the missing default of a piecewise value) has no value anywhere.
        auto c = [&op] { return std::isnan(op.value.lo) ? nowhere() : make_set(op.value); };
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
            // Binary ops pop one slot first, then read the operands as top[0] (left) and top[1]
            // (right).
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
            // Two slots are dropped, so top[0], top[1] and top[2] are the three arguments in push
            // order.
            top -= 2;
            *top = call_three(static_cast<expr::ThreeArgFn>(op.arg), top[0], top[1], top[2]);
            break;
        case OpTag::Load:
            *++top = slot[op.arg];
            break;
        case OpTag::LoadMulC:
            // These fused ops push a new value without reading the current top.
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
            // The value is copied into a temporary slot and stays on the stack.
            slot.keep(op.arg, *top);
            break;
        case OpTag::SinCos: {
            const Set arg = *top;
            *top = sin(arg);
            // sin replaces the argument on the stack, while cos of the same argument goes to
            // temporary slot op.arg for a later Load.
            slot.keep(op.arg, cos(arg));
            break;
        }
        case OpTag::CosSin: {
            const Set arg = *top;
            *top = cos(arg);
            slot.keep(op.arg, sin(arg));
            break;
        }
        case OpTag::Sum:
        case OpTag::Prod: {
            --top;
            // The constructor stored a loop's operand as the exact point of its body index, so lo
            // is that index.
            const Program& body = root.bodies_[static_cast<size_t>(op.value.lo)];
            *top = enclose_loop(op.tag, top[0], top[1], locals[op.arg], terms_left,
                                [&] { return body.run(root, box, locals, terms_left); });
            break;
        }
        default:
            // Any unrecognised tag yields an unbounded, undecorated value, so nothing is claimed
            // about what it computes.
            top = unknown(top, expr::stack_effect(op.tag));
            break;
        }
    }
    // The value left on top after the last instruction is the program's result.
    return *top;
}

} // namespace interval

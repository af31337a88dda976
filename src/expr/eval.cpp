// The scalar evaluator: one switch per instruction, the top of the stack kept in a register and the
// values below it on this call's frame. Handles parser programs and optimised ones alike. A loop runs
// its body through this same interpreter with every slot in one array (the body's own frame).
#include <cmath>
#include <limits>

#include "expr/builtins.h"
#include "expr/expr.h"
#include "expr/integral.h"
#include "expr/loops.h"
#include "expr/slots.h"

namespace expr {

namespace {

// Every variable by slot. r and rho are formed once when the program reads them at all: the same
// bits as forming them at each read. The temporaries after them are written by the program; the
// parameters it reads are copied in once, so a read costs what reading t does.
class Slots {
public:
    explicit Slots(const Expr& e, const EvalVars& vars) : vars_(vars), params_(e.params_used) {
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
    // The parser's instruction computes r itself: hand-built programs lack vars_used.
    double r() const { return std::hypot(vars_.x, vars_.y); }
    // The slots a loop's body may read: variables, r, rho and parameters (the program's own temporaries
    // are not its body's, and a whole program has no locals around it).
    void copy_to(double* context) const {
        for (int s = 0; s < SLOT_R; ++s) context[s] = vars_.*detail::SLOT_FIELDS[s];
        context[SLOT_R] = extra_[0];
        context[SLOT_RHO] = extra_[1];
        for (uint64_t used = params_; used != 0; used &= used - 1) {
            const int p = __builtin_ctzll(used);
            context[SLOT_PARAM + p] = extra_[SLOT_PARAM - SLOT_R + p];
        }
    }

private:
    const EvalVars& vars_;
    uint64_t params_;
    double extra_[SLOT_COUNT - SLOT_R];
};

// A loop body's slots: all of them in one array.
class ContextSlots {
public:
    explicit ContextSlots(double* context) : v_(context) {}
    double operator[](uint8_t slot) const { return v_[slot]; }
    void keep(uint8_t slot, double value) { v_[slot] = value; }
    double r() const { return v_[SLOT_R]; }
    void copy_to(double* context) const {
        for (int s = 0; s < SLOT_COUNT; ++s) context[s] = v_[s];
    }

private:
    double* v_;
};

// A loop instruction, out of line: the context array it needs stays off the interpreter's own frame.
template <class S>
[[gnu::noinline]] double loop(const Expr& root, const Op& op, double a, double b, const S& slot, EvalReport* report,
                              detail::Work* work) {
    double context[SLOT_COUNT] = {};
    slot.copy_to(context);
    return detail::run_loop(root, op, a, b, context, report, work);
}

template <class S>
double run(const Expr& root, const std::vector<Op>& ops, S& slot, EvalReport* report, detail::Work* work) {
    const Op* op = ops.data();
    const Op* const end = op + ops.size();
    if (op == end) return 0.0;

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
            top = op->arg == VAR_R ? slot.r() : slot[slot_of(op->arg)];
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
        case OpTag::Sum:
        case OpTag::Prod:
        case OpTag::Integral: {
            const double a = *--below;
            top = loop(root, *op, a, top, slot, report, work);
            break;
        }
        case OpTag::Count:
            break;
        }
    }
    return top;
}

// The body of an integral at one point of its variable.
struct IntegrandContext {
    const Expr* root;
    const Expr* body;
    double* context;
    uint8_t local;
    EvalReport* report;
    detail::Work* work;
};

double integrand(void* p, double t) {
    IntegrandContext& c = *static_cast<IntegrandContext*>(p);
    if (c.work->remaining < 1.0) return std::numeric_limits<double>::quiet_NaN();
    c.work->remaining -= 1.0;
    c.context[c.local] = t;
    ContextSlots slots(c.context);
    return run(*c.root, c.body->ops, slots, c.report, c.work);
}

} // namespace

namespace detail {

double loop_terms(double a, double b) {
    const double terms = std::round(b) - std::round(a) + 1.0;
    if (!(terms <= MAX_LOOP_TERMS)) return std::numeric_limits<double>::quiet_NaN();
    return terms;
}

bool has_loops(const Expr& body) {
    for (const Op& op : body.ops)
        if (is_loop(op.tag)) return true;
    return false;
}

double run_loop(const Expr& root, const Op& op, double a, double b, double* context, EvalReport* report,
                Work* work) {
    const Expr& body = root.bodies[static_cast<size_t>(op.value)];
    const uint8_t local = static_cast<uint8_t>(SLOT_LOCAL + op.arg);
    Work own;
    Work& w = work != nullptr ? *work : own;
    if (op.tag == OpTag::Integral) {
        IntegrandContext c{&root, &body, context, local, report, &w};
        const Quadrature q = integrate(integrand, &c, a, b);
        if (w.remaining < 1.0 && report != nullptr) report->too_many_terms = true;
        if (report != nullptr) {
            ++report->integrals;
            if (std::isnan(q.value) && !std::isnan(a) && !std::isnan(b)) report->integral_failed = true;
            if (q.error > report->integral_error) report->integral_error = q.error;
        }
        return q.value;
    }
    const double terms = loop_terms(a, b);
    if (std::isnan(terms)) {
        if (report != nullptr && std::isfinite(a) && std::isfinite(b)) report->too_many_terms = true;
        return terms;
    }
    if (terms < 1.0) return empty_loop(op.tag);
    const double first = std::round(a);
    const bool product = op.tag == OpTag::Prod;
    ContextSlots slots(context);
    double acc = 0.0;
    for (double k = 0.0; k < terms; k += 1.0) {
        if (w.remaining < 1.0) {
            if (report != nullptr) report->too_many_terms = true;
            return std::numeric_limits<double>::quiet_NaN();
        }
        w.remaining -= 1.0;
        context[local] = first + k;
        const double term = run(root, body.ops, slots, report, &w);
        acc = k == 0.0 ? term : product ? acc * term : acc + term;
    }
    return acc;
}

} // namespace detail

double eval(const Expr& e, const EvalVars& vars) {
    Slots slot(e, vars);
    return run(e, e.ops, slot, nullptr, nullptr);
}

double eval(const Expr& e, const EvalVars& vars, EvalReport& report) {
    Slots slot(e, vars);
    return run(e, e.ops, slot, &report, nullptr);
}

} // namespace expr

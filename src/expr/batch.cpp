// The batched evaluator: the program runs instruction by instruction over blocks of BLOCK points,
// each stack entry a row of BLOCK values.
//
// [SECTION] Block kernels
// [SECTION] Built-in function kernels
// [SECTION] Variable rows
// [SECTION] Evaluation
// [SECTION] Common sampling shapes
//
// Bit-identity with eval: every lane does the IEEE operation eval does for that point, through the
// same inline built-ins; the arithmetic kernels are plain loops that g++ -O2 turns into packed SSE
// instructions, which round exactly like their scalar forms (no FMA contraction: ISO C++ mode keeps
// -ffp-contract=off).
//
// The arithmetic kernels always run over the whole block, a compile-time trip count with no
// remainder loop: that is what lets -O2's cheap vectoriser take them. In the last, partial block
// the lanes past the end compute on padding (zeros) and are never copied out; the library-call
// kernels run over the live lanes only and zero the rest, so padding lanes never hold stale values
// (a stale subnormal would make every later lane operation slow).
#include "expr/batch.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "expr/builtins.h"
#include "expr/slots.h"

namespace expr {

namespace {

constexpr size_t BLOCK = 128;

//-----------------------------------------------------------------------------
// [SECTION] Block kernels
//-----------------------------------------------------------------------------

template <class F> [[gnu::always_inline]] inline void fill(double* __restrict d, F f) {
    for (size_t i = 0; i < BLOCK; ++i) d[i] = f();
}

// d = f(s), lane by lane.
template <class F>
[[gnu::always_inline]] inline void from(double* __restrict d, const double* __restrict s, F f) {
    for (size_t i = 0; i < BLOCK; ++i) d[i] = f(s[i]);
}

// d = f(d), in place.
template <class F> [[gnu::always_inline]] inline void update(double* __restrict d, F f) {
    for (size_t i = 0; i < BLOCK; ++i) d[i] = f(d[i]);
}

// d = f(d, s).
template <class F>
[[gnu::always_inline]] inline void combine(double* __restrict d, const double* __restrict s, F f) {
    for (size_t i = 0; i < BLOCK; ++i) d[i] = f(d[i], s[i]);
}

void zero_tail(double* d, size_t live) {
    if (live < BLOCK) std::memset(d + live, 0, (BLOCK - live) * sizeof(double));
}

//-----------------------------------------------------------------------------
// [SECTION] Built-in function kernels
//-----------------------------------------------------------------------------

// One loop per function id, so the dispatch on the id happens once per block, not once per point.
using OneKernel = void (*)(double*, size_t);
using TwoKernel = void (*)(double* __restrict, const double* __restrict, size_t);
using ThreeKernel = void (*)(double* __restrict, const double* __restrict, const double* __restrict, size_t);

template <size_t F> void one_kernel(double* a, size_t live) {
    for (size_t i = 0; i < live; ++i) a[i] = builtin::one(static_cast<OneArgFn>(F), a[i]);
    zero_tail(a, live);
}

template <size_t F> void two_kernel(double* __restrict a, const double* __restrict b, size_t live) {
    for (size_t i = 0; i < live; ++i) a[i] = builtin::two(static_cast<TwoArgFn>(F), a[i], b[i]);
    zero_tail(a, live);
}

template <size_t F>
void three_kernel(double* __restrict p, const double* __restrict q, const double* __restrict s, size_t live) {
    for (size_t i = 0; i < live; ++i) p[i] = builtin::three(static_cast<ThreeArgFn>(F), p[i], q[i], s[i]);
    zero_tail(p, live);
}

template <size_t... F> constexpr std::array<OneKernel, sizeof...(F)> one_table(std::index_sequence<F...>) {
    return {&one_kernel<F>...};
}
template <size_t... F> constexpr std::array<TwoKernel, sizeof...(F)> two_table(std::index_sequence<F...>) {
    return {&two_kernel<F>...};
}
template <size_t... F>
constexpr std::array<ThreeKernel, sizeof...(F)> three_table(std::index_sequence<F...>) {
    return {&three_kernel<F>...};
}

constexpr auto ONE_KERNELS = one_table(std::make_index_sequence<static_cast<size_t>(OneArgFn::Count)>());
constexpr auto TWO_KERNELS = two_table(std::make_index_sequence<static_cast<size_t>(TwoArgFn::Count)>());
constexpr auto THREE_KERNELS =
    three_table(std::make_index_sequence<static_cast<size_t>(ThreeArgFn::Count)>());

void pow_kernel(double* __restrict a, const double* __restrict b, size_t live) {
    for (size_t i = 0; i < live; ++i) a[i] = std::pow(a[i], b[i]);
    zero_tail(a, live);
}

void pow_const_kernel(double* a, double c, size_t live) {
    for (size_t i = 0; i < live; ++i) a[i] = std::pow(a[i], c);
    zero_tail(a, live);
}

void rem_kernel(double* __restrict a, const double* __restrict b, size_t live) {
    for (size_t i = 0; i < live; ++i) a[i] = std::fmod(a[i], b[i]);
    zero_tail(a, live);
}

// d = s^4: the branch-free form over the whole block, then libm's pow where it does not hold.
void fourth_power_kernel(double* __restrict d, const double* __restrict s, size_t live) {
    from(d, s, [](double v) { return builtin::fourth_power_near(v); });
    for (size_t i = 0; i < live; ++i)
        if (!builtin::fourth_power_in_range(s[i])) d[i] = std::pow(s[i], 4.0);
}

// a = sin(a) and kept = cos(a), or the other way round, from one sincos per point.
template <bool COSINE_ON_TOP>
void sin_cos_kernel(double* __restrict a, double* __restrict kept, size_t live) {
    for (size_t i = 0; i < live; ++i) {
        double s, c;
        builtin::sin_cos(a[i], s, c);
        a[i] = COSINE_ON_TOP ? c : s;
        kept[i] = COSINE_ON_TOP ? s : c;
    }
    zero_tail(a, live);
    zero_tail(kept, live);
}

//-----------------------------------------------------------------------------
// [SECTION] Variable rows
//-----------------------------------------------------------------------------

// Scratch for one thread: the block stack and the variable rows, about 220 KB. Allocated on a thread's
// first batch and kept until the thread ends, so evaluation itself never allocates. Not a plain
// thread_local array: static TLS that size would be carried by every thread of the process, and
// threads created with small stacks could then fail to start.
struct Scratch {
    alignas(64) double stack[EVAL_STACK_SLOTS][BLOCK];
    alignas(64) double var[SLOT_COUNT][BLOCK];
};

Scratch& thread_scratch() {
    thread_local std::unique_ptr<Scratch> scratch;
    if (!scratch) scratch = std::make_unique<Scratch>();
    return *scratch;
}

uint32_t bit(int slot) { return 1u << slot; }

// The slots a program reads, by any instruction: those below SLOT_PARAM as bits of `read`, the
// parameters as bits of `params`.
struct SlotsRead {
    uint32_t read = 0;
    uint64_t params = 0;

    void add(int slot) {
        if (slot < SLOT_PARAM)
            read |= bit(slot);
        else
            params |= 1ull << (slot - SLOT_PARAM);
    }
};

SlotsRead slots_read(const Expr& e) {
    SlotsRead read;
    for (const Op& op : e.ops) {
        if (op.tag == OpTag::Var) read.add(slot_of(op.arg));
        if (reads_slot(op.tag)) read.add(op.arg);
    }
    return read;
}

// Where each slot's values come from, and the row pointers of the current block.
class Rows {
public:
    Rows(const Expr& e, const EvalVars& base, const BatchVars& varying, Scratch& scratch)
        : scratch_(scratch) {
        const SlotsRead slots = slots_read(e);
        const uint32_t read = slots.read;
        need_r_ = read & bit(SLOT_R);
        // Without its vars_used bit rho reads 0, as in eval (only a hand-built program can do that).
        need_rho_ = (read & bit(SLOT_RHO)) && e.uses(VAR_RHO);
        need_theta_ = (read & bit(SLOT_THETA)) && varying.theta == nullptr && varying.theta_from_xy;

        source_[SLOT_X] = varying.x;
        source_[SLOT_Y] = varying.y;
        source_[SLOT_Z] = varying.z;
        source_[SLOT_W] = varying.w;
        source_[SLOT_U] = varying.u;
        source_[SLOT_V] = varying.v;
        source_[SLOT_THETA] = varying.theta;

        // The derived rows read x and y (and z for rho) whether or not the program does.
        uint32_t inputs = read & (bit(SLOT_R) - 1);
        if (need_r_ || need_rho_ || need_theta_) inputs |= bit(SLOT_X) | bit(SLOT_Y);
        if (need_rho_) inputs |= bit(SLOT_Z);
        if (need_theta_) inputs &= ~bit(SLOT_THETA);
        inputs_ = inputs;

        for (int s = 0; s < SLOT_R; ++s) {
            if (!(inputs & bit(s)) || source_[s] != nullptr) continue;
            double* row = scratch_.var[s];
            const double value = base.*detail::SLOT_FIELDS[s];
            fill(row, [value] { return value; });
            row_[s] = row;
        }
        for (int s = SLOT_TEMP; s < SLOT_PARAM; ++s) row_[s] = scratch_.var[s]; // written by the program
        // Parameters are the same for every point, like t.
        for (uint64_t used = slots.params; used != 0; used &= used - 1) {
            const int p = __builtin_ctzll(used);
            double* row = scratch_.var[SLOT_PARAM + p];
            const double value = base.params != nullptr ? base.params[p] : 0.0;
            fill(row, [value] { return value; });
            row_[SLOT_PARAM + p] = row;
        }
        if ((read & bit(SLOT_RHO)) && !need_rho_) {
            fill(scratch_.var[SLOT_RHO], [] { return 0.0; });
            row_[SLOT_RHO] = scratch_.var[SLOT_RHO];
        }
    }

    // Points the rows at points [start, start + live).
    void block(size_t start, size_t live) {
        for (int s = 0; s < SLOT_R; ++s) {
            if (!(inputs_ & bit(s)) || source_[s] == nullptr) continue;
            if (live == BLOCK) {
                row_[s] = source_[s] + start;
            } else {
                double* row = scratch_.var[s];
                std::memcpy(row, source_[s] + start, live * sizeof(double));
                zero_tail(row, live);
                row_[s] = row;
            }
        }
        const double* x = row_[SLOT_X];
        const double* y = row_[SLOT_Y];
        if (need_r_) derive(SLOT_R, live, [&](size_t i) { return std::hypot(x[i], y[i]); });
        if (need_rho_) {
            const double* z = row_[SLOT_Z];
            derive(SLOT_RHO, live,
                   [&](size_t i) { return std::sqrt(z[i] * z[i] + (y[i] * y[i] + x[i] * x[i])); });
        }
        if (need_theta_) derive(SLOT_THETA, live, [&](size_t i) { return std::atan2(y[i], x[i]); });
    }

    const double* operator[](int slot) const { return row_[slot]; }

private:
    Scratch& scratch_;
    const double* source_[SLOT_R] = {};
    const double* row_[SLOT_COUNT] = {};
    uint32_t inputs_ = 0;
    bool need_r_ = false, need_rho_ = false, need_theta_ = false;

    template <class F> void derive(int slot, size_t live, F f) {
        double* row = scratch_.var[slot];
        for (size_t i = 0; i < live; ++i) row[i] = f(i);
        zero_tail(row, live);
        row_[slot] = row;
    }
};

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Evaluation
//-----------------------------------------------------------------------------

void eval_batch(const Expr& e, const EvalVars& base, const BatchVars& varying, size_t n, double* out) {
    if (n == 0) return;
    if (e.ops.empty()) {
        std::fill(out, out + n, 0.0);
        return;
    }
    Scratch& scratch = thread_scratch();
    Rows rows(e, base, varying, scratch);
    double(*const stack)[BLOCK] = scratch.stack;

    for (size_t start = 0; start < n; start += BLOCK) {
        const size_t live = std::min(BLOCK, n - start);
        rows.block(start, live);
        int top = -1;
        for (const Op& op : e.ops) {
            const double c = op.value;
            switch (op.tag) {
            case OpTag::Const:
                fill(stack[++top], [c] { return c; });
                break;
            case OpTag::Var:
                from(stack[++top], rows[slot_of(op.arg)], [](double v) { return v; });
                break;
            case OpTag::Neg:
                update(stack[top], [](double a) { return -a; });
                break;
            case OpTag::Add:
                --top;
                combine(stack[top], stack[top + 1], [](double a, double b) { return a + b; });
                break;
            case OpTag::Sub:
                --top;
                combine(stack[top], stack[top + 1], [](double a, double b) { return a - b; });
                break;
            case OpTag::Mul:
                --top;
                combine(stack[top], stack[top + 1], [](double a, double b) { return a * b; });
                break;
            case OpTag::Div:
                --top;
                combine(stack[top], stack[top + 1], [](double a, double b) { return a / b; });
                break;
            case OpTag::Rem:
                --top;
                rem_kernel(stack[top], stack[top + 1], live);
                break;
            case OpTag::Pow:
                --top;
                pow_kernel(stack[top], stack[top + 1], live);
                break;
            case OpTag::CallOne:
                ONE_KERNELS[op.arg](stack[top], live);
                break;
            case OpTag::CallTwo:
                --top;
                TWO_KERNELS[op.arg](stack[top], stack[top + 1], live);
                break;
            case OpTag::CallThree:
                top -= 2;
                THREE_KERNELS[op.arg](stack[top], stack[top + 1], stack[top + 2], live);
                break;

            case OpTag::Load:
                from(stack[++top], rows[op.arg], [](double v) { return v; });
                break;
            case OpTag::LoadMulC:
                from(stack[++top], rows[op.arg], [c](double v) { return c * v; });
                break;
            case OpTag::LoadAddC:
                from(stack[++top], rows[op.arg], [c](double v) { return v + c; });
                break;
            case OpTag::LoadSubC:
                from(stack[++top], rows[op.arg], [c](double v) { return v - c; });
                break;
            case OpTag::LoadDivC:
                from(stack[++top], rows[op.arg], [c](double v) { return v / c; });
                break;
            case OpTag::LoadSq:
                from(stack[++top], rows[op.arg], [](double v) { return v * v; });
                break;
            case OpTag::LoadCube:
                from(stack[++top], rows[op.arg], [](double v) { return v * v * v; });
                break;

            case OpTag::LoadPow4:
                fourth_power_kernel(stack[++top], rows[op.arg], live);
                break;

            case OpTag::AddC:
                update(stack[top], [c](double a) { return a + c; });
                break;
            case OpTag::SubC:
                update(stack[top], [c](double a) { return a - c; });
                break;
            case OpTag::CSub:
                update(stack[top], [c](double a) { return c - a; });
                break;
            case OpTag::MulC:
                update(stack[top], [c](double a) { return c * a; });
                break;
            case OpTag::DivC:
                update(stack[top], [c](double a) { return a / c; });
                break;
            case OpTag::CDiv:
                update(stack[top], [c](double a) { return c / a; });
                break;
            case OpTag::PowC:
                pow_const_kernel(stack[top], c, live);
                break;
            case OpTag::Square:
                update(stack[top], [](double a) { return a * a; });
                break;
            case OpTag::Cube:
                update(stack[top], [](double a) { return a * a * a; });
                break;

            case OpTag::Pow4: {
                double operand[BLOCK];
                std::memcpy(operand, stack[top], sizeof operand);
                fourth_power_kernel(stack[top], operand, live);
                break;
            }

            case OpTag::AddV:
                combine(stack[top], rows[op.arg], [](double a, double v) { return a + v; });
                break;
            case OpTag::SubV:
                combine(stack[top], rows[op.arg], [](double a, double v) { return a - v; });
                break;
            case OpTag::VSub:
                combine(stack[top], rows[op.arg], [](double a, double v) { return v - a; });
                break;
            case OpTag::MulV:
                combine(stack[top], rows[op.arg], [](double a, double v) { return a * v; });
                break;
            case OpTag::DivV:
                combine(stack[top], rows[op.arg], [](double a, double v) { return a / v; });
                break;
            case OpTag::VDiv:
                combine(stack[top], rows[op.arg], [](double a, double v) { return v / a; });
                break;

            case OpTag::Keep:
                from(scratch.var[op.arg], stack[top], [](double a) { return a; });
                break;
            case OpTag::SinCos:
                sin_cos_kernel<false>(stack[top], scratch.var[op.arg], live);
                break;
            case OpTag::CosSin:
                sin_cos_kernel<true>(stack[top], scratch.var[op.arg], live);
                break;
            case OpTag::Count:
                break;
            }
        }
        assert(top == 0 && "not a well-formed program");
        std::memcpy(out + start, stack[0], live * sizeof(double));
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Common sampling shapes
//-----------------------------------------------------------------------------

void eval_over(const Expr& e, const EvalVars& base, Var var, const double* values, size_t n, double* out) {
    BatchVars varying;
    switch (var) {
    case VAR_X:
        varying.x = values;
        break;
    case VAR_Y:
        varying.y = values;
        break;
    case VAR_Z:
        varying.z = values;
        break;
    case VAR_W:
        varying.w = values;
        break;
    case VAR_U:
        varying.u = values;
        break;
    case VAR_V:
        varying.v = values;
        break;
    case VAR_THETA:
        varying.theta = values;
        break;
    default:
        assert(false && "only x, y, z, w, u, v and theta vary within a batch");
        return;
    }
    eval_batch(e, base, varying, n, out);
}

void eval_grid_row(const Expr& e, const EvalVars& base, const double* xs, double y, size_t n, double* out) {
    EvalVars row = base;
    row.y = y;
    BatchVars varying;
    varying.x = xs;
    varying.theta_from_xy = true;
    eval_batch(e, row, varying, n, out);
}

void eval_points_3d(const Expr& e, const EvalVars& base, const double* xs, const double* ys, const double* zs,
                    size_t n, double* out) {
    BatchVars varying;
    varying.x = xs;
    varying.y = ys;
    varying.z = zs;
    varying.theta_from_xy = true;
    eval_batch(e, base, varying, n, out);
}

} // namespace expr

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
// The arithmetic kernels run over whole groups of GROUP lanes, a compile-time trip count with no
// remainder loop: that is what lets -O2's cheap vectoriser take them. In the last, partial block only
// the groups that hold live lanes are run (a plane of 129 samples a row is a block of 128 and one of
// 1, which would otherwise cost a second whole block): the lanes past the end in the last group compute
// on padding (zeros) and are never copied out, and the groups past it are not touched. The library-call
// kernels run over the live lanes only and zero the rest, so padding lanes never hold stale values (a
// stale subnormal would make every later lane operation slow).
#include "expr/batch.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "expr/builtins.h"
#include "expr/loops.h"
#include "expr/slots.h"

namespace expr {

namespace {

constexpr size_t BLOCK = 128;
// Lanes per vectorised loop; a block is a whole number of groups.
constexpr size_t GROUP = 16;
static_assert(BLOCK % GROUP == 0);

// The lanes the arithmetic kernels run for `live` points: whole groups.
constexpr size_t group_lanes(size_t live) { return (live + GROUP - 1) / GROUP * GROUP; }

//-----------------------------------------------------------------------------
// [SECTION] Block kernels
//-----------------------------------------------------------------------------

template <class F> [[gnu::always_inline]] inline void fill(double* __restrict d, F f, size_t lanes = BLOCK) {
    for (size_t g = 0; g < lanes; g += GROUP)
        for (size_t i = g; i < g + GROUP; ++i) d[i] = f();
}

// d = f(s), lane by lane.
template <class F>
[[gnu::always_inline]] inline void from(double* __restrict d, const double* __restrict s, F f, size_t lanes = BLOCK) {
    for (size_t g = 0; g < lanes; g += GROUP)
        for (size_t i = g; i < g + GROUP; ++i) d[i] = f(s[i]);
}

// d = f(d), in place.
template <class F> [[gnu::always_inline]] inline void update(double* __restrict d, F f, size_t lanes = BLOCK) {
    for (size_t g = 0; g < lanes; g += GROUP)
        for (size_t i = g; i < g + GROUP; ++i) d[i] = f(d[i]);
}

// d = f(d, s).
template <class F>
[[gnu::always_inline]] inline void combine(double* __restrict d, const double* __restrict s, F f,
                                           size_t lanes = BLOCK) {
    for (size_t g = 0; g < lanes; g += GROUP)
        for (size_t i = g; i < g + GROUP; ++i) d[i] = f(d[i], s[i]);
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
    from(d, s, [](double v) { return builtin::fourth_power_near(v); }, group_lanes(live));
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

// Level 0 for a program, level k + 1 for the bodies of loops run at level k: each nesting level of loops
// has a stack and temporaries of its own. Those beyond 0 are made when a program with loops first runs.
Scratch& thread_scratch(int level = 0) {
    thread_local std::unique_ptr<Scratch> scratch[MAX_LOCALS + 1];
    if (!scratch[level]) scratch[level] = std::make_unique<Scratch>();
    return *scratch[level];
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
        else if (slot < SLOT_LOCAL) // locals are set by the loops that bind them
            params |= 1ull << (slot - SLOT_PARAM);
    }
};

// The slots the body of loop `op` reads from the program around it: variables, r, rho, theta and
// parameters (its temporaries and locals are its own).
SlotsRead body_reads(const Expr& root, const Op& op);

// Of program `e`, whose loops name bodies of `root`: what it reads itself and through its loops' bodies.
SlotsRead slots_read(const Expr& e, const Expr& root) {
    SlotsRead read;
    for (const Op& op : e.ops) {
        if (op.tag == OpTag::Var && op.arg < VAR_LOCAL) read.add(slot_of(op.arg));
        if (reads_slot(op.tag)) read.add(op.arg);
        if (is_loop(op.tag)) {
            const SlotsRead inner = body_reads(root, op);
            read.read |= inner.read;
            read.params |= inner.params;
        }
    }
    return read;
}

SlotsRead body_reads(const Expr& root, const Op& op) {
    constexpr uint32_t TEMPS = ((1u << SLOT_PARAM) - 1) & ~((1u << SLOT_TEMP) - 1);
    SlotsRead read = slots_read(root.bodies[static_cast<size_t>(op.value)], root);
    read.read &= ~TEMPS;
    return read;
}

SlotsRead slots_read(const Expr& e) { return slots_read(e, e); }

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
    const double* const* table() const { return row_; }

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

// Where a block runs: the program whose bodies its loops name, and the nesting level of loops it is at.
struct Nesting {
    const Expr& root;
    int level;
};

void run_loop_block(const Op& op, double (*stack)[BLOCK], int& top, const double* const* row, size_t live,
                    Nesting at);

// Runs one instruction over a block: `top` is the index of the stack's top row, `row` the row of every
// slot (temporaries are the scratch's rows, written here by Keep, SinCos and CosSin).
[[gnu::always_inline]] inline void run_op(const Op& op, double (*stack)[BLOCK], int& top, const double* const* row,
                                          Scratch& scratch, size_t live, Nesting at) {
    const double c = op.value;
    const size_t lanes = group_lanes(live);
    switch (op.tag) {
    case OpTag::Const:
        fill(stack[++top], [c] { return c; }, lanes);
        break;
    case OpTag::Var:
        from(stack[++top], row[slot_of(op.arg)], [](double v) { return v; }, lanes);
        break;
    case OpTag::Neg:
        update(stack[top], [](double a) { return -a; }, lanes);
        break;
    case OpTag::Add:
        --top;
        combine(stack[top], stack[top + 1], [](double a, double b) { return a + b; }, lanes);
        break;
    case OpTag::Sub:
        --top;
        combine(stack[top], stack[top + 1], [](double a, double b) { return a - b; }, lanes);
        break;
    case OpTag::Mul:
        --top;
        combine(stack[top], stack[top + 1], [](double a, double b) { return a * b; }, lanes);
        break;
    case OpTag::Div:
        --top;
        combine(stack[top], stack[top + 1], [](double a, double b) { return a / b; }, lanes);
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
        from(stack[++top], row[op.arg], [](double v) { return v; }, lanes);
        break;
    case OpTag::LoadMulC:
        from(stack[++top], row[op.arg], [c](double v) { return c * v; }, lanes);
        break;
    case OpTag::LoadAddC:
        from(stack[++top], row[op.arg], [c](double v) { return v + c; }, lanes);
        break;
    case OpTag::LoadSubC:
        from(stack[++top], row[op.arg], [c](double v) { return v - c; }, lanes);
        break;
    case OpTag::LoadDivC:
        from(stack[++top], row[op.arg], [c](double v) { return v / c; }, lanes);
        break;
    case OpTag::LoadSq:
        from(stack[++top], row[op.arg], [](double v) { return v * v; }, lanes);
        break;
    case OpTag::LoadCube:
        from(stack[++top], row[op.arg], [](double v) { return v * v * v; }, lanes);
        break;

    case OpTag::LoadPow4:
        fourth_power_kernel(stack[++top], row[op.arg], live);
        break;

    case OpTag::AddC:
        update(stack[top], [c](double a) { return a + c; }, lanes);
        break;
    case OpTag::SubC:
        update(stack[top], [c](double a) { return a - c; }, lanes);
        break;
    case OpTag::CSub:
        update(stack[top], [c](double a) { return c - a; }, lanes);
        break;
    case OpTag::MulC:
        update(stack[top], [c](double a) { return c * a; }, lanes);
        break;
    case OpTag::DivC:
        update(stack[top], [c](double a) { return a / c; }, lanes);
        break;
    case OpTag::CDiv:
        update(stack[top], [c](double a) { return c / a; }, lanes);
        break;
    case OpTag::PowC:
        pow_const_kernel(stack[top], c, live);
        break;
    case OpTag::Square:
        update(stack[top], [](double a) { return a * a; }, lanes);
        break;
    case OpTag::Cube:
        update(stack[top], [](double a) { return a * a * a; }, lanes);
        break;

    case OpTag::Pow4: {
        double operand[BLOCK];
        std::memcpy(operand, stack[top], sizeof operand);
        fourth_power_kernel(stack[top], operand, live);
        break;
    }

    case OpTag::AddV:
        combine(stack[top], row[op.arg], [](double a, double v) { return a + v; }, lanes);
        break;
    case OpTag::SubV:
        combine(stack[top], row[op.arg], [](double a, double v) { return a - v; }, lanes);
        break;
    case OpTag::VSub:
        combine(stack[top], row[op.arg], [](double a, double v) { return v - a; }, lanes);
        break;
    case OpTag::MulV:
        combine(stack[top], row[op.arg], [](double a, double v) { return a * v; }, lanes);
        break;
    case OpTag::DivV:
        combine(stack[top], row[op.arg], [](double a, double v) { return a / v; }, lanes);
        break;
    case OpTag::VDiv:
        combine(stack[top], row[op.arg], [](double a, double v) { return v / a; }, lanes);
        break;

    case OpTag::Keep:
        from(scratch.var[op.arg], stack[top], [](double a) { return a; }, lanes);
        break;
    case OpTag::SinCos:
        sin_cos_kernel<false>(stack[top], scratch.var[op.arg], live);
        break;
    case OpTag::CosSin:
        sin_cos_kernel<true>(stack[top], scratch.var[op.arg], live);
        break;
    case OpTag::Sum:
    case OpTag::Prod:
    case OpTag::Integral:
        run_loop_block(op, stack, top, row, live, at);
        break;
    case OpTag::Count:
        break;
    }
}

// The slots of lane `lane` in one array, for running a loop there with the scalar evaluator.
void lane_context(const double* const* row, size_t lane, double* context) {
    for (int s = 0; s < SLOT_COUNT; ++s) context[s] = row[s] != nullptr ? row[s][lane] : 0.0;
}

// A loop over a block. Sums and products whose lanes share most of their range run the body once per
// term value for all lanes, each lane taking the terms in its own range, in order: the additions the
// scalar evaluator does, in the same order, so the same bits. Integrals, and sums whose lanes' ranges
// lie far apart, run lane by lane through the scalar evaluator.
[[gnu::noinline]] void run_loop_block(const Op& op, double (*stack)[BLOCK], int& top, const double* const* row,
                                      size_t live, Nesting at) {
    --top;
    double* out = stack[top]; // the lower bound's row becomes the result
    const double* upper = stack[top + 1];
    double first[BLOCK], terms[BLOCK];
    double lowest = 0.0, highest = -1.0, longest = 0.0;
    bool any = false;
    if (op.tag != OpTag::Integral) {
        for (size_t i = 0; i < live; ++i) {
            terms[i] = detail::loop_terms(out[i], upper[i]);
            first[i] = std::round(out[i]);
            if (!(terms[i] >= 1.0)) continue;
            const double last = first[i] + terms[i] - 1.0;
            lowest = any ? std::min(lowest, first[i]) : first[i];
            highest = any ? std::max(highest, last) : last;
            longest = std::max(longest, terms[i]);
            any = true;
        }
    }
    constexpr double EXACT = 0x1p52; // term values stay whole numbers exactly
    // Together only a loop outside any other whose body runs none: its lanes can never run out of work.
    const Expr& body = at.root.bodies[static_cast<size_t>(op.value)];
    const bool together = op.tag != OpTag::Integral && at.level == 0 && !detail::has_loops(body) && any &&
                          highest - lowest + 1.0 <= 2.0 * longest + 64.0 && std::fabs(lowest) < EXACT &&
                          std::fabs(highest) < EXACT;
    if (!together) {
        double context[SLOT_COUNT];
        for (size_t i = 0; i < live; ++i) {
            lane_context(row, i, context);
            out[i] = detail::run_loop(at.root, op, out[i], upper[i], context, nullptr);
        }
        zero_tail(out, live);
        return;
    }
    Scratch& inner = thread_scratch(at.level + 1);
    const int local = SLOT_LOCAL + op.arg;
    const double* body_row[SLOT_COUNT];
    for (int s = 0; s < SLOT_COUNT; ++s) body_row[s] = row[s];
    for (int s = SLOT_TEMP; s < SLOT_PARAM; ++s) body_row[s] = inner.var[s];
    body_row[local] = inner.var[local];
    const bool product = op.tag == OpTag::Prod;
    double acc[BLOCK];
    for (size_t i = 0; i < live; ++i)
        if (!(terms[i] >= 1.0)) out[i] = std::isnan(terms[i]) ? terms[i] : detail::empty_loop(op.tag);
    // Term values as the scalar evaluator forms them, first + k: never -0.
    for (double n = lowest + 0.0; n <= highest; n += 1.0) {
        fill(inner.var[local], [n] { return n; });
        int body_top = -1;
        for (const Op& body_op : body.ops)
            run_op(body_op, inner.stack, body_top, body_row, inner, live, Nesting{at.root, at.level + 1});
        const double* term = inner.stack[0];
        for (size_t i = 0; i < live; ++i) {
            if (!(terms[i] >= 1.0) || n < first[i] || n >= first[i] + terms[i]) continue;
            acc[i] = n == first[i] ? term[i] : product ? acc[i] * term[i] : acc[i] + term[i];
        }
    }
    for (size_t i = 0; i < live; ++i)
        if (terms[i] >= 1.0) out[i] = acc[i];
    zero_tail(out, live);
}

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
        for (const Op& op : e.ops) run_op(op, stack, top, rows.table(), scratch, live, Nesting{e, 0});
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

} // namespace expr

//-----------------------------------------------------------------------------
// [SECTION] Lines of points
//-----------------------------------------------------------------------------
//
// Each value the program makes is classed by the coordinates it depends on: the axis one, the
// lines' two, or both (mixed). Three passes of the block interpreter each run one class of
// instructions and step over the others by their stack effects, so every value sits where the
// full program would have put it:
//
//   pass    lanes                   runs the instructions that read       keeps
//   axis    a block of values       no line coordinate                    values a mixed one takes
//   line    a block of lines        no axis coordinate                    values a mixed one takes
//   mixed   the values, per line    both                                  (writes out)
//
// In the mixed pass a stepped-over instruction whose value (or temporary) a mixed one takes has
// that value copied into its place from the pass that made it. Constant values (no coordinate at
// all) run in both first passes and are taken from the axis pass.

namespace expr {

namespace {

constexpr uint8_t ON_AXIS = 1, ON_LINE = 2, MIXED = ON_AXIS | ON_LINE;
constexpr int32_t NOT_KEPT = -1;

// What the passes need to know about one program, worked out per call into per-thread storage.
// Which values of a program the passes of lines and picked points share: each instruction's
// coordinate classes as bits (one bit per coordinate the passes run separately), and the kept rows
// of the values of one class (or none) that an instruction of several classes takes.
struct ValuePlan {
    std::vector<uint8_t> dep;        // per instruction: the coordinate classes its value depends on
    std::vector<int32_t> value_row;  // per instruction: the kept row of its value, or NOT_KEPT
    std::vector<int32_t> temp_row;   // per instruction: the kept row of the temporary it writes
    int32_t rows = 0;                // kept rows
    uint8_t slot_dep[SLOT_COUNT] = {}; // of the variables (temporaries: as last written)
    uint32_t read = 0;   // slots below SLOT_PARAM
    uint64_t params = 0; // parameters
};

struct LinePlan : ValuePlan {
    std::vector<double> axis_kept, line_kept; // [kept row][lane]
};

LinePlan& line_plan() {
    thread_local LinePlan plan;
    return plan;
}

int operands(OpTag tag) {
    const int effect = stack_effect(tag);
    return tag == OpTag::CallThree ? 3 : effect < 0 ? 2 : effect == 0 ? 1 : 0;
}

constexpr bool one_coordinate(uint8_t d) { return (d & (d - 1)) == 0; } // none or one class

// Classes of x, y and z in `coord`; theta and r follow x and y, rho all three when the program
// reads it (without its vars_used bit it reads 0, as in eval).
void plan_values(const Expr& e, ValuePlan& p, const uint8_t (&coord)[3]) {
    const size_t count = e.ops.size();
    p.dep.assign(count, 0);
    p.value_row.assign(count, NOT_KEPT);
    p.temp_row.assign(count, NOT_KEPT);
    p.rows = 0;
    const SlotsRead slots = slots_read(e);
    p.read = slots.read;
    p.params = slots.params;
    std::fill(std::begin(p.slot_dep), std::end(p.slot_dep), uint8_t{0});
    p.slot_dep[SLOT_X] = coord[0];
    p.slot_dep[SLOT_Y] = coord[1];
    p.slot_dep[SLOT_Z] = coord[2];
    p.slot_dep[SLOT_THETA] = p.slot_dep[SLOT_R] = coord[0] | coord[1];
    p.slot_dep[SLOT_RHO] = e.uses(VAR_RHO) ? (coord[0] | coord[1] | coord[2]) : 0;

    std::array<int32_t, EVAL_STACK_SLOTS> at; // instruction that made each stack value
    int top = -1;
    for (size_t i = 0; i < count; ++i) {
        const Op& op = e.ops[i];
        uint8_t d = 0;
        if (op.tag == OpTag::Var) d |= p.slot_dep[slot_of(op.arg)];
        if (reads_slot(op.tag)) d |= p.slot_dep[op.arg];
        if (is_loop(op.tag))
            for (uint32_t read = body_reads(e, op).read; read != 0; read &= read - 1) d |= p.slot_dep[__builtin_ctz(read)];
        const int pops = operands(op.tag);
        for (int k = 0; k < pops; ++k) d |= p.dep[at[top - k]];
        if (!one_coordinate(d)) {
            for (int k = 0; k < pops; ++k) {
                const int32_t o = at[top - k];
                if (one_coordinate(p.dep[o]) && p.value_row[o] == NOT_KEPT) p.value_row[o] = p.rows++;
            }
        }
        top -= pops;
        at[++top] = static_cast<int32_t>(i);
        p.dep[i] = d;
        if (op.tag == OpTag::Keep || op.tag == OpTag::SinCos || op.tag == OpTag::CosSin) {
            p.slot_dep[op.arg] = d;
            if (one_coordinate(d)) p.temp_row[i] = p.rows++;
        }
    }
    assert(top == 0 && "not a well-formed program");
    const int32_t last = at[0];
    if (one_coordinate(p.dep[last]) && p.value_row[last] == NOT_KEPT) p.value_row[last] = p.rows++;
}

void plan_lines(const Expr& e, Var axis, LinePlan& p) {
    auto cls = [axis](Var v) { return axis == v ? ON_AXIS : ON_LINE; };
    plan_values(e, p, {cls(VAR_X), cls(VAR_Y), cls(VAR_Z)});
    const size_t kept = static_cast<size_t>(p.rows) * BLOCK;
    if (p.axis_kept.size() < kept) p.axis_kept.resize(kept);
    if (p.line_kept.size() < kept) p.line_kept.resize(kept);
}

// Points `row[slot]` at `source` + start, or at a zero-padded copy in the scratch for a partial block.
void point_row(const double** row, Scratch& scratch, int slot, const double* source, size_t live) {
    if (live == BLOCK) {
        row[slot] = source;
        return;
    }
    std::memcpy(scratch.var[slot], source, live * sizeof(double));
    zero_tail(scratch.var[slot], live);
    row[slot] = scratch.var[slot];
}

// The rows that are the same for every point: base variables other than x, y, z and theta,
// parameters, and rho when it reads 0; temporaries point at the scratch the program writes.
void constant_rows(const double** row, Scratch& scratch, const EvalVars& base, uint32_t read, uint64_t params,
                   bool rho_reads_zero) {
    for (int s = 0; s < SLOT_R; ++s) {
        if (s == SLOT_X || s == SLOT_Y || s == SLOT_Z || s == SLOT_THETA || !(read & bit(s))) continue;
        const double value = base.*detail::SLOT_FIELDS[s];
        fill(scratch.var[s], [value] { return value; });
        row[s] = scratch.var[s];
    }
    for (int s = SLOT_TEMP; s < SLOT_PARAM; ++s) row[s] = scratch.var[s];
    for (uint64_t used = params; used != 0; used &= used - 1) {
        const int q = __builtin_ctzll(used);
        double* d = scratch.var[SLOT_PARAM + q];
        const double value = base.params != nullptr ? base.params[q] : 0.0;
        fill(d, [value] { return value; });
        row[SLOT_PARAM + q] = d;
    }
    if ((read & bit(SLOT_RHO)) && rho_reads_zero) {
        fill(scratch.var[SLOT_RHO], [] { return 0.0; });
        row[SLOT_RHO] = scratch.var[SLOT_RHO];
    }
}

} // namespace

void eval_lines(const Expr& e, const EvalVars& base, Var axis, const double* values, size_t n,
                const double* first, const double* second, size_t m, double* out) {
    assert((axis == VAR_X || axis == VAR_Y || axis == VAR_Z) && "lines run along x, y or z");
    if (n == 0 || m == 0) return;
    if (e.ops.empty()) {
        std::fill(out, out + n * m, 0.0);
        return;
    }
    Scratch& scratch = thread_scratch();
    LinePlan& p = line_plan();
    plan_lines(e, axis, p);
    double(*const stack)[BLOCK] = scratch.stack;
    const std::vector<Op>& ops = e.ops;
    const size_t count = ops.size();

    const int axis_slot = slot_of(axis);
    const int line_slot[2] = {axis == VAR_X ? SLOT_Y : SLOT_X, axis == VAR_Z ? SLOT_Y : SLOT_Z};
    const double* line_source[2] = {first, second};

    const double* row[SLOT_COUNT] = {};
    constant_rows(row, scratch, base, p.read, p.params, p.slot_dep[SLOT_RHO] == 0);
    // theta and r from the x and y rows over the live lanes, where the program reads them and they
    // depend on coordinates of class `cls`.
    auto derive = [&](uint8_t cls, size_t live) {
        const double* x = row[SLOT_X];
        const double* y = row[SLOT_Y];
        if ((p.read & bit(SLOT_THETA)) && p.slot_dep[SLOT_THETA] == cls) {
            double* d = scratch.var[SLOT_THETA];
            for (size_t i = 0; i < live; ++i) d[i] = std::atan2(y[i], x[i]);
            zero_tail(d, live);
            row[SLOT_THETA] = d;
        }
        if ((p.read & bit(SLOT_R)) && p.slot_dep[SLOT_R] == cls) {
            double* d = scratch.var[SLOT_R];
            for (size_t i = 0; i < live; ++i) d[i] = std::hypot(x[i], y[i]);
            zero_tail(d, live);
            row[SLOT_R] = d;
        }
        if ((p.read & bit(SLOT_RHO)) && p.slot_dep[SLOT_RHO] == cls) {
            const double* z = row[SLOT_Z];
            double* d = scratch.var[SLOT_RHO];
            for (size_t i = 0; i < live; ++i) d[i] = std::sqrt(z[i] * z[i] + (y[i] * y[i] + x[i] * x[i]));
            zero_tail(d, live);
            row[SLOT_RHO] = d;
        }
    };
    // Runs the instructions whose class is within `cls` and keeps what a mixed one takes (constant
    // values only from the axis pass).
    auto first_pass = [&](uint8_t cls, std::vector<double>& kept, size_t live) {
        int top = -1;
        for (size_t i = 0; i < count; ++i) {
            const Op& op = ops[i];
            const uint8_t d = p.dep[i];
            if (d & ~cls) {
                top += stack_effect(op.tag);
                continue;
            }
            run_op(op, stack, top, row, scratch, live, Nesting{e, 0});
            if (d == 0 && cls != ON_AXIS) continue;
            if (p.value_row[i] != NOT_KEPT)
                std::memcpy(&kept[static_cast<size_t>(p.value_row[i]) * BLOCK], stack[top], sizeof stack[top]);
            if (p.temp_row[i] != NOT_KEPT)
                std::memcpy(&kept[static_cast<size_t>(p.temp_row[i]) * BLOCK], scratch.var[op.arg],
                            sizeof scratch.var[op.arg]);
        }
    };
    // The value of kept row `r` for line `lane` of the line block: a copy of the axis pass's row, or
    // the line's value in every lane.
    auto place = [&](double* d, uint8_t dep, int32_t r, size_t lane, size_t lanes) {
        if (dep == ON_LINE) {
            const double value = p.line_kept[static_cast<size_t>(r) * BLOCK + lane];
            fill(d, [value] { return value; }, lanes);
        } else {
            std::memcpy(d, &p.axis_kept[static_cast<size_t>(r) * BLOCK], lanes * sizeof(double));
        }
    };

    for (size_t l0 = 0; l0 < m; l0 += BLOCK) {
        const size_t lines = std::min(BLOCK, m - l0);
        for (int k = 0; k < 2; ++k) point_row(row, scratch, line_slot[k], line_source[k] + l0, lines);
        derive(ON_LINE, lines);
        first_pass(ON_LINE, p.line_kept, lines);

        for (size_t v0 = 0; v0 < n; v0 += BLOCK) {
            const size_t live = std::min(BLOCK, n - v0);
            point_row(row, scratch, axis_slot, values + v0, live);
            first_pass(ON_AXIS, p.axis_kept, live);

            const size_t lanes = group_lanes(live);
            for (size_t j = 0; j < lines; ++j) {
                for (int k = 0; k < 2; ++k) {
                    const double value = line_source[k][l0 + j];
                    fill(scratch.var[line_slot[k]], [value] { return value; }, lanes);
                    row[line_slot[k]] = scratch.var[line_slot[k]];
                }
                // A derived row of the line's coordinates only is the line's value in every lane.
                derive(ON_LINE, 1);
                for (int s : {SLOT_THETA, SLOT_R}) {
                    if (!(p.read & bit(s)) || p.slot_dep[s] != ON_LINE) continue;
                    const double value = scratch.var[s][0];
                    fill(scratch.var[s], [value] { return value; }, lanes);
                }
                derive(MIXED, live);
                int top = -1;
                for (size_t i = 0; i < count; ++i) {
                    const Op& op = ops[i];
                    const uint8_t d = p.dep[i];
                    if (d == MIXED) {
                        run_op(op, stack, top, row, scratch, live, Nesting{e, 0});
                        continue;
                    }
                    top += stack_effect(op.tag);
                    if (p.value_row[i] != NOT_KEPT) place(stack[top], d, p.value_row[i], j, lanes);
                    if (p.temp_row[i] != NOT_KEPT) place(scratch.var[op.arg], d, p.temp_row[i], j, lanes);
                }
                assert(top == 0 && "not a well-formed program");
                std::memcpy(out + (l0 + j) * n + v0, stack[0], live * sizeof(double));
            }
        }
    }
}

} // namespace expr

//-----------------------------------------------------------------------------
// [SECTION] Picked points
//-----------------------------------------------------------------------------
//
// The same three-class scheme as lines, by single coordinates: a pass per coordinate over its
// list runs the instructions that read that coordinate alone (or none), keeping what the others
// take, then the points run the rest with those values gathered by their picks.

namespace expr {

namespace {

struct PickPlan : ValuePlan {                // classes: bit c for coordinate c
    std::array<std::vector<double>, 3> kept; // per coordinate: [kept row][list entry]
};

PickPlan& pick_plan() {
    thread_local PickPlan plan;
    return plan;
}

void plan_picks(const Expr& e, PickPlan& p) { plan_values(e, p, {1, 2, 4}); }

} // namespace

void eval_picked(const Expr& e, const EvalVars& base, const double* const coords[3], const size_t count[3],
                 const uint32_t* const pick[3], size_t n, double* out) {
    if (n == 0) return;
    assert(count[0] > 0 && count[1] > 0 && count[2] > 0 && "a point picks from every list");
    if (e.ops.empty()) {
        std::fill(out, out + n, 0.0);
        return;
    }
    Scratch& scratch = thread_scratch();
    PickPlan& p = pick_plan();
    plan_picks(e, p);
    double(*const stack)[BLOCK] = scratch.stack;
    const std::vector<Op>& ops = e.ops;
    const size_t length = ops.size();
    constexpr int COORD_SLOT[3] = {SLOT_X, SLOT_Y, SLOT_Z};

    const double* row[SLOT_COUNT] = {};
    constant_rows(row, scratch, base, p.read, p.params, p.slot_dep[SLOT_RHO] == 0);

    // One pass per coordinate over its list; constants are kept from the x pass.
    for (int c = 0; c < 3; ++c) {
        const uint8_t cls = static_cast<uint8_t>(1u << c);
        const size_t entries = count[c];
        std::vector<double>& kept = p.kept[c];
        if (kept.size() < static_cast<size_t>(p.rows) * entries) kept.resize(static_cast<size_t>(p.rows) * entries);
        for (size_t v0 = 0; v0 < entries; v0 += BLOCK) {
            const size_t live = std::min(BLOCK, entries - v0);
            point_row(row, scratch, COORD_SLOT[c], coords[c] + v0, live);
            int top = -1;
            for (size_t i = 0; i < length; ++i) {
                const Op& op = ops[i];
                const uint8_t d = p.dep[i];
                if (d & ~cls) {
                    top += stack_effect(op.tag);
                    continue;
                }
                run_op(op, stack, top, row, scratch, live, Nesting{e, 0});
                if (d == 0 && c != 0) continue;
                if (p.value_row[i] != NOT_KEPT)
                    std::memcpy(&kept[static_cast<size_t>(p.value_row[i]) * entries + v0], stack[top],
                                live * sizeof(double));
                if (p.temp_row[i] != NOT_KEPT)
                    std::memcpy(&kept[static_cast<size_t>(p.temp_row[i]) * entries + v0], scratch.var[op.arg],
                                live * sizeof(double));
            }
        }
    }

    // The points: kept values gathered by the picks, the rest run per point. A coordinate is gathered
    // only when something run per point reads it: an instruction that depends on more than one
    // coordinate and takes it straight from its row, or theta, r or rho worked out per point.
    bool coordinate_read[3] = {false, false, false};
    const bool derived_read = ((p.read & bit(SLOT_THETA)) != 0) || ((p.read & bit(SLOT_R)) != 0) ||
                              ((p.read & bit(SLOT_RHO)) && p.slot_dep[SLOT_RHO] != 0);
    for (size_t i = 0; i < length; ++i) {
        if (one_coordinate(p.dep[i])) continue;
        const Op& op = ops[i];
        // A loop (sum, product, integral) runs its body with every variable of the point: it reads all.
        if (is_loop(op.tag)) {
            for (bool& r : coordinate_read) r = true;
            continue;
        }
        const int slot = op.tag == OpTag::Var ? slot_of(op.arg) : reads_slot(op.tag) ? op.arg : -1;
        for (int c = 0; c < 3; ++c) coordinate_read[c] = coordinate_read[c] || slot == COORD_SLOT[c];
    }
    for (bool& r : coordinate_read) r = r || derived_read;
    auto gather = [&](double* d, uint8_t dep, int32_t r, size_t start, size_t live) {
        if (dep == 0) {
            const double value = p.kept[0][static_cast<size_t>(r) * count[0]];
            fill(d, [value] { return value; });
            return;
        }
        const int c = dep == 1 ? 0 : dep == 2 ? 1 : 2;
        const double* source = &p.kept[c][static_cast<size_t>(r) * count[c]];
        const uint32_t* at = pick[c] + start;
        for (size_t i = 0; i < live; ++i) d[i] = source[at[i]];
        zero_tail(d, live);
    };
    for (size_t start = 0; start < n; start += BLOCK) {
        const size_t live = std::min(BLOCK, n - start);
        for (int c = 0; c < 3; ++c) {
            if (!coordinate_read[c]) continue;
            double* d = scratch.var[COORD_SLOT[c]];
            const uint32_t* at = pick[c] + start;
            for (size_t i = 0; i < live; ++i) d[i] = coords[c][at[i]];
            zero_tail(d, live);
            row[COORD_SLOT[c]] = d;
        }
        const double* x = row[SLOT_X];
        const double* y = row[SLOT_Y];
        const double* z = row[SLOT_Z];
        if (p.read & bit(SLOT_THETA)) {
            for (size_t i = 0; i < live; ++i) scratch.var[SLOT_THETA][i] = std::atan2(y[i], x[i]);
            zero_tail(scratch.var[SLOT_THETA], live);
            row[SLOT_THETA] = scratch.var[SLOT_THETA];
        }
        if (p.read & bit(SLOT_R)) {
            for (size_t i = 0; i < live; ++i) scratch.var[SLOT_R][i] = std::hypot(x[i], y[i]);
            zero_tail(scratch.var[SLOT_R], live);
            row[SLOT_R] = scratch.var[SLOT_R];
        }
        if ((p.read & bit(SLOT_RHO)) && p.slot_dep[SLOT_RHO] != 0) {
            for (size_t i = 0; i < live; ++i)
                scratch.var[SLOT_RHO][i] = std::sqrt(z[i] * z[i] + (y[i] * y[i] + x[i] * x[i]));
            zero_tail(scratch.var[SLOT_RHO], live);
            row[SLOT_RHO] = scratch.var[SLOT_RHO];
        }
        int top = -1;
        for (size_t i = 0; i < length; ++i) {
            const Op& op = ops[i];
            const uint8_t d = p.dep[i];
            if (!one_coordinate(d)) {
                run_op(op, stack, top, row, scratch, live, Nesting{e, 0});
                continue;
            }
            top += stack_effect(op.tag);
            if (p.value_row[i] != NOT_KEPT) gather(stack[top], d, p.value_row[i], start, live);
            if (p.temp_row[i] != NOT_KEPT) gather(scratch.var[op.arg], d, p.temp_row[i], start, live);
        }
        assert(top == 0 && "not a well-formed program");
        std::memcpy(out + start, stack[0], live * sizeof(double));
    }
}

} // namespace expr

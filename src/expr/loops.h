// Running the bodies of sums, products and integrals, shared by the scalar and the batched evaluator so
// that both give the same bits. Internal to the expression module.
#pragma once

#include "expr/expr.h"

namespace expr::detail {

// What a loop and the loops inside it may still run: MAX_LOOP_TERMS bodies in all (every term of a sum or
// product, every point an integral evaluates its integrand at). Each loop outside any other starts a
// fresh count, so it never depends on what ran before; where it runs out the loop is NaN.
struct Work {
    double remaining = MAX_LOOP_TERMS;
};

// Runs loop instruction `op` of `root` over bounds a and b. `context` holds the value of every slot the
// body may read (SLOT_COUNT values: the variables, r, rho, the parameters and the locals of the loops
// around it); the loop's own local is written into it as it goes. `work` is that of the loops around
// (null for a loop outside any other); `report` may be null.
double run_loop(const Expr& root, const Op& op, double a, double b, double* context, EvalReport* report,
                Work* work = nullptr);

// Whether a body runs loops of its own.
bool has_loops(const Expr& body);

// The number of terms of a sum or product over a .. b: round(b) - round(a) + 1, at most 0 for none, NaN
// when the bounds are NaN or infinite or the count passes MAX_LOOP_TERMS.
double loop_terms(double a, double b);

// The value a sum or product starts from when it has no term.
inline double empty_loop(OpTag tag) { return tag == OpTag::Prod ? 1.0 : 0.0; }

} // namespace expr::detail

// Where the optimised instructions find each stored variable (VarSlot order), shared by the
// evaluators so they agree on the numbering.
#pragma once

#include "expr/expr.h"

namespace expr::detail {

inline constexpr double EvalVars::*SLOT_FIELDS[SLOT_R] = {
    &EvalVars::x,     &EvalVars::y, &EvalVars::z, &EvalVars::w, &EvalVars::u, &EvalVars::v,
    &EvalVars::theta, &EvalVars::t, &EvalVars::a, &EvalVars::b, &EvalVars::c, &EvalVars::ans};

} // namespace expr::detail

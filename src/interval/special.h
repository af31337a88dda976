// Internal to the interval module: enclosures of the special functions (erfc, Ei, Lambert W, ...), each
// from the language's own value (Boost.Math) at the ends of pieces where the function is monotone.
#pragma once

#include "expr/expr.h"
#include "interval/interval.h"

namespace interval {

// The special function `f` over x; an undecorated unbounded set for those without an enclosure.
Set call_special_one(expr::OneArgFn f, const Set& x);
Set call_special_two(expr::TwoArgFn f, const Set& a, const Set& b);

} // namespace interval

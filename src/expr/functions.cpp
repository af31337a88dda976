// Out-of-line entry points to the built-in functions; the bodies live in builtins.h.
#include "expr/builtins.h"

namespace expr {

double call_one(OneArgFn f, double x) { return builtin::one(f, x); }

double call_two(TwoArgFn f, double a, double b) { return builtin::two(f, a, b); }

double call_three(ThreeArgFn f, double p, double q, double s) { return builtin::three(f, p, q, s); }

} // namespace expr

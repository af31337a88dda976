// Out-of-line entry points to the built-in functions (the bodies live in builtins.h), and the dispatch of
// the functions that came later.
#include "expr/builtins.h"
#include "expr/special.h"

namespace expr {

namespace builtin {

// Dispatches the OneArgFn ids from Erfc onward to special.h; an id not listed falls through to
// NAN_VALUE.
double one_later(OneArgFn f, double x) {
    switch (f) {
    case OneArgFn::Erfc:
        return special::erfc(x);
    case OneArgFn::Erfinv:
        return special::erfinv(x);
    case OneArgFn::AiryAi:
        return special::airy_ai(x);
    case OneArgFn::AiryBi:
        return special::airy_bi(x);
    case OneArgFn::Ei:
        return special::ei(x);
    case OneArgFn::Si:
        return special::si(x);
    case OneArgFn::Ci:
        return special::ci(x);
    case OneArgFn::Shi:
        return special::shi(x);
    case OneArgFn::Chi:
        return special::chi(x);
    case OneArgFn::Li:
        return special::li(x);
    case OneArgFn::LambertW:
        return special::lambert_w(x);
    case OneArgFn::Zeta:
        return special::zeta(x);
    case OneArgFn::Digamma:
        return special::digamma(x);
    case OneArgFn::Lngamma:
        return special::lngamma(x);
    case OneArgFn::EllipK:
        return special::ellip_k(x);
    case OneArgFn::EllipE:
        return special::ellip_e(x);
    case OneArgFn::FresnelS:
        return special::fresnel_s(x);
    case OneArgFn::FresnelC:
        return special::fresnel_c(x);
    // These four ids have no name in the language and are reached only through derivatives.
    case OneArgFn::AiryAiPrime:
        return special::airy_ai_prime(x);
    case OneArgFn::AiryBiPrime:
        return special::airy_bi_prime(x);
    case OneArgFn::SincPrime:
        return special::sinc_prime(x);
    case OneArgFn::EllipD:
        return special::ellip_d(x);
    default:
        break;
    }
    return NAN_VALUE;
}

// Handles the special functions of an order and x (order first), then the condition ids, which
// return signed distances.
double two_later(TwoArgFn f, double a, double b) {
    switch (f) {
    case TwoArgFn::BesselJ:
        return special::bessel_j(a, b);
    case TwoArgFn::BesselY:
        return special::bessel_y(a, b);
    case TwoArgFn::BesselI:
        return special::bessel_i(a, b);
    case TwoArgFn::BesselK:
        return special::bessel_k(a, b);
    case TwoArgFn::Polygamma:
        return special::polygamma(a, b);
    case TwoArgFn::LowerGamma:
        return special::lower_gamma(a, b);
    case TwoArgFn::UpperGamma:
        return special::upper_gamma(a, b);
    case TwoArgFn::ZetaDerivative:
        return special::zeta_derivative(a, b);
    // Conditions: see the table at OneArgFn in expr.h.
    case TwoArgFn::Less:
        // Equal sides give +0.0, so the strict comparison is false on the boundary; Less(1, 3)
        // gives -2, which is true.
        return a == b ? 0.0 : a - b;
    case TwoArgFn::LessEqual:
        // -0.0 at equality makes condition_holds true on the boundary itself.
        return a == b ? -0.0 : a - b;
    case TwoArgFn::Greater:
        return a == b ? 0.0 : b - a;
    case TwoArgFn::GreaterEqual:
        return a == b ? -0.0 : b - a;
    case TwoArgFn::Equal:
        // Unequal sides give a positive |a - b|, which is false; Equal(2, 5) gives 3.
        return a == b ? -0.0 : std::fabs(a - b);
    case TwoArgFn::NotEqual:
        return a == b ? 0.0 : -std::fabs(a - b);
    case TwoArgFn::And:
        // The explicit check makes NaN on either side yield NaN. Otherwise the larger distance is
        // negative only when both are true: And(-1, 2) gives 2, which is false.
        return std::isnan(a) || std::isnan(b) ? NAN_VALUE : max_number(a, b);
    case TwoArgFn::Or:
        // The smaller distance is negative when either side is: Or(-1, 2) gives -1, which is true.
        return min_number(a, b);
    case TwoArgFn::Restrict:
        // b is the condition and a is the value it guards.
        return condition_holds(b) ? a : NAN_VALUE;
    default:
        break;
    }
    return NAN_VALUE;
}

} // namespace builtin

// The three entry points forward to the builtin dispatchers, so every evaluator reaches the same
// code.
double call_one(OneArgFn f, double x) { return builtin::one(f, x); }

double call_two(TwoArgFn f, double a, double b) { return builtin::two(f, a, b); }

double call_three(ThreeArgFn f, double p, double q, double s) { return builtin::three(f, p, q, s); }

} // namespace expr

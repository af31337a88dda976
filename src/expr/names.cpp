// Name table. Looked up once per identifier at parse time, never during evaluation.
#include "expr/names.h"

#include <string>
#include <unordered_map>

#include "expr/expr.h"
#include "expr/numbers.h"

namespace expr::detail {

namespace {

// The braces fill NameInfo in field order: kind, id, arity, variadic, value, then yields, which
// stays false unless set.
NameInfo var(Var v) { return NameInfo{NameInfo::Variable, static_cast<uint8_t>(v), 0, false, 0.0}; }
NameInfo constant(double value) { return NameInfo{NameInfo::Constant, 0, 0, false, value}; }
NameInfo fn1(OneArgFn f) { return NameInfo{NameInfo::Function1, static_cast<uint8_t>(f), 1, false, 0.0}; }
NameInfo fn2(TwoArgFn f, bool variadic) {
    return NameInfo{NameInfo::Function2, static_cast<uint8_t>(f), 2, variadic, 0.0};
}
NameInfo fn3(ThreeArgFn f) { return NameInfo{NameInfo::Function3, static_cast<uint8_t>(f), 3, false, 0.0}; }
// Only sets yields, keeping everything else about the entry; see NameInfo for what yields means.
NameInfo later(NameInfo info) {
    info.yields = true;
    return info;
}
// Calculus calls have arity 0 here, since their arguments are not all values, and are created with
// yields already true.
NameInfo calculus(Calculus c) {
    return NameInfo{NameInfo::CalculusCall, static_cast<uint8_t>(c), 0, false, 0.0, true};
}

const std::unordered_map<std::string_view, NameInfo>& table() {
    using F = OneArgFn;
    // A function-local static is built once, on first use, and C++ makes that initialisation
    // thread-safe. The keys are views of string literals, so they never dangle. Aliases such as
    // "th", "arcsin", "log10" or "heaviside" copy the NameInfo of the name they stand for, so both
    // spellings behave identically.
    static const std::unordered_map<std::string_view, NameInfo> names = {
        {"x", var(VAR_X)},
        {"y", var(VAR_Y)},
        {"z", var(VAR_Z)},
        {"w", var(VAR_W)},
        {"u", var(VAR_U)},
        {"v", var(VAR_V)},
        {"theta", var(VAR_THETA)},
        {"th", var(VAR_THETA)},
        {"r", var(VAR_R)},
        {"rho", var(VAR_RHO)},
        {"t", var(VAR_T)},
        {"a", var(VAR_A)},
        {"b", var(VAR_B)},
        {"c", var(VAR_C)},
        {"ans", var(VAR_ANS)},

        {"e", constant(2.718281828459045)},
        {"pi", constant(PI)},
        {"tau", constant(TAU)},
        {"phi", constant(1.618033988749895)},

        {"sin", fn1(F::Sin)},
        {"cos", fn1(F::Cos)},
        {"tan", fn1(F::Tan)},
        {"sec", fn1(F::Sec)},
        {"csc", fn1(F::Csc)},
        {"cot", fn1(F::Cot)},
        {"asin", fn1(F::Asin)},
        {"arcsin", fn1(F::Asin)},
        {"acos", fn1(F::Acos)},
        {"arccos", fn1(F::Acos)},
        {"atan", fn1(F::Atan)},
        {"arctan", fn1(F::Atan)},
        {"sinh", fn1(F::Sinh)},
        {"cosh", fn1(F::Cosh)},
        {"tanh", fn1(F::Tanh)},
        {"asinh", fn1(F::Asinh)},
        {"acosh", fn1(F::Acosh)},
        {"atanh", fn1(F::Atanh)},
        {"sqrt", fn1(F::Sqrt)},
        {"cbrt", fn1(F::Cbrt)},
        {"abs", fn1(F::Abs)},
        {"ln", fn1(F::Ln)},
        {"log", fn1(F::Log)},
        {"log10", fn1(F::Log)},
        {"log2", fn1(F::Log2)},
        {"exp", fn1(F::Exp)},
        {"floor", fn1(F::Floor)},
        {"ceil", fn1(F::Ceil)},
        {"round", fn1(F::Round)},
        {"fract", fn1(F::Fract)},
        {"sign", fn1(F::Sign)},
        {"sgn", fn1(F::Sign)},
        {"sinc", fn1(F::Sinc)},
        {"step", fn1(F::Step)},
        {"heaviside", fn1(F::Step)},
        {"sq", fn1(F::Sq)},
        {"square", fn1(F::Sq)},
        {"tri", fn1(F::Tri)},
        {"triangle", fn1(F::Tri)},
        {"saw", fn1(F::Saw)},
        {"sawtooth", fn1(F::Saw)},
        {"sigmoid", fn1(F::Sigmoid)},
        {"logistic", fn1(F::Sigmoid)},
        {"erf", fn1(F::Erf)},
        {"gamma", fn1(F::Gamma)},
        {"fact", fn1(F::Fact)},
        {"factorial", fn1(F::Fact)},
        {"j0", fn1(F::J0)},
        {"besselj0", fn1(F::J0)},

        {"atan2", fn2(TwoArgFn::Atan2, false)},
        {"min", fn2(TwoArgFn::Min, true)},
        {"max", fn2(TwoArgFn::Max, true)},
        {"pow", fn2(TwoArgFn::Pow, false)},
        {"mod", fn2(TwoArgFn::Mod, false)},
        {"hypot", fn2(TwoArgFn::Hypot, true)},

        {"clamp", fn3(ThreeArgFn::Clamp)},
        {"lerp", fn3(ThreeArgFn::Lerp)},
        {"ifpos", fn3(ThreeArgFn::Ifpos)},

        {"erfc", later(fn1(F::Erfc))},
        {"erfinv", later(fn1(F::Erfinv))},
        {"airyai", later(fn1(F::AiryAi))},
        {"airybi", later(fn1(F::AiryBi))},
        {"ei", later(fn1(F::Ei))},
        {"si", later(fn1(F::Si))},
        {"ci", later(fn1(F::Ci))},
        {"shi", later(fn1(F::Shi))},
        {"chi", later(fn1(F::Chi))},
        {"li", later(fn1(F::Li))},
        {"lambertw", later(fn1(F::LambertW))},
        {"zeta", later(fn1(F::Zeta))},
        {"digamma", later(fn1(F::Digamma))},
        {"lngamma", later(fn1(F::Lngamma))},
        {"ellipk", later(fn1(F::EllipK))},
        {"ellipe", later(fn1(F::EllipE))},
        {"fresnels", later(fn1(F::FresnelS))},
        {"fresnelc", later(fn1(F::FresnelC))},
        {"besselj", later(fn2(TwoArgFn::BesselJ, false))},
        {"bessely", later(fn2(TwoArgFn::BesselY, false))},
        {"besseli", later(fn2(TwoArgFn::BesselI, false))},
        {"besselk", later(fn2(TwoArgFn::BesselK, false))},
        {"polygamma", later(fn2(TwoArgFn::Polygamma, false))},
        {"lowergamma", later(fn2(TwoArgFn::LowerGamma, false))},
        {"uppergamma", later(fn2(TwoArgFn::UpperGamma, false))},

        {"sum", calculus(Calculus::Sum)},
        {"prod", calculus(Calculus::Prod)},
        {"int", calculus(Calculus::Int)},
        {"diff", calculus(Calculus::Diff)},
    };
    return names;
}

} // namespace

NameInfo lookup_name(std::string_view name) {
    // Any longer name is answered Unknown without hashing, so an 11-character identifier never
    // reaches the map. Adding a longer built-in name requires raising MAX_BUILTIN_NAME, or the new
    // name could never be found.
    if (name.size() > MAX_BUILTIN_NAME) return {};
    const auto& names = table();
    auto it = names.find(name);
    // NameInfo{} has kind Unknown. Keys are all lower case and the comparison is exact, so callers
    // must pass lower-cased names.
    return it == names.end() ? NameInfo{} : it->second;
}

} // namespace expr::detail

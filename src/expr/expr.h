// Expression language: lexer and parser (text -> Expr), evaluator, equation classifier.
//
// [SECTION] Result type
// [SECTION] Expr and its instructions
// [SECTION] Evaluation
// [SECTION] Equation classification
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace expr {

//-----------------------------------------------------------------------------
// [SECTION] Result type
//-----------------------------------------------------------------------------

// Either a value or a short English error text shown next to the input.
template <class T>
using Result = std::variant<T, std::string>;

template <class T>
inline bool is_ok(const Result<T>& r) { return r.index() == 0; }
template <class T>
inline const T& value_of(const Result<T>& r) { return std::get<0>(r); }
template <class T>
inline const std::string& error_of(const Result<T>& r) { return std::get<1>(r); }
// Pointer to the value, or nullptr when the result is an error.
template <class T>
inline const T* ok_ptr(const Result<T>& r) { return std::get_if<0>(&r); }

//-----------------------------------------------------------------------------
// [SECTION] Expr and its instructions
//-----------------------------------------------------------------------------

// The parser emits the first twelve tags (Const .. CallThree). The optimiser (ParseOptions::optimize)
// rewrites the program with the fused tags after them, which avoid a push or a dispatch each. In the
// comments below T is the top of the stack, c the float operand and V the value of the variable in
// slot `arg` (see VarSlot). Each does the IEEE operations of the instructions it replaces (the operands
// of + and * may trade places), except the power reductions marked below.
enum class OpTag : uint8_t {
    Const, Var, Neg, Add, Sub, Mul, Div, Rem, Pow, CallOne, CallTwo, CallThree,
    // Pushes.
    Load,     // push V
    LoadMulC, // push c * V
    LoadAddC, // push V + c
    LoadSubC, // push V - c
    LoadDivC, // push V / c
    LoadSq,   // push V * V          (V^2)
    LoadCube, // push (V * V) * V    (V^3, within 1 ulp of pow)
    LoadPow4, // push V^4            (builtin::fourth_power, within 1 ulp of pow)
    // T combined with the constant c.
    AddC,   // T + c
    SubC,   // T - c
    CSub,   // c - T
    MulC,   // c * T
    DivC,   // T / c
    CDiv,   // c / T
    PowC,   // pow(T, c)
    Square, // T * T               (T^2)
    Cube,   // (T * T) * T         (T^3, within 1 ulp of pow)
    Pow4,   // T^4                 (builtin::fourth_power, within 1 ulp of pow)
    // T combined with a variable.
    AddV, // T + V
    SubV, // T - V
    VSub, // V - T
    MulV, // T * V
    DivV, // T / V
    VDiv, // V / T
    // Work shared between equal sub-expressions; the kept value is later read as the variable of its
    // temporary slot, by any instruction that reads a variable.
    Keep,   // slot `arg` = T
    SinCos, // T = sin(T), slot `arg` = cos(T) (one sincos call: the same bits as sin and cos)
    CosSin, // T = cos(T), slot `arg` = sin(T)
    // Loops, emitted by the parser like the first twelve. They pop the bounds a (second) and b (top) and push
    // the result; `arg` is the level of the loop's local variable (Var VAR_LOCAL + arg), `value` the index of
    // the body in Expr::bodies, run with that local set:
    Sum,      // Σ body for n = round(a) .. round(b): the terms added in order, first term first (0 if none)
    Prod,     // Π body, likewise (1 if none)
    Integral, // ∫ body dt from a to b, adaptive quadrature (integral.h)
    Count
};

// The most terms a sum or product may have; more give NaN (or an error when the bounds are constant).
inline constexpr double MAX_LOOP_TERMS = 1e6;

constexpr bool is_loop(OpTag tag) { return tag == OpTag::Sum || tag == OpTag::Prod || tag == OpTag::Integral; }

// Values pushed (positive) or popped (negative) by one instruction.
constexpr int stack_effect(OpTag tag) {
    switch (tag) {
    case OpTag::Const:
    case OpTag::Var:
    case OpTag::Load:
    case OpTag::LoadMulC:
    case OpTag::LoadAddC:
    case OpTag::LoadSubC:
    case OpTag::LoadSq:
    case OpTag::LoadCube:
    case OpTag::LoadPow4:
    case OpTag::LoadDivC:
        return 1;
    case OpTag::Add:
    case OpTag::Sub:
    case OpTag::Mul:
    case OpTag::Div:
    case OpTag::Rem:
    case OpTag::Pow:
    case OpTag::CallTwo:
    case OpTag::Sum:
    case OpTag::Prod:
    case OpTag::Integral:
        return -1;
    case OpTag::CallThree:
        return -2;
    default:
        return 0;
    }
}

// Whether the instruction reads the variable in slot `arg` (the optimised instructions; Var reads by
// Var index).
constexpr bool reads_slot(OpTag tag) {
    switch (tag) {
    case OpTag::Load:
    case OpTag::LoadMulC:
    case OpTag::LoadAddC:
    case OpTag::LoadSubC:
    case OpTag::LoadDivC:
    case OpTag::LoadSq:
    case OpTag::LoadCube:
    case OpTag::LoadPow4:
    case OpTag::AddV:
    case OpTag::SubV:
    case OpTag::VSub:
    case OpTag::MulV:
    case OpTag::DivV:
    case OpTag::VDiv:
        return true;
    default:
        return false;
    }
}

// Variable indices: the operand of Var and the bit of Expr::vars_used.
enum Var : uint8_t {
    VAR_X = 0, VAR_Y, VAR_Z, VAR_W, VAR_U, VAR_V, VAR_THETA, VAR_R, VAR_RHO,
    VAR_T, VAR_A, VAR_B, VAR_C, VAR_ANS, VAR_COUNT
};

// User parameters (sliders of the definitions table, see definitions.h): Var operands VAR_PARAM + p for
// parameter p < MAX_PARAMS, read from EvalVars::params[p]; bit p of Expr::params_used.
inline constexpr int VAR_PARAM = VAR_COUNT;
inline constexpr int MAX_PARAMS = 64;
// The local variables of sums, products and integrals: Var operand VAR_LOCAL + level, level being the
// number of loops around the one that binds it. At most MAX_LOCALS loops nest.
inline constexpr int VAR_LOCAL = VAR_PARAM + MAX_PARAMS;
inline constexpr int MAX_LOCALS = 8;

// Function ids: the operand of CallOne, CallTwo and CallThree. New ids only ever go at the end, before
// Count, so that a program keeps its meaning. The ids after the named built-ins have no name in the
// language: the parser emits them for comparisons, conditions and restrictions, and derivatives use them.
enum class OneArgFn : uint8_t {
    Sin, Cos, Tan, Sec, Csc, Cot, Asin, Acos, Atan, Sinh, Cosh, Tanh, Asinh, Acosh, Atanh,
    Sqrt, Cbrt, Abs, Ln, Log, Log2, Exp, Floor, Ceil, Round, Fract, Sign, Sinc, Step, Sq,
    Tri, Saw, Sigmoid, Erf, Gamma, Fact, J0,
    // Special functions (special.h).
    Erfc, Erfinv, AiryAi, AiryBi, Ei, Si, Ci, Shi, Chi, Li, LambertW, Zeta, Digamma, Lngamma, EllipK, EllipE,
    FresnelS, FresnelC,
    // Without a name: derivatives of built-ins.
    AiryAiPrime, AiryBiPrime, SincPrime, EllipD,
    Count
};
enum class TwoArgFn : uint8_t {
    Atan2, Min, Max, Pow, Mod, Hypot,
    // Special functions of an order or parameter (first argument) and x.
    BesselJ, BesselY, BesselI, BesselK, Polygamma, LowerGamma, UpperGamma,
    // Without a name: the k-th derivative of zeta, then comparisons and conditions (see below).
    ZetaDerivative, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual, And, Or, Restrict,
    Count
};
enum class ThreeArgFn : uint8_t { Clamp, Lerp, Ifpos, Select, Count };

// Conditions are numbers, so that every evaluator runs them as any other function. A comparison gives a
// signed distance whose sign is the answer: negative (-0.0 included) is true, positive (+0.0 included) is
// false, NaN is undefined (an operand was NaN). Where the two sides are equal, a non-strict comparison gives
// -0.0 and a strict one +0.0, so a region's boundary is on the right side. Drawing code reads a whole-row
// condition as a field whose sign is the region (FormKind::Inequality, relation LessEqual or Less).
//
//   function                      value
//   Less(a, b)       a < b        a == b ? +0 : a - b
//   LessEqual(a, b)  a <= b       a == b ? -0 : a - b
//   Greater(a, b)    a > b        a == b ? +0 : b - a
//   GreaterEqual     a >= b       a == b ? -0 : b - a
//   Equal(a, b)      a = b        a == b ? -0 : |a - b|
//   NotEqual(a, b)   a != b       a == b ? +0 : -|a - b|
//   And(p, q)        p and q      NaN if either is NaN, else the larger (+0 above -0)
//   Or(p, q)         p or q       the smaller (-0 below +0); one NaN side gives the other
//   Neg(p)           not p        the sign flipped (NaN stays NaN)
//   Restrict(v, p)   v {p}        v where p is true, else NaN
//   Select(p, v, w)  {p: v, w}    NaN where p is NaN, v where p is true, else w
inline bool condition_holds(double p) { return (p < 0.0 || (p == 0.0 && std::signbit(p))); }

// Where the optimised instructions (Load .. CosSin) find a variable: the twelve EvalVars fields in
// their declaration order, the derived r and rho, the temporaries that Keep, SinCos and CosSin
// write, then the user parameters. The parser's Var instruction keeps the Var index.
enum VarSlot : uint8_t {
    SLOT_X = 0, SLOT_Y, SLOT_Z, SLOT_W, SLOT_U, SLOT_V, SLOT_THETA, SLOT_T, SLOT_A, SLOT_B, SLOT_C, SLOT_ANS,
    SLOT_R, SLOT_RHO, SLOT_TEMP // the first temporary
};
inline constexpr int MAX_TEMPS = 8;
inline constexpr int SLOT_PARAM = SLOT_TEMP + MAX_TEMPS;       // parameter p is in slot SLOT_PARAM + p
inline constexpr int SLOT_LOCAL = SLOT_PARAM + MAX_PARAMS;     // local variable of level l: SLOT_LOCAL + l
inline constexpr int SLOT_COUNT = SLOT_LOCAL + MAX_LOCALS;     // every slot an instruction may name

// The slot holding variable `var` (a Var index, VAR_PARAM + p for parameter p, VAR_LOCAL + l for a local).
constexpr uint8_t slot_of(int var) {
    constexpr uint8_t SLOTS[VAR_COUNT] = {SLOT_X, SLOT_Y,   SLOT_Z, SLOT_W, SLOT_U, SLOT_V, SLOT_THETA,
                                          SLOT_R, SLOT_RHO, SLOT_T, SLOT_A, SLOT_B, SLOT_C, SLOT_ANS};
    return var < VAR_COUNT ? SLOTS[var] : static_cast<uint8_t>(SLOT_PARAM + (var - VAR_PARAM));
}

// One postfix instruction: a tag, a one-byte operand (variable or function id) and a float operand.
struct Op {
    OpTag tag = OpTag::Const;
    uint8_t arg = 0;
    double value = 0.0;
};

// The deepest evaluation stack a parsed program may reach; the evaluator's stack has 128 slots.
inline constexpr int MAX_STACK_DEPTH = 120;
inline constexpr int EVAL_STACK_SLOTS = 128;

// A compiled expression: flat postfix program plus the sets of variables and parameters it reads.
// User functions and derived parameters are already expanded: what is read through them is listed.
struct Expr {
    std::vector<Op> ops;
    uint16_t vars_used = 0;
    uint64_t params_used = 0; // bit p: parameter p (slot SLOT_PARAM + p); must cover every one read
    // The bodies of the loop instructions, in one list for the program and all its bodies (a body's own
    // `bodies` stays empty): a loop anywhere names its body by index, and a body only names bodies before
    // it. A body reads its loop's local and those of the loops around it; vars_used and params_used of a
    // program include what its bodies read (locals excepted).
    std::vector<Expr> bodies;

    bool uses(int var) const { return (vars_used >> var) & 1u; }
    bool uses_param(int p) const { return (params_used >> p) & 1u; }
};

// Equal programs bit for bit (operands, constants' bits and the read sets).
bool same_program(const Expr& a, const Expr& b);

// True when the program or one of its bodies restricts a value or chooses one by a condition ({p},
// piecewise): where it is undefined may then be a condition's boundary, which curve samplers look for.
bool has_conditions(const Expr& e);

class Definitions;

struct ParseOptions {
    bool optimize = true;      // fold constant sub-trees and fuse instructions (same results, bit for bit)
    bool reduce_powers = true; // with optimize: x^2, x^3, x^4 without pow (may differ from pow by 1 ulp)
    // User parameters and functions (definitions.h). A name the language knows always keeps its
    // meaning; only a name that would be an unknown identifier is looked up here. Must outlive the call.
    const Definitions* definitions = nullptr;
};

// Compiles one expression text; the error is one of the parser's fixed messages.
Result<Expr> parse(std::string_view text);
// The same with explicit options; parse(text) uses the defaults.
Result<Expr> parse(std::string_view text, ParseOptions options);

// Rewrites a well-formed parser program into its optimised equivalent (what parse does by default).
Expr optimize(const Expr& program, bool reduce_powers = true);

//-----------------------------------------------------------------------------
// [SECTION] Evaluation
//-----------------------------------------------------------------------------

// Values an expression is evaluated against; r and rho are derived from x, y, z.
struct EvalVars {
    double x = 0, y = 0, z = 0, w = 0, u = 0, v = 0, theta = 0, t = 0, a = 0, b = 0, c = 0, ans = 0;
    // MAX_PARAMS values of the user parameters (Definitions::values()); null reads every one as 0.
    const double* params = nullptr;
};

// Runs the program; never fails and never allocates. An empty program gives 0.
double eval(const Expr& e, const EvalVars& vars);

// What a run of a program with integrals, sums or products can tell besides its value (the calculator
// shows it).
struct EvalReport {
    int integrals = 0;           // integrals worked out
    double integral_error = 0.0; // the largest estimated absolute error among them
    bool integral_failed = false;  // one did not converge: its value is NaN
    bool too_many_terms = false;   // a sum or product would have had more than MAX_LOOP_TERMS terms: NaN
};
// eval, noting in `report` what happened in the loops.
double eval(const Expr& e, const EvalVars& vars, EvalReport& report);

// The plain one-instruction-at-a-time evaluator of parser programs (ParseOptions{.optimize = false}),
// kept as the reference the optimised evaluators are checked against; NaN for an optimised program.
double eval_reference(const Expr& e, const EvalVars& vars);

// The built-in functions, shared by every evaluator so all give identical bits.
double call_one(OneArgFn f, double x);
double call_two(TwoArgFn f, double a, double b);
double call_three(ThreeArgFn f, double p, double q, double s);

//-----------------------------------------------------------------------------
// [SECTION] Equation classification
//-----------------------------------------------------------------------------

enum class Relation : uint8_t { Less = 0, LessEqual = 1, Greater = 2, GreaterEqual = 3 };
// Non-strict relations (<=, >=) have bit 0 set.
inline bool is_non_strict(Relation r) { return (static_cast<uint8_t>(r) & 1u) != 0; }

// The first six kinds carry one expression in exprs[0]; Inequality carries F = lhs - rhs in
// exprs[0] plus `relation`; Parametric2 uses exprs[0..1], Parametric3 exprs[0..2].
// Point2 ((x, y)) and Point3 ((x, y, z)) carry their coordinates in exprs[0..1] and exprs[0..2].
enum class FormKind : uint8_t {
    Expression = 0, ExplicitY, ExplicitZ, ExplicitW, Polar, Implicit, Inequality, Parametric2, Parametric3,
    Point2, Point3
};

struct EquationForm {
    FormKind kind = FormKind::Expression;
    Relation relation = Relation::Less;
    std::array<Expr, 3> exprs;

    const Expr& expr() const { return exprs[0]; }
    // Whether any of the expressions reads parameter p (directly or through definitions).
    bool uses_param(int p) const {
        return exprs[0].uses_param(p) || exprs[1].uses_param(p) || exprs[2].uses_param(p);
    }
};

// Splits an equation text into its form; the error is one of the fixed messages.
Result<EquationForm> classify(std::string_view text);
// The same with explicit parse options for the expressions; classify(text) uses the defaults.
Result<EquationForm> classify(std::string_view text, ParseOptions options);

// Short row badges of the 2D and 3D equation lists ("ERR" for an error).
const char* badge_2d(const Result<EquationForm>& form);
const char* badge_3d(const Result<EquationForm>& form);

} // namespace expr

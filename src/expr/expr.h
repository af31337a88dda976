// Expression language: lexer and parser (text -> Expr), evaluator, equation classifier.
//
// [SECTION] Result type
// [SECTION] Expr and its instructions
// [SECTION] Evaluation
// [SECTION] Equation classification
#pragma once

#include <array>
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

enum class OpTag : uint8_t { Const, Var, Neg, Add, Sub, Mul, Div, Rem, Pow, CallOne, CallTwo, CallThree };

// Variable indices: the operand of Var and the bit of Expr::vars_used.
enum Var : uint8_t {
    VAR_X = 0, VAR_Y, VAR_Z, VAR_W, VAR_U, VAR_V, VAR_THETA, VAR_R, VAR_RHO,
    VAR_T, VAR_A, VAR_B, VAR_C, VAR_ANS, VAR_COUNT
};

enum class OneArgFn : uint8_t {
    Sin, Cos, Tan, Sec, Csc, Cot, Asin, Acos, Atan, Sinh, Cosh, Tanh, Asinh, Acosh, Atanh,
    Sqrt, Cbrt, Abs, Ln, Log, Log2, Exp, Floor, Ceil, Round, Fract, Sign, Sinc, Step, Sq,
    Tri, Saw, Sigmoid, Erf, Gamma, Fact, J0, Count
};
enum class TwoArgFn : uint8_t { Atan2, Min, Max, Pow, Mod, Hypot, Count };
enum class ThreeArgFn : uint8_t { Clamp, Lerp, Ifpos, Count };

// One postfix instruction: a tag, a one-byte operand (variable or function id) and a float operand.
struct Op {
    OpTag tag = OpTag::Const;
    uint8_t arg = 0;
    double value = 0.0;
};

// The deepest evaluation stack a parsed program may reach; the evaluator's stack has 128 slots.
inline constexpr int MAX_STACK_DEPTH = 120;
inline constexpr int EVAL_STACK_SLOTS = 128;

// A compiled expression: flat postfix program plus the set of variables it reads.
struct Expr {
    std::vector<Op> ops;
    uint16_t vars_used = 0;

    bool uses(int var) const { return (vars_used >> var) & 1u; }
};

// Compiles one expression text; the error is one of the parser's fixed messages.
Result<Expr> parse(std::string_view text);

//-----------------------------------------------------------------------------
// [SECTION] Evaluation
//-----------------------------------------------------------------------------

// Values an expression is evaluated against; r and rho are derived from x, y, z.
struct EvalVars {
    double x = 0, y = 0, z = 0, w = 0, u = 0, v = 0, theta = 0, t = 0, a = 0, b = 0, c = 0, ans = 0;
};

// Runs the program; never fails and never allocates. An empty program gives 0.
double eval(const Expr& e, const EvalVars& vars);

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
enum class FormKind : uint8_t {
    Expression = 0, ExplicitY, ExplicitZ, ExplicitW, Polar, Implicit, Inequality, Parametric2, Parametric3
};

struct EquationForm {
    FormKind kind = FormKind::Expression;
    Relation relation = Relation::Less;
    std::array<Expr, 3> exprs;

    const Expr& expr() const { return exprs[0]; }
};

// Splits an equation text into its form; the error is one of the fixed messages.
Result<EquationForm> classify(std::string_view text);

// Short row badges of the 2D and 3D equation lists ("ERR" for an error).
const char* badge_2d(const Result<EquationForm>& form);
const char* badge_3d(const Result<EquationForm>& form);

} // namespace expr

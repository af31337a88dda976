// Exact derivatives: the parser program is turned into an expression graph (equal sub-expressions are one
// node), differentiated node by node with a rule per instruction and built-in, simplified as it is built,
// and written back as a parser program, which the optimiser then compiles like any text.
//
// [SECTION] Graph
// [SECTION] Simplifying constructors
// [SECTION] From a program and back
// [SECTION] Rules
//
// Functions with jumps or corners have their derivative almost everywhere and NaN where there is none
// (abs at 0, floor at the integers, a piecewise value branch by branch). Where a rule's formula is defined
// beyond the function's domain (1/x for ln x) it is restricted to the domain. A derivative with respect to an order or parameter that has no
// formula here (besselj(n, x) in n) is NaN.
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "expr/body.h"
#include "expr/builtins.h"
#include "expr/loops.h"
#include "expr/program.h"

namespace expr::detail {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Graph
//-----------------------------------------------------------------------------

using Id = int32_t;
constexpr Id NONE = -1;

// Var operand of a leaf that reads the local of a loop inside the graph (its `binder`).
constexpr uint8_t BOUND = 0xEE;

struct Node {
    Op op;
    Id kid[3] = {NONE, NONE, NONE};
    uint8_t kids = 0;
    Id body = NONE;      // a loop's body
    int32_t binder = -1; // a loop: the local it binds; a BOUND leaf: the local it reads
};

struct Key {
    uint8_t tag, arg, kids;
    uint64_t bits;
    Id kid[3];
    Id body;
    int32_t binder;
    bool operator==(const Key& o) const {
        return tag == o.tag && arg == o.arg && kids == o.kids && bits == o.bits && kid[0] == o.kid[0] &&
               kid[1] == o.kid[1] && kid[2] == o.kid[2] && body == o.body && binder == o.binder;
    }
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        uint64_t h = k.bits ^ (uint64_t{k.tag} << 8 | k.arg) * 0x9E3779B97F4A7C15ull;
        for (Id kid : k.kid) h = (h ^ static_cast<uint32_t>(kid)) * 0x9E3779B97F4A7C15ull;
        h = (h ^ static_cast<uint32_t>(k.body)) * 0x9E3779B97F4A7C15ull;
        h = (h ^ static_cast<uint32_t>(k.binder)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class Graph {
public:
    explicit Graph(size_t max_nodes) : max_nodes_(max_nodes) {}

    std::vector<Node> nodes;
    bool too_big = false;

    const Node& at(Id i) const { return nodes[static_cast<size_t>(i)]; }
    bool is_const(Id i) const { return at(i).op.tag == OpTag::Const; }
    bool is_const(Id i, double v) const { return is_const(i) && at(i).op.value == v; }
    double value(Id i) const { return at(i).op.value; }
    bool is(Id i, OpTag tag) const { return at(i).op.tag == tag; }
    bool is_call(Id i, OneArgFn f) const { return is(i, OpTag::CallOne) && at(i).op.arg == static_cast<uint8_t>(f); }
    Id kid(Id i, int k) const { return at(i).kid[k]; }

    Id make(const Node& n) {
        Key key{static_cast<uint8_t>(n.op.tag), n.op.arg, n.kids, 0, {n.kid[0], n.kid[1], n.kid[2]}, n.body, n.binder};
        std::memcpy(&key.bits, &n.op.value, sizeof key.bits);
        const auto [it, fresh] = index_.try_emplace(key, static_cast<Id>(nodes.size()));
        if (!fresh) return it->second;
        if (nodes.size() >= max_nodes_) too_big = true;
        nodes.push_back(n);
        return it->second;
    }

    Id leaf(OpTag tag, uint8_t arg, double value) {
        Node n;
        n.op = Op{tag, arg, value};
        return make(n);
    }
    Id num(double v) { return leaf(OpTag::Const, 0, v); }
    Id var(uint8_t arg) { return leaf(OpTag::Var, arg, 0.0); }
    Id bound(int32_t binder) {
        Node n;
        n.op = Op{OpTag::Var, BOUND, 0.0};
        n.binder = binder;
        return make(n);
    }
    int32_t new_binder() { return binders_++; }

    // The node as given, its operands already simplified; constant operands fold as the evaluators would.
    Id raw(OpTag tag, uint8_t arg, std::initializer_list<Id> kids) {
        Node n;
        n.op = Op{tag, arg, 0.0};
        bool constant = true;
        double v[3] = {0, 0, 0};
        for (Id k : kids) {
            constant = constant && is_const(k);
            v[n.kids] = is_const(k) ? value(k) : 0.0;
            n.kid[n.kids++] = k;
        }
        if (constant) return num(fold(n.op, v));
        return make(n);
    }

    //-----------------------------------------------------------------------------
    // [SECTION] Simplifying constructors
    //-----------------------------------------------------------------------------
    //
    // Identities that hold for every value the derivative can take where the function is defined: x + 0,
    // x * 1, x * 0 (a zero from a constant's derivative), x^1, --x. NaN absorbs everything.

    bool is_nan(Id i) const { return is_const(i) && std::isnan(value(i)); }

    Id neg(Id a) {
        if (is(a, OpTag::Neg)) return kid(a, 0);
        if ((is(a, OpTag::Mul) || is(a, OpTag::Div)) && is_const(kid(a, 0)))
            return raw(at(a).op.tag, 0, {num(-value(kid(a, 0))), kid(a, 1)});
        return raw(OpTag::Neg, 0, {a});
    }
    Id add(Id a, Id b) {
        if (is_nan(a) || is_nan(b)) return num(NaN);
        if (is_const(a, 0.0)) return b;
        if (is_const(b, 0.0)) return a;
        if (is(b, OpTag::Neg)) return sub(a, kid(b, 0));
        if (is(a, OpTag::Neg)) return sub(b, kid(a, 0));
        return raw(OpTag::Add, 0, {a, b});
    }
    Id sub(Id a, Id b) {
        if (is_nan(a) || is_nan(b)) return num(NaN);
        if (is_const(b, 0.0)) return a;
        if (is_const(a, 0.0)) return neg(b);
        if (is(b, OpTag::Neg)) return add(a, kid(b, 0));
        return raw(OpTag::Sub, 0, {a, b});
    }
    Id mul(Id a, Id b) {
        if (is_nan(a) || is_nan(b)) return num(NaN);
        if (is_const(a, 0.0) || is_const(b, 0.0)) return num(0.0);
        if (is_const(a, 1.0)) return b;
        if (is_const(b, 1.0)) return a;
        if (is_const(a, -1.0)) return neg(b);
        if (is_const(b, -1.0)) return neg(a);
        if (is(a, OpTag::Neg)) return neg(mul(kid(a, 0), b));
        if (is(b, OpTag::Neg)) return neg(mul(a, kid(b, 0)));
        if (is_const(b) && !is_const(a)) std::swap(a, b); // the constant first
        // c1 * (c2 * x) = (c1 c2) * x
        if (is_const(a) && is(b, OpTag::Mul) && is_const(kid(b, 0))) return mul(num(value(a) * value(kid(b, 0))), kid(b, 1));
        // (1 / c) x = x / c
        if (is(a, OpTag::Div) && is_const(kid(a, 0), 1.0)) return div(b, kid(a, 1));
        if (is(b, OpTag::Div) && is_const(kid(b, 0), 1.0)) return div(a, kid(b, 1));
        if (!is_const(a)) {
            // Constants gather in front: x (c y) = c (x y).
            if (is(b, OpTag::Mul) && is_const(kid(b, 0))) return mul(kid(b, 0), mul(a, kid(b, 1)));
            if (is(a, OpTag::Mul) && is_const(kid(a, 0))) return mul(kid(a, 0), mul(kid(a, 1), b));
        }
        return raw(OpTag::Mul, 0, {a, b});
    }
    Id div(Id a, Id b) {
        if (is_nan(a) || is_nan(b)) return num(NaN);
        if (is_const(a, 0.0) && !is_const(b)) return num(0.0);
        if (is_const(b, 1.0)) return a;
        if (is_const(b, -1.0)) return neg(a);
        if (is(a, OpTag::Neg)) return neg(div(kid(a, 0), b));
        if (is(b, OpTag::Neg)) return neg(div(a, kid(b, 0)));
        // (c * x) / c2 = (c / c2) * x where the quotient is exact
        if (is_const(b) && is(a, OpTag::Mul) && is_const(kid(a, 0))) {
            const double q = value(kid(a, 0)) / value(b);
            if (q * value(b) == value(kid(a, 0))) return mul(num(q), kid(a, 1));
        }
        // (c x) / (c y) = x / y
        if (is(a, OpTag::Mul) && is(b, OpTag::Mul) && is_const(kid(a, 0)) && is_const(kid(b, 0)) &&
            value(kid(a, 0)) == value(kid(b, 0)))
            return div(kid(a, 1), kid(b, 1));
        return raw(OpTag::Div, 0, {a, b});
    }
    // Whether `i` is never negative (NaN aside), as far as its form shows.
    bool nonnegative(Id i) const {
        const Node& n = at(i);
        switch (n.op.tag) {
        case OpTag::Const:
            return n.op.value >= 0.0;
        case OpTag::Var:
            return n.op.arg == VAR_R || n.op.arg == VAR_RHO;
        case OpTag::Add:
        case OpTag::Mul:
        case OpTag::Div:
            return nonnegative(n.kid[0]) && nonnegative(n.kid[1]);
        case OpTag::Pow: {
            if (!is_const(n.kid[1])) return false;
            const double e = value(n.kid[1]);
            // an even power, or one whose negative bases give NaN
            return std::fmod(e, 2.0) == 0.0 || e != std::floor(e) || nonnegative(n.kid[0]);
        }
        case OpTag::CallOne:
            switch (static_cast<OneArgFn>(n.op.arg)) {
            case OneArgFn::Exp:
            case OneArgFn::Sqrt:
            case OneArgFn::Abs:
            case OneArgFn::Cosh:
            case OneArgFn::Sigmoid:
            case OneArgFn::Erfc:
                return true;
            default:
                return false;
            }
        case OpTag::CallTwo:
            return n.op.arg == static_cast<uint8_t>(TwoArgFn::Hypot);
        default:
            return false;
        }
    }

    Id pow(Id a, Id b) {
        if (is_const(b, 1.0)) return a;
        if (is_const(b, 0.0)) return num(1.0);
        return raw(OpTag::Pow, 0, {a, b});
    }
    Id square(Id a) { return pow(a, num(2.0)); }
    Id call(OneArgFn f, Id a) { return raw(OpTag::CallOne, static_cast<uint8_t>(f), {a}); }
    Id call(TwoArgFn f, Id a, Id b) { return raw(OpTag::CallTwo, static_cast<uint8_t>(f), {a, b}); }
    Id call(ThreeArgFn f, Id a, Id b, Id c) { return raw(OpTag::CallThree, static_cast<uint8_t>(f), {a, b, c}); }

    // v where the condition holds; NaN elsewhere.
    Id restrict(Id v, Id condition) {
        if (is_nan(v)) return v;
        return call(TwoArgFn::Restrict, v, condition);
    }
    Id select(Id condition, Id v, Id w) { return call(ThreeArgFn::Select, condition, v, w); }

    Id loop(OpTag tag, Id lo, Id hi, int32_t binder, Id body) {
        Node n;
        n.op = Op{tag, 0, 0.0};
        n.kid[0] = lo;
        n.kid[1] = hi;
        n.kids = 2;
        n.body = body;
        n.binder = binder;
        return make(n);
    }

    // `n` with every leaf reading local `binder` replaced by `by`.
    Id substitute(Id n, int32_t binder, Id by) {
        std::unordered_map<Id, Id> done;
        return substitute(n, binder, by, done);
    }

private:
    size_t max_nodes_;
    std::unordered_map<Key, Id, KeyHash> index_;
    int32_t binders_ = 0;

    Id substitute(Id n, int32_t binder, Id by, std::unordered_map<Id, Id>& done) {
        if (const auto it = done.find(n); it != done.end()) return it->second;
        const Node node = at(n);
        Id result = n;
        if (node.op.tag == OpTag::Var && node.op.arg == BOUND) {
            result = node.binder == binder ? by : n;
        } else if (node.kids > 0 || node.body != NONE) {
            Node copy = node;
            bool changed = false;
            for (int k = 0; k < node.kids; ++k) {
                copy.kid[k] = substitute(node.kid[k], binder, by, done);
                changed = changed || copy.kid[k] != node.kid[k];
            }
            if (node.body != NONE) {
                copy.body = substitute(node.body, binder, by, done);
                changed = changed || copy.body != node.body;
            }
            if (changed) {
                if (is_loop(node.op.tag)) {
                    result = loop(node.op.tag, copy.kid[0], copy.kid[1], node.binder, copy.body);
                } else {
                    // Through the constructors, so that constants that appear fold.
                    bool constant = true;
                    double v[3] = {0, 0, 0};
                    for (int k = 0; k < copy.kids; ++k) {
                        constant = constant && is_const(copy.kid[k]);
                        v[k] = constant ? value(copy.kid[k]) : 0.0;
                    }
                    result = constant ? num(fold(node.op, v)) : make(copy);
                }
            }
        }
        done.emplace(n, result);
        return result;
    }
};

//-----------------------------------------------------------------------------
// [SECTION] From a program and back
//-----------------------------------------------------------------------------

// The graph of a parser program. Locals of level `base` and above belong to loops of the program; those
// below are free variables like any other. `binders[l]` is the binder of the loop of level l being read.
Id from_program(Graph& g, const std::vector<Op>& ops, const std::vector<Expr>& bodies, int base,
                std::vector<int32_t>& binders) {
    std::vector<Id> stack;
    for (const Op& op : ops) {
        if (op.tag == OpTag::Const) {
            stack.push_back(g.num(op.value));
            continue;
        }
        if (op.tag == OpTag::Var) {
            const int level = op.arg - VAR_LOCAL;
            const bool bound = op.arg >= VAR_LOCAL && op.arg < VAR_LOCAL + MAX_LOCALS && level >= base;
            stack.push_back(bound ? g.bound(binders[static_cast<size_t>(level)]) : g.var(op.arg));
            continue;
        }
        const int count = operand_count(op.tag);
        Id kid[3] = {NONE, NONE, NONE};
        for (int k = count - 1; k >= 0; --k) {
            kid[k] = stack.back();
            stack.pop_back();
        }
        if (is_loop(op.tag)) {
            const int32_t binder = g.new_binder();
            if (binders.size() <= op.arg) binders.resize(op.arg + 1u, -1);
            binders[op.arg] = binder;
            const Id body = from_program(g, bodies[static_cast<size_t>(op.value)].ops, bodies, base, binders);
            stack.push_back(g.loop(op.tag, kid[0], kid[1], binder, body));
            continue;
        }
        Node n;
        n.op = Op{op.tag, op.arg, 0.0};
        n.kids = static_cast<uint8_t>(count);
        for (int k = 0; k < count; ++k) n.kid[k] = kid[k];
        stack.push_back(g.make(n));
    }
    return stack.empty() ? g.num(0.0) : stack.back();
}

// Writes the graph under `root` out as a tree of parser instructions; loops take levels from `level` on
// and their bodies go to `out.bodies`.
class Emitter {
public:
    Emitter(const Graph& g, size_t max_ops) : g_(g), budget_(max_ops) {}

    std::string error;

    bool emit(Id root, int level, std::vector<Op>& ops, Expr& out) {
        struct Frame {
            Id node;
            int next;
        };
        std::vector<Frame> stack{{root, 0}};
        while (!stack.empty()) {
            Frame& top = stack.back();
            const Node& n = g_.at(top.node);
            if (top.next < n.kids) {
                const Id kid = n.kid[top.next++];
                stack.push_back({kid, 0}); // invalidates `top`
                continue;
            }
            stack.pop_back();
            if (budget_ == 0) return fail("derivative too long");
            --budget_;
            if (n.op.tag == OpTag::Var && n.op.arg == BOUND) {
                ops.push_back(Op{OpTag::Var, static_cast<uint8_t>(VAR_LOCAL + level_of_[n.binder]), 0.0});
                continue;
            }
            if (is_loop(n.op.tag)) {
                if (level >= MAX_LOCALS) return fail("sums, products and integrals nested too deeply");
                level_of_[n.binder] = level;
                Expr body;
                if (!emit(n.body, level + 1, body.ops, out)) return false;
                out.bodies.push_back(std::move(body));
                ops.push_back(Op{n.op.tag, static_cast<uint8_t>(level), static_cast<double>(out.bodies.size() - 1)});
                continue;
            }
            ops.push_back(n.op);
        }
        return true;
    }

private:
    const Graph& g_;
    size_t budget_;
    std::unordered_map<int32_t, int> level_of_;

    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }
};

//-----------------------------------------------------------------------------
// [SECTION] Rules
//-----------------------------------------------------------------------------

constexpr double PI = std::numbers::pi;

class Differentiator {
public:
    Differentiator(Graph& g, uint8_t var) : g_(g), var_(var) {}

    Id d(Id n) {
        if (const auto it = done_.find(n); it != done_.end()) return it->second;
        const Id result = rule(n);
        done_.emplace(n, result);
        return result;
    }

private:
    Graph& g_;
    uint8_t var_;
    std::unordered_map<Id, Id> done_;

    Id num(double v) { return g_.num(v); }
    Id zero() { return num(0.0); }

    // Comparisons, written as the parser writes them.
    Id less(Id a, Id b) { return g_.call(TwoArgFn::Less, a, b); }
    Id not_equal(Id a, Id b) { return g_.call(TwoArgFn::NotEqual, a, b); }
    Id equal(Id a, Id b) { return g_.call(TwoArgFn::Equal, a, b); }
    Id at_least(Id a, Id b) { return g_.call(TwoArgFn::GreaterEqual, a, b); }
    Id either(Id p, Id q) { return g_.call(TwoArgFn::Or, p, q); }

    // f'(a) * da, with nothing left when da is 0.
    Id chain(Id f_prime, Id da) { return g_.mul(f_prime, da); }

    // The part of a derivative with respect to an order or parameter that has no formula: NaN unless that
    // argument does not depend on the variable at all.
    Id no_formula(Id d_arg) { return g_.is_const(d_arg, 0.0) ? zero() : num(NaN); }

    // f' restricted to a >= 0, unless a cannot be negative anyway.
    Id where_nonnegative(Id f_prime, Id a) {
        return g_.nonnegative(a) ? f_prime : g_.restrict(f_prime, at_least(a, zero()));
    }

    // 0 where `condition` holds, NaN elsewhere: the derivative of a step function.
    Id flat_where(Id condition) { return g_.restrict(zero(), condition); }

    Id rule(Id n) {
        const Node node = g_.at(n);
        const Op op = node.op;
        const Id a = node.kid[0], b = node.kid[1], c = node.kid[2];
        switch (op.tag) {
        case OpTag::Const:
            return zero();
        case OpTag::Var:
            return variable(op.arg);
        case OpTag::Neg:
            return g_.neg(d(a));
        case OpTag::Add:
            return g_.add(d(a), d(b));
        case OpTag::Sub:
            return g_.sub(d(a), d(b));
        case OpTag::Mul:
            return g_.add(g_.mul(d(a), b), g_.mul(a, d(b)));
        case OpTag::Div:
            return quotient(a, b);
        case OpTag::Rem:
            return remainder(a, b);
        case OpTag::Pow:
            return power(n, a, b);
        case OpTag::CallOne:
            return one(static_cast<OneArgFn>(op.arg), n, a);
        case OpTag::CallTwo:
            return two(static_cast<TwoArgFn>(op.arg), n, a, b);
        case OpTag::CallThree:
            return three(static_cast<ThreeArgFn>(op.arg), a, b, c);
        case OpTag::Sum:
            return g_.loop(OpTag::Sum, a, b, node.binder, d(node.body));
        case OpTag::Prod:
            return product(a, b, node.binder, node.body);
        case OpTag::Integral:
            return integral(a, b, node.binder, node.body);
        default:
            return num(NaN);
        }
    }

    // r and rho follow x, y (and z); every other variable is its own.
    Id variable(uint8_t arg) {
        if (arg == BOUND) return zero();
        if (arg == var_) return num(1.0);
        const bool planar = var_ == VAR_X || var_ == VAR_Y;
        if (arg == VAR_R && planar) return g_.div(g_.var(var_), g_.var(VAR_R));
        if (arg == VAR_RHO && (planar || var_ == VAR_Z)) return g_.div(g_.var(var_), g_.var(VAR_RHO));
        return zero();
    }

    Id quotient(Id a, Id b) {
        const Id da = d(a), db = d(b);
        if (g_.is_const(db, 0.0)) return g_.div(da, b);
        if (g_.is_const(da, 0.0)) return g_.neg(g_.div(g_.mul(a, db), g_.square(b)));
        return g_.div(g_.sub(g_.mul(da, b), g_.mul(a, db)), g_.square(b));
    }

    // fmod(a, b) = a - b trunc(a/b): jumps where a is a non-zero multiple of b.
    Id remainder(Id a, Id b) {
        const Id m = g_.raw(OpTag::Rem, 0, {a, b});
        const Id quotient_whole = g_.div(g_.sub(a, m), b); // trunc(a/b)
        const Id value = g_.sub(d(a), g_.mul(d(b), quotient_whole));
        return g_.restrict(value, either(not_equal(m, zero()), equal(a, zero())));
    }

    Id power(Id self, Id a, Id b) {
        const Id da = d(a), db = d(b);
        if (g_.is_const(b)) {
            // n a^(n-1) da
            const double n = g_.value(b);
            if (n == 0.0) return zero();
            return g_.mul(g_.mul(num(n), g_.pow(a, num(n - 1.0))), da);
        }
        if (g_.is_const(a)) return g_.mul(g_.mul(self, num(std::log(g_.value(a)))), db);
        // a^b (b' ln a + b a'/a)
        return g_.mul(self, g_.add(g_.mul(db, g_.call(OneArgFn::Ln, a)), g_.div(g_.mul(b, da), a)));
    }

    Id one(OneArgFn f, Id self, Id a) {
        const Id da = d(a);
        if (g_.is_const(da, 0.0)) return zero();
        const Id fp = one_prime(f, self, a);
        return chain(fp, da);
    }

    // f'(a) for a one-argument built-in f (self = f(a)).
    Id one_prime(OneArgFn f, Id self, Id a) {
        using F = OneArgFn;
        const Id unit = num(1.0);
        // (1 - a)(1 + a): 1 - a^2 without the cancellation near |a| = 1
        const auto one_minus_square = [&] { return g_.mul(g_.sub(unit, a), g_.add(unit, a)); };
        switch (f) {
        case F::Sin:
            return g_.call(F::Cos, a);
        case F::Cos:
            return g_.neg(g_.call(F::Sin, a));
        case F::Tan:
            return g_.div(unit, g_.square(g_.call(F::Cos, a)));
        case F::Sec:
            return g_.mul(self, g_.call(F::Tan, a));
        case F::Csc:
            return g_.neg(g_.mul(self, g_.call(F::Cot, a)));
        case F::Cot:
            return g_.neg(g_.div(unit, g_.square(g_.call(F::Sin, a))));
        case F::Asin:
            return g_.div(unit, g_.call(F::Sqrt, one_minus_square()));
        case F::Acos:
            return g_.neg(g_.div(unit, g_.call(F::Sqrt, one_minus_square())));
        case F::Atan:
            return g_.div(unit, g_.add(unit, g_.square(a)));
        case F::Sinh:
            return g_.call(F::Cosh, a);
        case F::Cosh:
            return g_.call(F::Sinh, a);
        case F::Tanh:
            return g_.div(unit, g_.square(g_.call(F::Cosh, a)));
        case F::Asinh:
            return g_.div(unit, g_.call(TwoArgFn::Hypot, a, unit));
        case F::Acosh:
            return g_.restrict(g_.div(unit, g_.call(F::Sqrt, g_.mul(g_.sub(a, unit), g_.add(a, unit)))), at_least(a, unit));
        case F::Atanh:
            return g_.restrict(g_.div(unit, one_minus_square()),
                               g_.call(TwoArgFn::LessEqual, g_.call(F::Abs, a), unit));
        case F::Sqrt:
            return g_.div(unit, g_.mul(num(2.0), self));
        case F::Cbrt:
            return g_.div(unit, g_.mul(num(3.0), g_.square(self)));
        case F::Abs:
            return g_.restrict(g_.call(F::Sign, a), not_equal(a, zero()));
        case F::Ln:
            return where_nonnegative(g_.div(unit, a), a);
        case F::Log:
            return where_nonnegative(g_.div(unit, g_.mul(num(std::log(10.0)), a)), a);
        case F::Log2:
            return where_nonnegative(g_.div(unit, g_.mul(num(std::log(2.0)), a)), a);
        case F::Exp:
            return self;
        case F::Floor:
        case F::Ceil:
            return flat_where(not_equal(a, self)); // jumps at the integers
        case F::Round:
            return flat_where(not_equal(g_.call(F::Abs, g_.sub(a, self)), num(0.5)));
        case F::Fract: // x - trunc(x): jumps at the non-zero integers
            return g_.restrict(unit, either(not_equal(self, zero()), equal(a, zero())));
        case F::Sign:
        case F::Step:
            return flat_where(not_equal(a, zero()));
        case F::Sq:
            return flat_where(not_equal(g_.call(F::Sin, a), zero()));
        case F::Tri: { // (2/π) asin(sin a): slope ±2/π, corners where cos a = 0
            const Id cosine = g_.call(F::Cos, a);
            return g_.restrict(g_.mul(num(2.0 / PI), g_.call(F::Sign, cosine)), not_equal(cosine, zero()));
        }
        case F::Saw: { // 2 (h - floor(h + 1/2)), h = a / 2π: slope 1/π, jumps where h + 1/2 is whole
            const Id shifted = g_.add(g_.div(a, num(6.283185307179586)), num(0.5));
            return g_.restrict(num(1.0 / PI), not_equal(shifted, g_.call(F::Floor, shifted)));
        }
        case F::Sigmoid:
            return g_.mul(self, g_.call(F::Sigmoid, g_.neg(a)));
        case F::Erf:
            return g_.mul(num(2.0 / std::sqrt(PI)), g_.call(F::Exp, g_.neg(g_.square(a))));
        case F::Erfc:
            return g_.neg(g_.mul(num(2.0 / std::sqrt(PI)), g_.call(F::Exp, g_.neg(g_.square(a)))));
        case F::Erfinv:
            return g_.mul(num(std::sqrt(PI) / 2.0), g_.call(F::Exp, g_.square(self)));
        case F::Gamma:
            return g_.mul(self, g_.call(F::Digamma, a));
        case F::Fact:
            return g_.mul(self, g_.call(F::Digamma, g_.add(a, unit)));
        case F::J0:
            return g_.neg(g_.call(TwoArgFn::BesselJ, unit, a));
        case F::AiryAi:
            return g_.call(F::AiryAiPrime, a);
        case F::AiryBi:
            return g_.call(F::AiryBiPrime, a);
        case F::AiryAiPrime: // Ai'' = x Ai
            return g_.mul(a, g_.call(F::AiryAi, a));
        case F::AiryBiPrime:
            return g_.mul(a, g_.call(F::AiryBi, a));
        case F::Ei:
            return g_.div(g_.call(F::Exp, a), a);
        case F::Si:
            return g_.call(F::Sinc, a);
        case F::Ci:
            return where_nonnegative(g_.div(g_.call(F::Cos, a), a), a);
        case F::Shi:
            return g_.select(equal(a, zero()), unit, g_.div(g_.call(F::Sinh, a), a));
        case F::Chi:
            return where_nonnegative(g_.div(g_.call(F::Cosh, a), a), a);
        case F::Li:
            return g_.div(unit, g_.call(F::Ln, a));
        case F::LambertW: // W' = W / (x (1 + W)) = 1 / (x + e^W), which holds at 0 too
            return g_.div(unit, g_.add(a, g_.call(F::Exp, self)));
        case F::Zeta:
            return g_.call(TwoArgFn::ZetaDerivative, unit, a);
        case F::Digamma:
            return g_.call(TwoArgFn::Polygamma, unit, a);
        case F::Lngamma:
            return g_.call(F::Digamma, a);
        case F::EllipK: // dK/dm = (K - D) / (2 (1 - m)), D = (K - E)/m, free of the cancellation at m = 0
            return g_.div(g_.sub(self, g_.call(F::EllipD, a)), g_.mul(num(2.0), g_.sub(unit, a)));
        case F::EllipE: // dE/dm = -D/2
            return g_.neg(g_.div(g_.call(F::EllipD, a), num(2.0)));
        case F::EllipD: { // dD/dm = (E / (2 (1 - m)) - D) / m, 3π/32 at m = 0
            const Id formula = g_.div(
                g_.sub(g_.div(g_.call(F::EllipE, a), g_.mul(num(2.0), g_.sub(unit, a))), self), a);
            return g_.select(equal(a, zero()), num(3.0 * PI / 32.0), formula);
        }
        case F::FresnelS:
            return g_.call(F::Sin, g_.mul(num(PI / 2.0), g_.square(a)));
        case F::FresnelC:
            return g_.call(F::Cos, g_.mul(num(PI / 2.0), g_.square(a)));
        case F::Sinc:
            return g_.call(F::SincPrime, a);
        case F::SincPrime: // (x sinc)'' = -x sinc gives sinc'' = -sinc - 2 sinc'/x; -1/3 at 0
            return g_.select(equal(a, zero()), num(-1.0 / 3.0),
                             g_.sub(g_.neg(g_.call(F::Sinc, a)), g_.div(g_.mul(num(2.0), self), a)));
        case F::Count:
            break;
        }
        return num(NaN);
    }

    Id two(TwoArgFn f, Id self, Id a, Id b) {
        using F = TwoArgFn;
        const Id da = d(a), db = d(b);
        const Id unit = num(1.0);
        switch (f) {
        case F::Atan2: // (b a' - a b') / (a² + b²)
            if (g_.is_const(da, 0.0) && g_.is_const(db, 0.0)) return zero();
            return g_.div(g_.sub(g_.mul(b, da), g_.mul(a, db)), g_.add(g_.square(a), g_.square(b)));
        case F::Min:
        case F::Max: {
            // The derivative of the side taken; where both sides are equal, only if theirs are.
            const Id first = f == F::Min ? less(a, b) : less(b, a);
            const Id second = f == F::Min ? less(b, a) : less(a, b);
            return g_.select(first, da, g_.select(second, db, g_.restrict(da, equal(da, db))));
        }
        case F::Pow:
            return power(self, a, b);
        case F::Mod: { // m = fmod(a, b), plus |b| where negative: jumps where m = 0
            const Id m = g_.raw(OpTag::Rem, 0, {a, b});
            const Id dm = g_.sub(da, g_.mul(db, g_.div(g_.sub(a, m), b)));
            const Id value = g_.select(less(m, zero()), g_.add(dm, g_.mul(g_.call(OneArgFn::Sign, b), db)), dm);
            return g_.restrict(value, not_equal(m, zero()));
        }
        case F::Hypot:
            return g_.div(g_.add(g_.mul(a, da), g_.mul(b, db)), self);
        case F::BesselJ:
        case F::BesselY:
        case F::BesselI:
        case F::BesselK: {
            // J' = (J_{n-1} - J_{n+1})/2, Y likewise; I' = (I_{n-1} + I_{n+1})/2; K' = -(K_{n-1} + K_{n+1})/2
            const Id lower = g_.call(f, g_.sub(a, unit), b), upper = g_.call(f, g_.add(a, unit), b);
            Id slope = f == F::BesselJ || f == F::BesselY ? g_.sub(lower, upper) : g_.add(lower, upper);
            slope = g_.div(slope, num(2.0));
            if (f == F::BesselK) slope = g_.neg(slope);
            return g_.add(chain(slope, db), no_formula(da));
        }
        case F::Polygamma:
        case F::ZetaDerivative:
            return g_.add(chain(g_.call(f, g_.add(a, unit), b), db), no_formula(da));
        case F::LowerGamma:
        case F::UpperGamma: { // ±x^(a-1) e^-x
            const Id density = g_.mul(g_.pow(b, g_.sub(a, unit)), g_.call(OneArgFn::Exp, g_.neg(b)));
            return g_.add(chain(f == F::LowerGamma ? density : g_.neg(density), db), no_formula(da));
        }
        case F::Restrict:
            return g_.restrict(da, b);
        case F::Less:
        case F::LessEqual:
        case F::Greater:
        case F::GreaterEqual:
        case F::Equal:
        case F::NotEqual:
        case F::And:
        case F::Or:
        case F::Count:
            break;
        }
        return num(NaN); // a condition is not a value
    }

    Id three(ThreeArgFn f, Id p, Id q, Id s) {
        switch (f) {
        case ThreeArgFn::Clamp: {
            // min(hi, max(lo, p)) with lo = min(q, s), hi = max(q, s)
            const Id lo = g_.call(TwoArgFn::Min, q, s), hi = g_.call(TwoArgFn::Max, q, s);
            return d(g_.call(TwoArgFn::Min, hi, g_.call(TwoArgFn::Max, lo, p)));
        }
        case ThreeArgFn::Lerp: // (q - p) s + p
            return d(g_.add(g_.mul(g_.sub(q, p), s), p));
        case ThreeArgFn::Ifpos: // the branch taken; NaN at p = 0 where the branches differ
            return g_.restrict(g_.call(ThreeArgFn::Ifpos, p, d(q), d(s)),
                               either(not_equal(p, zero()), equal(q, s)));
        case ThreeArgFn::Select:
            return g_.select(p, d(q), d(s));
        case ThreeArgFn::Count:
            break;
        }
        return num(NaN);
    }

    // d/dx Π f_k = Σ_k f_k' Π_{j<k} f_j Π_{j>k} f_j (exact where factors vanish too).
    Id product(Id lo, Id hi, int32_t binder, Id body) {
        const Id d_body = d(body);
        if (g_.is_const(d_body, 0.0)) return zero();
        const int32_t k = g_.new_binder(), before = g_.new_binder(), after = g_.new_binder();
        const Id kk = g_.bound(k);
        const Id term = g_.mul(
            g_.mul(g_.substitute(d_body, binder, kk),
                   g_.loop(OpTag::Prod, lo, g_.sub(kk, num(1.0)), before, g_.substitute(body, binder, g_.bound(before)))),
            g_.loop(OpTag::Prod, g_.add(kk, num(1.0)), hi, after, g_.substitute(body, binder, g_.bound(after))));
        return g_.loop(OpTag::Sum, lo, hi, k, term);
    }

    // Leibniz: ∫ ∂f/∂x dt + f(b) b' - f(a) a'.
    Id integral(Id lo, Id hi, int32_t binder, Id body) {
        const Id inside = g_.is_const(d(body), 0.0) ? zero() : g_.loop(OpTag::Integral, lo, hi, binder, d(body));
        const Id d_hi = d(hi), d_lo = d(lo);
        Id result = inside;
        if (!g_.is_const(d_hi, 0.0)) result = g_.add(result, g_.mul(g_.substitute(body, binder, hi), d_hi));
        if (!g_.is_const(d_lo, 0.0)) result = g_.sub(result, g_.mul(g_.substitute(body, binder, lo), d_lo));
        return result;
    }
};

} // namespace

Result<Expr> derivative(const Expr& program, uint8_t var, int order, int level, size_t max_ops) {
    Graph g(max_ops);
    std::vector<int32_t> binders(MAX_LOCALS, -1);
    Id root = from_program(g, program.ops, program.bodies, level, binders);
    for (int k = 0; k < order && !g.too_big; ++k) {
        Differentiator differentiator(g, var);
        root = differentiator.d(root);
    }
    if (g.too_big) return std::string("derivative too long");
    Expr out;
    Emitter emitter(g, max_ops);
    if (!emitter.emit(root, level, out.ops, out)) return emitter.error;
    if (max_depth(out.ops.data(), out.ops.size()) > MAX_STACK_DEPTH) return std::string("derivative too deeply nested");
    for (const Expr& body : out.bodies)
        if (max_depth(body.ops.data(), body.ops.size()) > MAX_STACK_DEPTH)
            return std::string("derivative too deeply nested");
    recount_reads(out);
    return out;
}

} // namespace expr::detail

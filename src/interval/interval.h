// Decorated interval sets: enclosures of the values an expression takes over a box of its variables.
//
// An enclosure is a union of at most MAX_PIECES closed intervals of reals (sorted, disjoint), so a
// division by an interval around zero or tan over one of its poles keeps the hole between its two
// branches, and floor over a jump keeps just the integers. The decoration says what holds at every
// point of the box, after IEEE 1788: Defined (the expression has a value at every point) and
// Continuous (it is also continuous on the box). A sign change between two points of a box on which
// the expression is Continuous proves a zero between them; a sign change across a pole or a jump
// never does. An empty set means the expression is defined nowhere on the box.
//
// [SECTION] Intervals and sets
// [SECTION] Arithmetic
// [SECTION] Built-in functions
#pragma once

#include <cstdint>

#include "expr/expr.h"
#include "interval/rounding.h"

namespace interval {

//-----------------------------------------------------------------------------
// [SECTION] Intervals and sets
//-----------------------------------------------------------------------------

// A non-empty closed interval of reals; an infinite end means unbounded on that side.
// No member initialisers: the evaluator's stack of sets is left uninitialised; write Interval{} for zero.
struct Interval {
    double lo, hi;

    bool contains(double v) const { return lo <= v && v <= hi; }
    bool is_point() const { return lo == hi; }
    double width() const { return hi - lo; }
};

// What holds at every point of the box, weakest first: nothing known, a value everywhere, and a value
// everywhere that is continuous on the box.
enum class Dec : uint8_t { None = 0, Defined = 1, Continuous = 2 };

inline Dec min_dec(Dec a, Dec b) { return a < b ? a : b; }

inline constexpr int MAX_PIECES = 4;

// A union of disjoint closed intervals in increasing order, with the decoration of the box. Like
// Interval it has no member initialisers: Set{} is the empty set.
struct Set {
    Interval piece[MAX_PIECES];
    uint8_t count;
    Dec dec;

    bool empty() const { return count == 0; }
    // The hull's ends (an empty set gives +inf and -inf).
    double lo() const { return count ? piece[0].lo : INF; }
    double hi() const { return count ? piece[count - 1].hi : -INF; }
    bool contains(double v) const {
        for (int k = 0; k < count; ++k)
            if (piece[k].contains(v)) return true;
        return false;
    }
    // The single value 0, defined everywhere: the expression vanishes on the whole box.
    bool is_zero() const {
        return count == 1 && piece[0].lo == 0.0 && piece[0].hi == 0.0 && dec >= Dec::Defined;
    }
    bool defined() const { return dec >= Dec::Defined; }
    bool continuous() const { return dec == Dec::Continuous; }
};

// Adds [lo, hi] (lo <= hi, not NaN) to the set, merging what overlaps or touches; past MAX_PIECES the
// two pieces with the narrowest gap become one.
void add(Set& s, double lo, double hi);
inline void add(Set& s, Interval v) { add(s, v.lo, v.hi); }

inline Set make_set(Interval v, Dec dec = Dec::Continuous) {
    Set s{};
    s.piece[0] = v;
    s.count = 1;
    s.dec = dec;
    return s;
}
inline Set point(double v) { return make_set({v, v}); }
inline Set entire(Dec dec = Dec::None) { return make_set({-INF, INF}, dec); }
inline Set nowhere() { return Set{}; }

// The enclosure of a constant of a program: the double itself when it is exactly the number its
// shortest decimal spells (2, 0.5, 1e3), else the double with its neighbours (0.1, π, 1/3 as folded),
// so the real number meant is inside.
Interval constant(double c);

//-----------------------------------------------------------------------------
// [SECTION] Arithmetic
//-----------------------------------------------------------------------------

Set neg(const Set& a);
Set add(const Set& a, const Set& b);
Set sub(const Set& a, const Set& b);
Set mul(const Set& a, const Set& b);
// Division; a divisor around 0 splits the quotient into its two branches (not defined at 0).
Set div(const Set& a, const Set& b);
// a * a as one operation (never negative, unlike mul(a, a)).
Set square(const Set& a);
// a^n for an integer n (a^0 = 1, also at 0).
Set pow_int(const Set& a, double n);
// The language's power: a^b for a > 0, 0^b for b >= 0 (0^0 = 1), and a negative base only with an
// integer exponent.
Set pow(const Set& a, const Set& b);
// The % operator: truncated remainder with the sign of the dividend (not defined for a divisor 0).
Set rem(const Set& a, const Set& b);
// mod(a, b): the Euclidean remainder in [0, |b|).
Set mod(const Set& a, const Set& b);

//-----------------------------------------------------------------------------
// [SECTION] Built-in functions
//-----------------------------------------------------------------------------

// The language's built-ins as real functions (erf, gamma and j0 also cover the language's own
// approximations of them, so a claim holds for either). An id out of range gives an undecorated
// unbounded set: nothing is claimed about it.
Set call_one(expr::OneArgFn f, const Set& x);
Set call_two(expr::TwoArgFn f, const Set& a, const Set& b);
Set call_three(expr::ThreeArgFn f, const Set& p, const Set& q, const Set& s);

// Two parts of the same argument: sin and cos.
Set sin(const Set& x);
Set cos(const Set& x);
Set atan2(const Set& y, const Set& x);
Set hypot(const Set& a, const Set& b);
Set sqrt(const Set& x);

} // namespace interval

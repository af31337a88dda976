// Sets, constants and the arithmetic operators of the language over decorated interval sets.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "interval/interval.h"
#include "interval/kernels.h"

namespace interval {

using kernel::map;
using kernel::map2;

//-----------------------------------------------------------------------------
// Sets
//-----------------------------------------------------------------------------

void add(Set& s, double lo, double hi) {
    // Insert in order, then merge the run of pieces that overlap or touch the new one.
    int at = 0;
    while (at < s.count && s.piece[at].hi < lo) ++at;
    int end = at;
    while (end < s.count && s.piece[end].lo <= hi) {
        lo = std::min(lo, s.piece[end].lo);
        hi = std::max(hi, s.piece[end].hi);
        ++end;
    }
    const int removed = end - at;
    if (removed == 0) {
        if (s.count == MAX_PIECES) {
            // Full: place the new piece by merging it, or two neighbours, across the narrowest gap.
            Interval all[MAX_PIECES + 1];
            for (int k = 0; k <= s.count; ++k)
                all[k] = k < at ? s.piece[k] : (k == at ? Interval{lo, hi} : s.piece[k - 1]);
            int best = 0;
            double best_gap = INF;
            for (int k = 0; k < MAX_PIECES; ++k) {
                const double gap = all[k + 1].lo - all[k].hi;
                if (gap < best_gap) {
                    best_gap = gap;
                    best = k;
                }
            }
            all[best].hi = all[best + 1].hi;
            for (int k = best + 1; k < MAX_PIECES; ++k) all[k] = all[k + 1];
            for (int k = 0; k < MAX_PIECES; ++k) s.piece[k] = all[k];
            return;
        }
        for (int k = s.count; k > at; --k) s.piece[k] = s.piece[k - 1];
        s.piece[at] = {lo, hi};
        ++s.count;
        return;
    }
    s.piece[at] = {lo, hi};
    for (int k = end; k < s.count; ++k) s.piece[k - removed + 1] = s.piece[k];
    s.count = static_cast<uint8_t>(s.count - removed + 1);
}

Interval constant(double c) {
    if (!std::isfinite(c) || c == 0.0) return {c, c};
    // Binary places of c: c = M * 2^(e - 53) with M odd after removing trailing zero bits.
    int e = 0;
    const double m = std::frexp(std::fabs(c), &e);
    const auto mantissa = static_cast<uint64_t>(std::ldexp(m, 53));
    const int binary_places = std::max(0, 53 - e - std::countr_zero(mantissa));
    // Decimal places of the shortest text that reads back as c ("d.ddde±x").
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, c, std::chars_format::scientific);
    *result.ptr = '\0';
    int digits = 0, exponent = 0;
    const char* p = text;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') ++digits;
    if (*p == 'e') exponent = std::atoi(p + 1);
    const int decimal_places = std::max(0, digits - 1 - exponent);
    // A dyadic number with b binary places has exactly b decimal places, so the shortest text is c
    // itself exactly when it has at least that many...
    if (binary_places > decimal_places) return {next_down(c), next_up(c)};
    // ... and, for a large whole number whose text ends in implied zeros (1e+23), when its exact
    // digits end in those zeros too.
    const int implied_zeros = exponent - (digits - 1);
    if (implied_zeros <= 0) return {c, c};
    char whole[400];
    const auto fixed = std::to_chars(whole, whole + sizeof whole, c, std::chars_format::fixed, 0);
    for (const char* z = fixed.ptr - implied_zeros; z < fixed.ptr; ++z)
        if (*z != '0') return {next_down(c), next_up(c)};
    return {c, c};
}

//-----------------------------------------------------------------------------
// Sums and products
//-----------------------------------------------------------------------------

Set neg(const Set& a) {
    Set out{};
    out.count = a.count;
    out.dec = a.dec;
    for (int k = 0; k < a.count; ++k) out.piece[k] = kernel::neg(a.piece[a.count - 1 - k]);
    return out;
}

Set add(const Set& a, const Set& b) {
    if (a.count == 1 && b.count == 1)
        return make_set(kernel::add(a.piece[0], b.piece[0]), min_dec(a.dec, b.dec));
    return map2(a, b, [](Interval x, Interval y, Set& out) {
        add(out, kernel::add(x, y));
        return Dec::Continuous;
    });
}

Set sub(const Set& a, const Set& b) {
    if (a.count == 1 && b.count == 1)
        return make_set(kernel::sub(a.piece[0], b.piece[0]), min_dec(a.dec, b.dec));
    return map2(a, b, [](Interval x, Interval y, Set& out) {
        add(out, kernel::sub(x, y));
        return Dec::Continuous;
    });
}

Set mul(const Set& a, const Set& b) {
    if (a.count == 1 && b.count == 1)
        return make_set(kernel::mul(a.piece[0], b.piece[0]), min_dec(a.dec, b.dec));
    return map2(a, b, [](Interval x, Interval y, Set& out) {
        add(out, kernel::mul(x, y));
        return Dec::Continuous;
    });
}

namespace {

// x / y for y in (0, h] (h > 0): unbounded where x does not keep away from 0.
void div_by_positive(Interval x, double h, Set& out) {
    if (x.lo > 0)
        add(out, div_dn(x.lo, h), INF);
    else if (x.hi < 0)
        add(out, -INF, div_up(x.hi, h));
    else if (x.lo == 0 && x.hi == 0)
        add(out, 0.0, 0.0);
    else if (x.lo == 0)
        add(out, 0.0, INF);
    else if (x.hi == 0)
        add(out, -INF, 0.0);
    else
        add(out, -INF, INF);
}

// x / y for y in [l, 0) (l < 0).
void div_by_negative(Interval x, double l, Set& out) {
    if (x.lo > 0)
        add(out, -INF, div_up(x.lo, l));
    else if (x.hi < 0)
        add(out, div_dn(x.hi, l), INF);
    else if (x.lo == 0 && x.hi == 0)
        add(out, 0.0, 0.0);
    else if (x.lo == 0)
        add(out, -INF, 0.0);
    else if (x.hi == 0)
        add(out, 0.0, INF);
    else
        add(out, -INF, INF);
}

// x / y for one pair of pieces; y's zero is a pole (or 0/0), where the quotient is not defined.
Dec divide_into(Interval x, Interval y, Set& out) {
    if (y.lo > 0 || y.hi < 0) {
        add(out, kernel::div_nonzero(x, y));
        return Dec::Continuous;
    }
    if (y.hi > 0) div_by_positive(x, y.hi, out);
    if (y.lo < 0) div_by_negative(x, y.lo, out);
    return Dec::None;
}

} // namespace

Set div(const Set& a, const Set& b) {
    if (a.count == 1 && b.count == 1 && (b.piece[0].lo > 0 || b.piece[0].hi < 0))
        return make_set(kernel::div_nonzero(a.piece[0], b.piece[0]), min_dec(a.dec, b.dec));
    return map2(a, b, divide_into);
}

Set square(const Set& a) {
    return map(a, [](Interval x, Set& out) {
        add(out, kernel::square(x));
        return Dec::Continuous;
    });
}

//-----------------------------------------------------------------------------
// Powers
//-----------------------------------------------------------------------------

namespace {

// x^n for x >= 0 and a whole n >= 1, rounded down or up (square and multiply: exact when each step is).
double power_dn(double x, uint64_t n) {
    double r = 1.0, b = x;
    for (;;) {
        if (n & 1u) r = mul_dn(r, b);
        n >>= 1;
        if (!n) return r;
        b = mul_dn(b, b);
    }
}
double power_up(double x, uint64_t n) {
    double r = 1.0, b = x;
    for (;;) {
        if (n & 1u) r = mul_up(r, b);
        n >>= 1;
        if (!n) return r;
        b = mul_up(b, b);
    }
}

// Exponents past this are all even integers and are taken through the library's pow.
constexpr double LARGEST_SQUARED_EXPONENT = 0x1p53;
constexpr int POW_ULPS = 2;

// x^n for n >= 1 whole.
Interval power_positive(Interval x, double n) {
    if (n > LARGEST_SQUARED_EXPONENT) { // even
        const Interval m = kernel::abs(x);
        return {ulps_down(std::pow(m.lo, n), POW_ULPS), ulps_up(std::pow(m.hi, n), POW_ULPS)};
    }
    const auto k = static_cast<uint64_t>(n);
    if (k % 2 == 0) {
        const Interval m = kernel::abs(x);
        return {power_dn(m.lo, k), power_up(m.hi, k)};
    }
    auto dn = [k](double v) { return v >= 0 ? power_dn(v, k) : -power_up(-v, k); };
    auto up = [k](double v) { return v >= 0 ? power_up(v, k) : -power_dn(-v, k); };
    return {dn(x.lo), up(x.hi)};
}

bool is_integer(double v) { return std::isfinite(v) && v == std::floor(v); }

// ln over (0, ∞) with its limit at 0: directed bounds of ln(x) (x >= 0).
double log_dn(double x) { return x == 0 ? -INF : (x == 1 ? 0.0 : ulps_down(std::log(x), 2)); }
double log_up(double x) { return x == 0 ? -INF : (x == 1 ? 0.0 : ulps_up(std::log(x), 2)); }
double exp_dn(double x) { return x == 0 ? 1.0 : std::max(0.0, ulps_down(std::exp(x), 2)); }
double exp_up(double x) { return x == 0 ? 1.0 : ulps_up(std::exp(x), 2); }

// x^y over x in (0, ∞) ∩ [xl, xh] (xl >= 0) and y in [yl, yh], as exp(y ln x): both ends of ln x and
// y are bounds of a product, so the extremes come from the corners (unbounded ends are limits).
Interval positive_power(double xl, double xh, Interval y) {
    if (xl > 0 && xh < INF && y.is_point() && std::isfinite(y.lo)) {
        // Corners straight through pow (monotone in x for a fixed exponent).
        const double a = std::pow(xl, y.lo), b = std::pow(xh, y.lo);
        const double lo = std::min(a, b), hi = std::max(a, b);
        return {std::max(0.0, ulps_down(lo, POW_ULPS)), ulps_up(hi, POW_ULPS)};
    }
    const Interval l{log_dn(xl), log_up(xh)};
    const Interval g = kernel::mul(l, y);
    return {exp_dn(g.lo), exp_up(g.hi)};
}

Dec power_into(Interval x, Interval y, Set& out) {
    Dec dec = Dec::Continuous;
    // Positive bases (and the limit at 0 from above).
    if (x.hi > 0) add(out, positive_power(std::max(x.lo, 0.0), x.hi, y));
    // The base 0 itself: 0^y = 0 for y > 0, 1 for y = 0, no value for y < 0.
    if (x.contains(0.0)) {
        if (y.hi > 0) add(out, 0.0, 0.0);
        if (y.contains(0.0)) {
            add(out, 1.0, 1.0);
            if (y.lo < y.hi || x.lo < x.hi) dec = min_dec(dec, Dec::Defined); // 0^y jumps at (0, 0)
        }
        if (y.lo < 0) dec = Dec::None; // the pole; the positive bases above reach towards it
    }
    // Negative bases have a value only at whole exponents.
    if (x.lo < 0) {
        const double k0 = std::ceil(y.lo), k1 = std::floor(y.hi);
        dec = Dec::None;
        if (k0 <= k1) {
            // Some whole exponent: |x|^y with either sign, bounded by the magnitudes' extremes.
            const Interval m = positive_power(std::max(0.0, -std::min(x.hi, 0.0)), -x.lo, y);
            add(out, -m.hi, m.hi);
        }
    }
    return dec;
}

} // namespace

Set pow_int(const Set& a, double n) {
    if (n == 0) return a.empty() ? Set{} : make_set({1.0, 1.0}, a.dec);
    const double m = std::fabs(n);
    Set p = map(a, [m](Interval x, Set& out) {
        add(out, power_positive(x, m));
        return Dec::Continuous;
    });
    if (n > 0) return p;
    return div(point(1.0), p);
}

Set pow(const Set& a, const Set& b) {
    if (b.count == 1 && b.piece[0].is_point() && is_integer(b.piece[0].lo)) {
        Set r = pow_int(a, b.piece[0].lo);
        r.dec = r.empty() ? Dec::None : min_dec(r.dec, b.dec);
        return r;
    }
    return map2(a, b, power_into);
}

//-----------------------------------------------------------------------------
// Remainders
//-----------------------------------------------------------------------------

namespace {

// x - |b| floor(x / |b|) for m = |b| > 0 (an interval of positive moduli): one piece per whole
// quotient, up to three, else the whole range [0, m.hi].
Dec euclid_into(Interval x, Interval m, Set& out) {
    const Interval q = kernel::div_nonzero(x, m);
    const double k0 = std::floor(q.lo), k1 = std::floor(q.hi);
    if (!(std::isfinite(k0) && std::isfinite(k1)) || k1 - k0 > 2) {
        add(out, 0.0, m.hi);
        return Dec::Defined;
    }
    for (double k = k0; k <= k1; ++k) {
        Interval r;
        if (kernel::clip(kernel::sub(x, kernel::mul({k, k}, m)), 0.0, m.hi, r)) add(out, r);
    }
    return k0 == k1 ? Dec::Continuous : Dec::Defined;
}

// The moduli |b| of a divisor piece, or false when the piece is {0}; `dec` is weakened where the
// piece holds 0 (no remainder by 0).
bool modulus_of(Interval b, Interval& m, Dec& dec) {
    m = kernel::abs(b);
    if (m.hi == 0) return false;
    if (m.lo == 0) {
        dec = Dec::None;
        m.lo = std::numeric_limits<double>::denorm_min();
    }
    return true;
}

} // namespace

Set mod(const Set& a, const Set& b) {
    return map2(a, b, [](Interval x, Interval y, Set& out) {
        Interval m;
        Dec dec = Dec::Continuous;
        if (!modulus_of(y, m, dec)) return Dec::None;
        return min_dec(dec, euclid_into(x, m, out));
    });
}

Set rem(const Set& a, const Set& b) {
    // fmod(x, b) = mod(x, |b|) for x >= 0 and -mod(-x, |b|) for x < 0; both halves meet at 0.
    return map2(a, b, [](Interval x, Interval y, Set& out) {
        Interval m;
        Dec dec = Dec::Continuous;
        if (!modulus_of(y, m, dec)) return Dec::None;
        Interval part;
        if (kernel::clip(x, 0.0, INF, part)) dec = min_dec(dec, euclid_into(part, m, out));
        if (kernel::clip(x, -INF, 0.0, part)) {
            Set negative{};
            dec = min_dec(dec, euclid_into(kernel::neg(part), m, negative));
            for (int k = 0; k < negative.count; ++k) add(out, kernel::neg(negative.piece[k]));
        }
        return dec;
    });
}

} // namespace interval

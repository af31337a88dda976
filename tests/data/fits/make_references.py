#!/usr/bin/python3
"""Makes the fit fixtures of tests/data_module/fit_test.cpp and prints their reference values.

  /usr/bin/python3 tests/data/fits/make_references.py          # writes the CSV files beside this script

Each data set is written as decimal text (the CSV files here); the references are computed from that
text, apart from the fitter under test:

- Linear models: the exact least-squares solution in rational arithmetic (fractions.Fraction), from the
  normal equations solved exactly (exact arithmetic has no rounding to fear). Two references for the
  degree-10 polynomial: for the decimal data as written, and for the binary64 design the test builds
  (x rounded to a double, powers by repeated multiplication in binary64, as the test does), which tells
  the solver's own error apart from what rounding the data to doubles costs.
- Nonlinear models: the minimum found by Gauss-Newton in mpmath at 60 digits from the parameters the
  data were made with, iterated until the step is below 1e-45 and checked to be a minimum (gradient below
  1e-40, positive definite JᵀJ).

Standard errors are s sqrt(diag((JᵀJ)⁻¹)) with s² = RSS / (n - p); R² = 1 - RSS / TSS about the mean.
The noise comes from a fixed linear congruential generator, so the files are the same on every run.
"""
import math
import os
from fractions import Fraction as F

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
mp.mp.dps = 60


class Noise:
    """A linear congruential generator (Knuth's MMIX constants) with Box-Muller normals."""

    def __init__(self, seed):
        self.state = seed

    def uniform(self):
        self.state = (6364136223846793005 * self.state + 1442695040888963407) % 2**64
        return ((self.state >> 11) + 0.5) / 2**53

    def normal(self):
        u, v = self.uniform(), self.uniform()
        return math.sqrt(-2 * math.log(u)) * math.cos(2 * math.pi * v)


def write_csv(name, header, rows):
    with open(os.path.join(HERE, name), "w") as f:
        f.write(",".join(header) + "\n")
        for row in rows:
            f.write(",".join(row) + "\n")


def sig(x, digits=20):
    """A value as text with `digits` significant digits."""
    return mp.nstr(mp.mpf(x) if not isinstance(x, F) else mp.mpf(x.numerator) / x.denominator, digits,
                   strip_zeros=False, min_fixed=-3, max_fixed=6)


def solve_exact(m, v):
    m = [row[:] for row in m]
    v = v[:]
    p = len(v)
    for c in range(p):
        pivot = next(r for r in range(c, p) if m[r][c] != 0)
        m[c], m[pivot], v[c], v[pivot] = m[pivot], m[c], v[pivot], v[c]
        for r in range(c + 1, p):
            f = m[r][c] / m[c][c]
            if f:
                for k in range(c, p):
                    m[r][k] -= f * m[c][k]
                v[r] -= f * v[c]
    x = [F(0)] * p
    for c in reversed(range(p)):
        x[c] = (v[c] - sum(m[c][k] * x[k] for k in range(c + 1, p))) / m[c][c]
    return x


def exact_least_squares(a, y):
    """Values, standard errors, RSS, R² and residual sd of the exact least-squares fit."""
    n, p = len(a), len(a[0])
    ata = [[sum(a[i][j] * a[i][k] for i in range(n)) for k in range(p)] for j in range(p)]
    aty = [sum(a[i][j] * y[i] for i in range(n)) for j in range(p)]
    b = solve_exact(ata, aty)
    rss = sum((y[i] - sum(a[i][j] * b[j] for j in range(p))) ** 2 for i in range(n))
    mean = sum(y) / n
    tss = sum((v - mean) ** 2 for v in y)
    s2 = rss / (n - p)
    se = []
    for j in range(p):
        e = [F(int(k == j)) for k in range(p)]
        se.append(mp.sqrt(mp.mpf((s2 * solve_exact(ata, e)[j]).numerator) / (s2 * solve_exact(ata, e)[j]).denominator))
    return {"values": b, "se": se, "rss": rss, "r2": 1 - rss / tss, "sd": mp.sqrt(mp.mpf(s2.numerator) / s2.denominator)}


def print_reference(title, ref, names):
    """The reference as the test's tables: {name, value, standard error} rows, then {rss, r2, sd}."""
    print(f"// {title}")
    for name, v, s in zip(names, ref["values"], ref["se"]):
        print(f'    {{"{name}", {sig(v)}, {sig(s)}}},')
    print(f"    {{{sig(ref['rss'])}, {sig(ref['r2'])}, {sig(ref['sd'])}}}")


# ---------------------------------------------------------------------------------------------------
# Degree-10 polynomial through 82 points with x clustered far from 0 (-8.8 to -3.1)
# ---------------------------------------------------------------------------------------------------

def poly10():
    noise = Noise(10)
    xs, ys = [], []
    for i in range(82):
        x = -8.8 + 5.7 * i / 81 + 0.03 * (2 * noise.uniform() - 1)
        y = (0.85 + 0.06 * math.sin(1.1 * x + 0.4) + 0.025 * math.cos(2.7 * x) + 0.01 * math.atan(3 * (x + 6))
             + 4e-4 * noise.normal())
        xs.append(f"{x:.9f}")
        ys.append(f"{y:.7f}")
    write_csv("poly10.csv", ["ydata", "xdata"], zip(ys, xs))
    names = [f"b{k}" for k in range(11)]
    decimal = exact_least_squares([[F(x) ** k for k in range(11)] for x in xs], [F(y) for y in ys])
    print_reference("poly10: exact, decimal data", decimal, names)

    def binary_powers(x):
        out, a = [], 1.0
        for _ in range(11):
            out.append(F(a))
            a *= float(x)
        return out

    binary = exact_least_squares([binary_powers(x) for x in xs], [F(float(y)) for y in ys])
    print_reference("poly10: exact, binary64 design", binary, names)


# ---------------------------------------------------------------------------------------------------
# Four strongly correlated predictors and an intercept, 24 rows
# ---------------------------------------------------------------------------------------------------

def correlated():
    noise = Noise(4)
    rows = []
    for i in range(24):
        t = 1947 + i
        z1 = 83 + 0.9 * i + 0.05 * noise.normal()
        z2 = 2.1 * z1 + 0.02 * noise.normal() + 100
        z3 = z1 + z2 + 0.01 * noise.normal()
        z4 = t + 0.3 * noise.normal()
        y = 6e4 + 15 * z1 - 4 * z2 + 2.5 * z3 + 31 * (z4 - 1947) + noise.normal()
        rows.append([f"{y:.1f}", f"{z1:.4f}", f"{z2:.4f}", f"{z3:.4f}", f"{z4:.3f}"])
    write_csv("correlated.csv", ["total", "z1", "z2", "z3", "z4"], rows)
    names = ["b0", "b1", "b2", "b3", "b4"]
    a = [[F(1)] + [F(v) for v in r[1:]] for r in rows]
    print_reference("correlated: exact, decimal data", exact_least_squares(a, [F(r[0]) for r in rows]), names)
    a = [[F(1)] + [F(float(v)) for v in r[1:]] for r in rows]
    print_reference("correlated: exact, binary64 data", exact_least_squares(a, [F(float(r[0])) for r in rows]), names)


# ---------------------------------------------------------------------------------------------------
# Nonlinear models: data, and the minimum at 60 digits
# ---------------------------------------------------------------------------------------------------

def gauss_newton_reference(title, names, model, grad, xs, ys, b0):
    """Gauss-Newton in mpmath from b0 to the least-squares minimum; prints values and statistics."""
    xs = [mp.mpf(x) for x in xs]
    ys = [mp.mpf(y) for y in ys]
    b = [mp.mpf(v) for v in b0]
    n, p = len(xs), len(b)
    for _ in range(2000):  # linear convergence on problems with large residuals
        j = mp.matrix([grad(b, x) for x in xs])
        r = mp.matrix([y - model(b, x) for x, y in zip(xs, ys)])
        step = mp.lu_solve(j.T * j, j.T * r)
        b = [b[k] + step[k] for k in range(p)]
        if mp.norm(step) < mp.mpf(10) ** -45 * (1 + mp.norm(mp.matrix(b))):
            break
    else:
        raise RuntimeError(f"{title}: no convergence")
    j = mp.matrix([grad(b, x) for x in xs])
    r = mp.matrix([y - model(b, x) for x, y in zip(xs, ys)])
    gradient = j.T * r
    assert mp.norm(gradient) < mp.mpf(10) ** -40, title
    jtj = j.T * j
    mp.cholesky(jtj)  # raises unless positive definite: a minimum, not a saddle
    rss = sum(v ** 2 for v in r)
    mean = sum(ys) / n
    tss = sum((y - mean) ** 2 for y in ys)
    s2 = rss / (n - p)
    inv = mp.inverse(jtj)
    ref = {"values": b, "se": [mp.sqrt(s2 * inv[k, k]) for k in range(p)], "rss": rss, "r2": 1 - rss / tss,
           "sd": mp.sqrt(s2)}
    print_reference(title, ref, names)
    return ref


def exponential():
    # b1 (1 - exp(-b2 x)), 14 points, in the style of a classic dental-research set
    noise = Noise(1)
    b1, b2 = 240.0, 5.5e-4
    xs, ys = [], []
    for i in range(14):
        x = 77.6 + 55.5 * i + 3 * noise.uniform()
        xs.append(f"{x:.1f}")
        ys.append(f"{b1 * (1 - math.exp(-b2 * float(xs[-1]))) + 0.1 * noise.normal():.2f}")
    write_csv("exponential.csv", ["ydata", "xdata"], zip(ys, xs))
    gauss_newton_reference("exponential", ["b1", "b2"], lambda b, x: b[0] * (1 - mp.exp(-b[1] * x)),
                           lambda b, x: [1 - mp.exp(-b[1] * x), b[0] * x * mp.exp(-b[1] * x)], xs, ys, [b1, b2])


def rational():
    # (b1 + b2 x + b3 x²) / (1 + b4 x + b5 x²), 40 points
    noise = Noise(2)
    b = [1.7, -0.14, 0.0026, -0.0017, 2.2e-5]
    xs, ys = [], []
    for i in range(40):
        x = 9.6 + 1.8 * i + 0.5 * noise.uniform()
        xs.append(f"{x:.3f}")
        xv = float(xs[-1])
        y = (b[0] + b[1] * xv + b[2] * xv ** 2) / (1 + b[3] * xv + b[4] * xv ** 2)
        ys.append(f"{y + 0.005 * noise.normal():.4f}")
    write_csv("rational.csv", ["ydata", "xdata"], zip(ys, xs))

    def model(b, x):
        return (b[0] + b[1] * x + b[2] * x ** 2) / (1 + b[3] * x + b[4] * x ** 2)

    def grad(b, x):
        d = 1 + b[3] * x + b[4] * x ** 2
        f = model(b, x)
        return [1 / d, x / d, x ** 2 / d, -x * f / d, -x ** 2 * f / d]

    gauss_newton_reference("rational", ["b1", "b2", "b3", "b4", "b5"], model, grad, xs, ys, b)


def gauss_model(b, x):
    return (b[0] * mp.exp(-b[1] * x) + b[2] * mp.exp(-(x - b[3]) ** 2 / b[4] ** 2)
            + b[5] * mp.exp(-(x - b[6]) ** 2 / b[7] ** 2))


def gauss_grad(b, x):
    e0 = mp.exp(-b[1] * x)
    e1 = mp.exp(-(x - b[3]) ** 2 / b[4] ** 2)
    e2 = mp.exp(-(x - b[6]) ** 2 / b[7] ** 2)
    return [e0, -b[0] * x * e0,
            e1, b[2] * e1 * 2 * (x - b[3]) / b[4] ** 2, b[2] * e1 * 2 * (x - b[3]) ** 2 / b[4] ** 3,
            e2, b[5] * e2 * 2 * (x - b[6]) / b[7] ** 2, b[5] * e2 * 2 * (x - b[6]) ** 2 / b[7] ** 3]


def gaussians():
    # A decaying exponential and two overlapping Gaussian peaks, 250 points
    noise = Noise(3)
    b = [99.0, 0.011, 101.0, 107.0, 23.5, 72.0, 153.0, 19.5]
    xs, ys = [], []
    for i in range(1, 251):
        xs.append(f"{i}")
        ys.append(f"{float(gauss_model(b, mp.mpf(i))) + 2.5 * noise.normal():.4f}")
    write_csv("gaussians.csv", ["ydata", "xdata"], zip(ys, xs))
    gauss_newton_reference("gaussians", [f"b{k}" for k in range(1, 9)], gauss_model, gauss_grad, xs, ys, b)


if __name__ == "__main__":
    poly10()
    correlated()
    exponential()
    rational()
    gaussians()

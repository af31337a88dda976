#!/usr/bin/python3
"""Checks the published reference data sets of tests/data_module/fit_test.cpp and prints their references.

  /usr/bin/python3 tests/data/fits/make_published.py

The CSV files longley.csv, wampler1.csv ... wampler5.csv, misra1a.csv and mgh09.csv hold classic
certified regression problems (NIST's Statistical Reference Datasets), typed from the published tables,
as are the certified values below. Nothing here trusts the typing: each reference is computed again from
the CSV text, exactly (fractions) for the linear problems and by Gauss-Newton in mpmath at 60 digits for
the nonlinear ones, and compared with the certified values; a typing slip in either shows as a
disagreement and the script fails. The digits printed are what the certified values and the recomputed
references share (the certified values are given to 15 significant digits for the linear problems and
11 for the nonlinear ones).

The Wampler problems are polynomials of degree 5 in x = 0..20 whose least-squares coefficients are
exactly representable: 1, 1, ..., 1 (Wampler 1, 3, 4, 5: the same noise scaled by 1, 100, 10^4 added
to 1 + x + ... + x^5, orthogonal to the design) and 1, 0.1, ..., 1e-5 (Wampler 2, no noise).
"""
import os
import sys
from fractions import Fraction as F

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_references import HERE, exact_least_squares, gauss_newton_reference, print_reference, solve_exact  # noqa: E402

mp.mp.dps = 60


def read(name):
    with open(os.path.join(HERE, name)) as f:
        header = f.readline().strip().split(",")
        rows = [line.strip().split(",") for line in f if line.strip()]
    return header, rows


def digits(value, certified):
    value, certified = mp.mpf(value), mp.mpf(certified)
    if value == certified:
        return mp.inf
    return -mp.log10(abs(value - certified) / abs(certified))


def compare(title, ref, certified, least):
    """Fails unless every certified value shares `least` digits with the recomputed reference."""
    values = [mp.mpf(v.numerator) / v.denominator if isinstance(v, F) else v for v in ref["values"]]
    pairs = list(zip(values, certified["values"])) + list(zip(ref["se"], certified["se"]))
    for key in ("rss", "r2", "sd"):
        if key in certified:
            v = ref[key]
            pairs.append((mp.mpf(v.numerator) / v.denominator if isinstance(v, F) else v, certified[key]))
    worst = min(digits(v, c) for v, c in pairs if c != 0)
    exact_zero = all(abs(v) < mp.mpf(10) ** -40 for v, c in pairs if c == 0)
    print(f"// {title}: certified values agree to {mp.nstr(worst, 3)} digits; zeros exact: {exact_zero}")
    if worst < least or not exact_zero:
        raise SystemExit(f"{title}: the typed data or certified values disagree")


def longley():
    _, rows = read("longley.csv")
    a = [[F(1)] + [F(v) for v in r[1:]] for r in rows]
    ref = exact_least_squares(a, [F(r[0]) for r in rows])
    print_reference("longley: exact", ref, [f"b{k}" for k in range(7)])
    compare("longley", ref, {
        "values": ["-3482258.63459582", "15.0618722713733", "-0.358191792925910E-01", "-2.02022980381683",
                   "-1.03322686717359", "-0.511041056535807E-01", "1829.15146461355"],
        "se": ["890420.383607373", "84.9149257747669", "0.334910077722432E-01", "0.488399681651699",
               "0.214274163161675", "0.226073200069370", "455.478499142212"],
        "sd": "304.854073561965", "r2": "0.995479004577296"}, 14)


WAMPLER = {  # certified standard errors, residual standard deviation and R² of Wampler 3, 4, 5
    "wampler3.csv": (["2152.32624678170", "2363.55173469681", "779.343524331583", "101.475507550350",
                      "5.64566512170752", "0.112324854679312"], "2360.14502379268", "0.999995559025820"),
    "wampler4.csv": (["215232.624678170", "236355.173469681", "77934.3524331583", "10147.5507550350",
                      "564.566512170752", "11.2324854679312"], "236014.502379268", "0.957478440825662"),
    "wampler5.csv": (["21523262.4678170", "23635517.3469681", "7793435.24331583", "1014755.07550350",
                      "56456.6512170752", "1123.24854679312"], "23601450.2379268", "0.224668921574940E-02"),
}


def wampler(name):
    _, rows = read(name)
    a = [[F(int(r[1])) ** k for k in range(6)] for r in rows]
    y = [F(r[0]) for r in rows]
    # An exact fit has no standard errors to speak of (s = 0): compare the values alone.
    if name in ("wampler1.csv", "wampler2.csv"):
        n, p = len(a), 6
        ata = [[sum(a[i][j] * a[i][k] for i in range(n)) for k in range(p)] for j in range(p)]
        b = solve_exact(ata, [sum(a[i][j] * y[i] for i in range(n)) for j in range(p)])
        expected = [F(1)] * 6 if name == "wampler1.csv" else [F(1, 10 ** k) for k in range(6)]
        rss = sum((y[i] - sum(a[i][j] * b[j] for j in range(p))) ** 2 for i in range(n))
        print(f"// {name}: exact values {[str(v) for v in b]}, RSS {rss}")
        if b != expected or rss != 0:
            raise SystemExit(f"{name}: not the certified exact fit")
        return
    ref = exact_least_squares(a, y)
    print_reference(f"{name}: exact", ref, [f"b{k}" for k in range(6)])
    se, sd, r2 = WAMPLER[name]
    if ref["values"] != [F(1)] * 6:
        raise SystemExit(f"{name}: the certified values are 1, 1, ..., 1")
    compare(name, ref, {"values": ["1"] * 6, "se": se, "sd": sd, "r2": r2}, 14)


def nonlinear(name, names, model, grad, start, certified):
    _, rows = read(name)
    xs, ys = [r[1] for r in rows], [r[0] for r in rows]
    ref = gauss_newton_reference(f"{name}: mpmath", names, model, grad, xs, ys, start)
    compare(name, ref, certified, 9.5)


def mgh09_model(b, x):
    return b[0] * (x ** 2 + x * b[1]) / (x ** 2 + x * b[2] + b[3])


def mgh09_grad(b, x):
    d = x ** 2 + x * b[2] + b[3]
    f = mgh09_model(b, x)
    return [(x ** 2 + x * b[1]) / d, b[0] * x / d, -x * f / d, -f / d]


if __name__ == "__main__":
    longley()
    for k in range(1, 6):
        wampler(f"wampler{k}.csv")
    nonlinear("misra1a.csv", ["b1", "b2"], lambda b, x: b[0] * (1 - mp.exp(-b[1] * x)),
              lambda b, x: [1 - mp.exp(-b[1] * x), b[0] * x * mp.exp(-b[1] * x)], [238.9, 5.50e-4],
              {"values": ["2.3894212918E+02", "5.5015643181E-04"], "se": ["2.7070075241E+00", "7.2668688436E-06"],
               "rss": "1.2455138894E-01", "sd": "1.0187876330E-01"})
    nonlinear("mgh09.csv", ["b1", "b2", "b3", "b4"], mgh09_model, mgh09_grad, [0.1928, 0.1913, 0.1231, 0.1361],
              {"values": ["1.9280693458E-01", "1.9128232873E-01", "1.2305650693E-01", "1.3606233068E-01"],
               "se": ["1.1435312227E-02", "1.9633220911E-01", "8.0842031232E-02", "9.0025542308E-02"],
               "rss": "3.0750560385E-04", "sd": "6.6279236551E-03"})

#!/usr/bin/env python3
"""Writes tests/unit/student_tail_reference.txt: two-sided Student-t tails for the unit tests.

    python3 tools/gen_student_tail.py > tests/unit/student_tail_reference.txt

Needs python3-mpmath (Debian package), only when the table is regenerated. The output is the
same on every run and every machine.

Each row is "df t p log10p": the degrees of freedom, the t statistic, the two-sided tail
p = P(|T| > t) of a Student-t variable T with df degrees of freedom, and -log10 p, both to 20
significant digits. p is written even where it lies far below the range of a double (a reader
turns it into 0), so that -log10 p can be checked there.

The tail is computed as an integral, apart from any incomplete beta routine: with
t = sqrt(df) tan(theta),

    p = 2 / B(df/2, 1/2) * integral from theta0 to pi/2 of cos(theta)^(df - 1) d theta,

with cos(theta0)^(df - 1) taken out of the integral so that tails of any size stay in range,
and the integral split at multiples of the scale on which the integrand falls. The script checks
itself: every value is computed a second time at a higher precision, and where mpmath's own
regularised incomplete beta function converges it must agree too (I_x(df/2, 1/2) with
x = df / (df + t^2)).
"""
import sys

import mpmath as mp

# t from 1e-6 to 1e6 and df from 1 to 1e8; 1.914 and 59.7 with 493 df are the values of a
# regression over 495 individuals.
TS = ("1e-6", "1e-3", "0.1", "0.5", "1", "1.914", "2", "3", "5", "10", "38", "40", "59.7", "100",
      "1e3", "1e4", "1e5", "1e6")
DFS = ("1", "2", "3", "5", "10", "30", "100", "493", "1000", "10000", "100000", "1000000",
       "10000000", "100000000")
DIGITS = 20
checked = []  # rows that the incomplete beta function confirmed


def log_tail(t, df):
    """Natural logarithm of P(|T| > t), by the integral over theta."""
    t, df = mp.mpf(t), mp.mpf(df)
    theta0 = mp.atan(t / mp.sqrt(df))
    width = mp.pi / 2 - theta0
    e = df - 1
    log_c0 = mp.log(mp.sin(width))  # cos(theta0)
    if e == 0:
        return mp.log(2) - mp.log(mp.beta(df / 2, mp.mpf(1) / 2)) + mp.log(width)

    def f(u):
        # cos(theta0 + u)^(df - 1) / cos(theta0)^(df - 1), the cosine as a sine of a
        # non-negative angle
        v = width - u
        return mp.exp(e * (mp.log(mp.sin(v)) - log_c0)) if v > 0 else mp.mpf(0)

    # the integrand falls first like exp(-e tan(theta0) u), near theta = 0 like a normal density
    # of width 1 / sqrt(e): split the range at doubling multiples of the smaller scale
    scale = 1 / (e * mp.tan(theta0) + mp.sqrt(e) + 1)
    points = [mp.mpf(0)]
    step = scale / 16
    while step < width:
        points.append(step)
        step *= 2
    points.append(width)
    integral = mp.quad(f, points)
    return mp.log(2) - mp.log(mp.beta(df / 2, mp.mpf(1) / 2)) + e * log_c0 + mp.log(integral)


def beta_tail(t, df):
    """P(|T| > t) by mpmath's incomplete beta function, or None where it does not converge."""
    t, df = mp.mpf(t), mp.mpf(df)
    try:
        return mp.betainc(df / 2, mp.mpf(1) / 2, 0, df / (df + t * t), regularized=True)
    except (mp.libmp.NoConvergence, ValueError):
        return None


def row(df, t):
    # the tail at the double nearest to t, the value a program reading the table works with
    t_text, t = t, float(t)
    with mp.workdps(50):
        lp = log_tail(t, df)
    with mp.workdps(70):
        check = log_tail(t, df)
        direct = beta_tail(t, df)
    with mp.workdps(50):
        if abs(lp - check) > mp.mpf(10) ** -30 * max(1, abs(lp)):
            sys.exit(f"df {df} t {t}: the integral does not settle ({lp} against {check})")
        if direct is not None and direct > 0:
            checked.append((df, t_text))
            if abs(mp.log(direct) - lp) > mp.mpf(10) ** -25 * max(1, abs(lp)):
                sys.exit(f"df {df} t {t}: integral and incomplete beta differ ({lp} against {mp.log(direct)})")
        p = mp.exp(lp)
        log10p = -lp / mp.log(10)
        if log10p == 0:
            sys.exit(f"df {df} t {t}: -log10 p is 0 at this precision")
        return f"{df} {t_text} {mp.nstr(p, DIGITS, min_fixed=1, max_fixed=0)} {mp.nstr(log10p, DIGITS, min_fixed=1, max_fixed=0)}"


def main():
    out = sys.stdout
    out.write("# Two-sided Student-t tails, written by tools/gen_student_tail.py; do not edit by hand.\n")
    out.write("# df t p log10p   (p = P(|T| > t), log10p = -log10 p, 20 significant digits)\n")
    for df in DFS:
        for t in TS:
            out.write(row(df, t) + "\n")
    sys.stderr.write(f"{len(checked)} of {len(DFS) * len(TS)} rows confirmed by the incomplete beta function\n")


if __name__ == "__main__":
    main()

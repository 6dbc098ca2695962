"""Recomputes the figures of the scored table's pages with numpy and scipy.

The print tests compare the pages the program writes with the files under
fixtures/ byte for byte; this check holds those files' figures against an
independent computation from the same counts, rounded half up with
Python's decimal as the pages round them.
"""
import sys
from decimal import Decimal, ROUND_HALF_UP
from pathlib import Path

import numpy as np
from scipy import stats

HERE = Path(__file__).resolve().parent
SCORES = np.array([1.0, 2.0, 3.0, 4.0])
# Rows Poor .. Very good, columns North, South, West (StatisticsPageTests).
COUNTS = np.array([[30, 20, 10], [40, 30, 20], [20, 30, 40], [10, 20, 30]])


def text(value, decimals):
    q = Decimal(1).scaleb(-decimals)
    out = str(Decimal(repr(float(value))).quantize(q, rounding=ROUND_HALF_UP))
    if out.startswith("0."):
        out = out[1:]
    elif out.startswith("-0."):
        out = "-" + out[2:]
    return out


def row(lines, label):
    for line in lines:
        if line.startswith(label):
            return line[len(label):].split()
    raise SystemExit(f"no row {label!r}")


def columns():
    cols = [COUNTS.sum(axis=1)] + [COUNTS[:, j] for j in range(3)]
    return [np.repeat(SCORES, c) for c in cols]


def grouped_median(counts):
    cum = np.cumsum(counts)
    half = cum[-1] / 2
    k = int(np.searchsorted(cum, half))
    below = cum[k - 1] if k > 0 else 0
    return SCORES[k] - 0.5 + (half - below) / counts[k]


def check(name, got, want):
    if got != want:
        raise SystemExit(f"{name}: page has {got}, numpy/scipy give {want}")


def statistics_page():
    lines = (HERE / "fixtures" / "statistics.txt").read_text().splitlines()
    data = columns()
    check("Mean", row(lines, "Mean"), [text(x.mean(), 2) for x in data])
    check("Std. deviation", row(lines, "Std. deviation"),
          [text(x.std(ddof=1), 3) for x in data])
    check("Std. error", row(lines, "Std. error"),
          [text(x.std(ddof=1) / np.sqrt(len(x)), 3) for x in data])
    totals = [COUNTS.sum(axis=1)] + [COUNTS[:, j] for j in range(3)]
    check("Median", row(lines, "Median"), [text(grouped_median(c), 3) for c in totals])
    chi2, p, dof, _ = stats.chi2_contingency(COUNTS, correction=False)
    check("Chi-square", row(lines, "Chi-square"), [text(chi2, 2)])
    check("Degrees of freedom", row(lines, "Degrees of freedom"), [str(dof)])
    check("Probability", row(lines, "Probability"), [text(p, 4)])
    # Column percentages of every data row.
    labels = ["Poor", "Fair", "Good", "Very good"]
    for i, label in enumerate(labels):
        at = next(k for k, line in enumerate(lines) if line.startswith(label))
        got = [f.rstrip("+-ABCabc") for f in lines[at + 1].split()]
        shares = [COUNTS[i].sum() / COUNTS.sum()] + [COUNTS[i, j] / COUNTS[:, j].sum()
                                                      for j in range(3)]
        check(label + " %", got, [text(100 * s, 0) + "%" for s in shares])


def t_test_page():
    lines = (HERE / "fixtures" / "t-test-matrix.txt").read_text().splitlines()
    data = columns()[1:]
    start = next(k for k, line in enumerate(lines) if line.startswith("t tests"))
    for j in range(3):
        # Each row is labelled with its column's label beside the figures.
        values = lines[start + 1 + 2 * j][20:].split()
        probabilities = lines[start + 2 + 2 * j].split()[1:]
        want_t, want_p = [], []
        for k in range(3):
            if k == j:
                want_t.append("-")
                continue
            t, p = stats.ttest_ind(data[k], data[j])
            level = 100 - 100 * p
            marker = "++" if level >= 99 else "+" if level >= 95 else ""
            if t < 0:
                marker = marker.replace("+", "-")
            want_t.append(text(t, 1) + marker)
            want_p.append(text(p, 4))
        check(f"t row {j + 1}", values, want_t)
        check(f"p row {j + 1}", probabilities, want_p)


statistics_page()
t_test_page()
print("page figures agree with numpy and scipy")
sys.exit(0)

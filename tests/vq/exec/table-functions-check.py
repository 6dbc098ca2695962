#!/usr/bin/python3
"""%RIM and the two-proportion tests SIGE, SIGD and SIGI on seeded random
cases, run by the TableFunctionCases test of the program given and judged
here against numpy and scipy:

- %RIM against this script's numpy run of the weighting rule (every rim
  adjusted at once by the signed root of the mean of |ln H| ln H over the
  rims, targets scaled to the desired total, cells of categories without a
  positive target emptied): weights to 1e-9 relative, the iterations used,
  the faults and their messages, and the figures of the log (totals, range
  of the weights, effective sample size, efficiency).  A classic raking of
  the same counts, one rim at a time, reaches the same margins.
- SIGE, SIGD and SIGI against the pooled two-proportion z test with the
  critical values of scipy's normal distribution (two-tailed, 4 decimals).

    table-functions-check.py <vq_exec_tests.exe> [seed]
"""
import math
import os
import random
import re
import sys
import tempfile
sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
import programs  # noqa: E402

import numpy as np
from scipy.stats import norm

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "..", "..", "tools", "wine-run")
PROGRAM = sys.argv[1]
SEED = int(sys.argv[2]) if len(sys.argv) > 2 else 2026
MISSING = None
failures = []


def check(name, ok, detail=""):
    if not ok:
        failures.append(name)
        print("FAILED: %s\n    %s" % (name, detail))


# ---- %RIM ----------------------------------------------------------------

def rim_reference(total, rims, counts):
    """The weighting rule on numpy arrays: (errors, iterations, messages,
    weights, figures) where figures are the logged totals."""
    shape = [len(t) for _, t in rims]
    n = np.array(counts, dtype=float).reshape(shape)
    messages, errors = [], 0
    for rim_total, targets in rims:
        for t in targets:
            if t < 0:
                messages.append("471 %RIM TAR<0")
                errors += 1
        s = sum(targets)
        if len(targets) < 1 or s <= 0:
            messages.append("471 %RIM TAR=0")
            errors += 1
        elif not (0.99999 < rim_total / s < 1.000001):
            messages.append("470 %RIM TAR")
            errors += 1
    for i, (_, targets) in enumerate(rims):
        dead = np.array([t <= 0 for t in targets])
        index = [slice(None)] * len(rims)
        index[i] = dead
        n[tuple(index)] = 0.0
    actual = n.sum()
    figures = {"actual": actual}
    if actual <= 0:
        messages.append("471 %RIM ACT")
        errors += 1
    desired = total if total > 0 else actual
    figures["desired"] = desired
    if errors:
        return errors, 0, messages, list(n.ravel()), figures
    if (n < 0).any():
        messages.append("471 %RIM ACT<0")
        return errors + 1, 0, messages, None, figures
    w = np.where(n == 0, 0.0, desired / actual)
    scaled = [np.array(t, dtype=float) * desired / T for T, t in rims]
    axes = range(len(rims))
    told = set()
    iteration = 0
    for iteration in range(1, 251):
        wn = w * n
        converged = True
        terms = []
        for i in axes:
            m = wn.sum(axis=tuple(a for a in axes if a != i))
            d = np.zeros(len(m))
            for j, t in enumerate(scaled[i]):
                if t <= 0:
                    continue
                if m[j] == 0:
                    if i not in told:
                        messages.append("471 %RIM ACT<0")
                        told.add(i)
                    h = 1.0
                else:
                    h = t / m[j]
                if h <= 0.999999 or h >= 1.000001:
                    converged = False
                d[j] = abs(math.log(h)) * math.log(h)
            terms.append(d)
        if converged:
            break
        s = np.zeros(n.shape)
        for i in axes:
            shape_i = [1] * len(rims)
            shape_i[i] = len(terms[i])
            s = s + terms[i].reshape(shape_i)
        s /= len(rims)
        r = np.where(s >= 0, np.sqrt(np.abs(s)), -np.sqrt(np.abs(s)))
        w = np.where(n != 0, w * np.exp(r), w)
    if iteration >= 250:
        messages.append("469 %RIM")
        errors = 1
    wn = w * n
    for i in axes:
        m = wn.sum(axis=tuple(a for a in axes if a != i))
        if any(t > 0 and not (0.999999 < m[j] / t < 1.000001) for j, t in enumerate(scaled[i])):
            messages.append("469 %RIM")
            errors += 1
            break
    live = w[n != 0]
    figures["low"] = live.min() if live.size else 99999999999.9
    figures["high"] = live.max() if live.size else 0.0
    u, w1, w2 = n.sum(), wn.sum(), (w * w * n).sum()
    figures["unweighted"] = u
    figures["ess"] = w1 * w1 / w2
    figures["efficiency"] = w1 * w1 / w2 / u * 100
    figures["iterations"] = iteration
    return errors, iteration, messages, list(w.ravel()), figures


def classic_raking(rims, counts, desired):
    """Rim by rim proportional fitting of the same counts."""
    shape = [len(t) for _, t in rims]
    n = np.array(counts, dtype=float).reshape(shape)
    for i, (_, targets) in enumerate(rims):
        index = [slice(None)] * len(rims)
        index[i] = np.array([t <= 0 for t in targets])
        n[tuple(index)] = 0.0
    w = n.copy()
    scaled = [np.array(t, dtype=float) * desired / T for T, t in rims]
    axes = range(len(rims))
    for _ in range(2000):
        for i in axes:
            m = w.sum(axis=tuple(a for a in axes if a != i))
            f = np.where(m > 0, scaled[i] / np.where(m > 0, m, 1), 0.0)
            shape_i = [1] * len(rims)
            shape_i[i] = len(f)
            w = w * f.reshape(shape_i)
    return [w.sum(axis=tuple(a for a in axes if a != i)) for i in axes]


def random_rim_case(rng, kind):
    k = [rng.randint(2, 4) for _ in range(rng.randint(2, 6))]
    while np.prod(k) > 600:
        k.pop()
    cells = int(np.prod(k))
    # Counts from independent shares, so that targets near them are feasible.
    shares = [np.array([rng.uniform(0.2, 1.0) for _ in range(ki)]) for ki in k]
    base = shares[0]
    for s in shares[1:]:
        base = np.multiply.outer(base, s)
    counts = [float(max(0, round(v * rng.uniform(0.5, 1.5) * 40 / base.mean()))) for v in base.ravel()]
    for _ in range(rng.randint(0, cells // 6)):
        counts[rng.randrange(cells)] = 0.0  # empty cells
    rims = []
    for i, ki in enumerate(k):
        targets = [round(rng.uniform(5, 50), 2) for _ in range(ki)]
        if kind == "zero" and i == 0:
            targets[rng.randrange(ki)] = 0.0  # a category left out
        total = round(sum(targets), 6)
        rims.append((total, targets))
    if kind == "infeasible":
        # One cell alone carries both rims' first categories: the targets
        # ask one cell for two different amounts.
        k2 = k[:2]
        counts = [0.0] * (k2[0] * k2[1])
        counts[0] = 10.0
        for j in range(1, k2[1]):
            counts[k2[1] + j] = 10.0
        rims = [(100.0, [50.0] + [50.0 / (k2[0] - 1)] * (k2[0] - 1)),
                (100.0, [10.0] + [90.0 / (k2[1] - 1)] * (k2[1] - 1))]
    if kind == "faults":
        bad = rng.choice(["negative", "sum", "zero", "empty"])
        if bad == "negative":
            rims[0][1][0] = -1.0
        elif bad == "sum":
            rims[-1] = (rims[-1][0] + 1.0, rims[-1][1])
        elif bad == "zero":
            rims[0] = (0.0, [0.0] * len(rims[0][1]))
        else:
            counts = [0.0] * len(counts)
    total = rng.choice([0.0, 0.0, round(rng.uniform(50, 5000), 1)])
    return total, rims, counts


def number(text):
    return float(text.replace(",", ""))


def logged_figures(lines):
    figures = {}
    for line in lines:
        m = re.match(r"Rim weighting table of actuals total (\S+)$", line)
        if m:
            figures["actual"] = number(m.group(1))
        m = re.match(r"Rim weighting desired total (\S+)$", line)
        if m:
            figures["desired"] = number(m.group(1))
        m = re.match(r"Rim weighting range of weights (\S+?)-(\S+)$", line)
        if m:
            figures["low"], figures["high"] = number(m.group(1)), number(m.group(2))
        m = re.match(r"Rim weighting iterations used (\d+)$", line)
        if m:
            figures["iterations"] = int(m.group(1))
        m = re.match(r"Rim weighting total unweighted: (\S+)$", line)
        if m:
            figures["unweighted"] = number(m.group(1))
        m = re.match(r"Rim weighting total ESS: (\S+)$", line)
        if m:
            figures["ess"] = number(m.group(1))
        m = re.match(r"Rim weighting efficiency: (\S+)%$", line)
        if m:
            figures["efficiency"] = number(m.group(1))
    return figures


def close(a, b, relative):
    return abs(a - b) <= relative * max(1.0, abs(a), abs(b))


# ---- SIGE, SIGD, SIGI --------------------------------------------------

CRITICAL = [round(float(norm.ppf(0.5 + k / 200.0)), 4) for k in range(1, 100)]
CRITICAL.append(round(float(norm.ppf(0.5 + 0.999 / 2)), 4))


def sig_reference(mode, v):
    if mode in (1, 2):
        n1, x1, n2, x2 = v
        if None in v:
            return 0.0
        if mode == 2:
            n2, x2 = n2 - n1, x2 - x1
        if not (n1 > 1e-9 and n2 > 1e-9 and x1 <= n1 and x2 <= n2):
            return 0.0
        h = abs(x2 / n2 - x1 / n1)
        if h <= 1e-9:
            return 0.0
        p = (x1 + x2) / (n1 + n2)
        var = p * (1 - p) * (1 / n2 + 1 / n1)
        if var <= 1e-9:
            return 0.0
        z = h / math.sqrt(var)
        for k, c in enumerate(CRITICAL, 1):
            if c >= z:
                return float(k - 1)
        return 99.9
    level, n, x = v[0], v[1], v[2]
    if level is None or level < 68 or level > 100 or n is None or x is None or n <= 1e-9 or x > n:
        return 1.0
    var = (x / n) * (1 - x / n) / n
    if var <= 1e-9:
        return 1.0
    k = 100 if level >= 99.8999 else int(level)
    return math.sqrt(var) * CRITICAL[k - 1]


def random_sig_case(rng):
    mode = rng.choice([1, 2, 3])
    if mode == 3:
        level = rng.choice([50, 67, 68, 80, 90, 95, 99, 99.5, 99.9, 99.95, 100, 101,
                            round(rng.uniform(60, 100), 2)])
        n = rng.choice([0, 1, 10, 100, 250, round(rng.uniform(1, 1000), 1)])
        x = rng.choice([0, n, round(rng.uniform(0, n), 1), n + 1])
        v = [level, n, x, 0]
    else:
        n1 = rng.choice([0, 1, 20, 100, round(rng.uniform(1, 1000), 1)])
        n2 = rng.choice([0, 1, 20, 100, round(rng.uniform(1, 1000), 1)])
        if mode == 2:
            n2 = n1 + n2
        x1 = rng.choice([0, n1, round(rng.uniform(0, n1), 1), n1 + 5])
        x2 = rng.choice([0, n2, round(rng.uniform(0, n2), 1)])
        v = [n1, x1, n2, x2]
    if rng.random() < 0.08:
        v[rng.randrange(4 if mode != 3 else 3)] = MISSING
    return mode, v


def field(v):
    return "U" if v is None else repr(float(v))


def main():
    rng = random.Random(SEED)
    rim_cases = []
    for kind in ["feasible"] * 40 + ["zero"] * 10 + ["infeasible"] * 3 + ["faults"] * 8:
        rim_cases.append((kind,) + random_rim_case(rng, kind))
    sig_cases = [random_sig_case(rng) for _ in range(3000)]
    # The table's telling rows and a difference beyond its last entry.
    sig_cases += [(1, [100, 50, 100, 65]), (1, [1000, 100, 1000, 900]), (3, [95, 100, 20, 0]),
                  (3, [99.95, 100, 20, 0]), (2, [100, 50, 300, 180])]
    with tempfile.TemporaryDirectory() as work:
        cases_path = os.path.join(work, "cases.txt")
        results_path = os.path.join(work, "results.txt")
        with open(cases_path, "w", newline="") as f:
            for _, total, rims, counts in rim_cases:
                f.write("RIM\t%r\t%s\t%s\n" % (
                    total, ";".join("%r:%s" % (T, ",".join(repr(float(t)) for t in ts))
                                    for T, ts in rims),
                    ",".join(repr(c) for c in counts)))
            for mode, v in sig_cases:
                f.write("SIG\t%d\t%s\n" % (mode, "\t".join(field(x) for x in v)))
        env = dict(os.environ, TAVIR_TABLE_FUNCTION_CASES="Z:" + cases_path.replace("/", "\\"),
                   TAVIR_TABLE_FUNCTION_RESULTS="Z:" + results_path.replace("/", "\\"))
        programs.run([WINE_RUN, PROGRAM,
                      "--gtest_filter=TableFunctionCases.RimAndProportionTestsOverTheGivenCases"],
                     env=env, timeout=240, wanted="[  PASSED  ] 1 test")
        with open(results_path) as f:
            results = [line.rstrip("\n").split("\t") for line in f]
    if len(results) != len(rim_cases) + len(sig_cases):
        print("FAILED: the program answered %d of %d cases" % (len(results),
                                                              len(rim_cases) + len(sig_cases)))
        return 1

    kinds_seen = set()
    for (kind, total, rims, counts), got in zip(rim_cases, results):
        name = "%RIM {} {} rims of {} cells, total {}".format(
            kind, len(rims), len(counts), total)
        errors, iterations, messages, weights, figures = rim_reference(total, rims, counts)
        g_errors, g_iterations = int(got[1]), int(got[2])
        g_messages = [m for m in got[3].split("|") if m]
        g_lines = [m for m in got[4].split("|") if m]
        g_weights = [float(v) for v in got[5].split(",")] if got[5] else []
        check(name + ": faults", (g_errors, g_messages) == (errors, messages),
              ((g_errors, g_messages), (errors, messages)))
        if weights is None or messages and errors and iterations == 0:
            continue
        kinds_seen.add(kind)
        check(name + ": iterations", g_iterations == iterations, (g_iterations, iterations))
        bad = [c for c, (a, b) in enumerate(zip(g_weights, weights)) if not close(a, b, 1e-9)]
        check(name + ": weights to 1e-9", not bad and len(g_weights) == len(weights),
              bad[:5] and [(g_weights[c], weights[c]) for c in bad[:5]])
        logged = logged_figures(g_lines)
        for key, decimals in [("actual", 1e-12), ("desired", 1e-12), ("iterations", 0),
                              ("unweighted", 0.5), ("ess", 0.5e-4), ("efficiency", 0.5e-2),
                              ("low", 1e-9), ("high", 1e-9)]:
            want = figures.get(key)
            have = logged.get(key)
            ok = have is not None and (abs(have - want) <= decimals + 1e-9 * abs(want)
                                       if key in ("unweighted", "ess", "efficiency")
                                       else close(have, want, max(decimals, 1e-9)))
            check(name + ": logged " + key, ok, (have, want))
        if kind in ("feasible", "zero") and errors == 0:
            desired = total if total > 0 else figures["actual"]
            raked = classic_raking(rims, counts, desired)
            shape = [len(t) for _, t in rims]
            w = np.array(g_weights).reshape(shape) * np.array(counts).reshape(shape)
            axes = range(len(rims))
            for i, (T, targets) in enumerate(rims):
                want = np.array(targets) * desired / T
                ours = w.sum(axis=tuple(a for a in axes if a != i))
                check(name + ": classic raking reaches the same margins on rim %d" % (i + 1),
                      np.allclose(raked[i], want, rtol=1e-6) and np.allclose(ours, want, rtol=1e-5),
                      (list(raked[i]), list(ours), list(want)))
    check("feasible, zero-target and infeasible fits were all compared",
          {"feasible", "zero", "infeasible"} <= kinds_seen, kinds_seen)

    for (mode, v), got in zip(sig_cases, results[len(rim_cases):]):
        want = sig_reference(mode, v)
        have = float(got[1]) if got[1] != "U" else None
        check("%s%s" % (["SIGE", "SIGD", "SIGI"][mode - 1], v),
              have is not None and close(have, want, 1e-12), (have, want))

    print("%d %%RIM cases and %d proportion tests against numpy and scipy, seed %d: %s" % (
        len(rim_cases), len(sig_cases), SEED, "FAILED" if failures else "passed"))
    return 1 if failures else 0


sys.exit(main())

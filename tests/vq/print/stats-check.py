"""Outside check of the table statistics.

"cases" writes the tables and function arguments that the figures program
reads; "check CASES FIGURES" recomputes every figure with scipy and numpy
(textbook formulas) and, where the program's rules depart from the
textbook, with a plain transcription of those rules, and compares.
"""
import math
import random
import sys

import numpy as np
from scipy import special, stats

MISSING = None

# Every table has all statistics on; settings per case on top of these.
BASE = {"AVG": 1, "SDV": 1, "MSE": 1, "CHI": 2, "KST": 1, "MWW": 1, "MED": 1, "ILE": 4,
        "MOD": 1, "ILL": 1, "ILH": 1, "TTT": 1, "TTV": 1, "SIG": 0}


def make_cases():
    rng = random.Random(20261214)
    tables = []

    def table(name, counts, extra, groups=()):
        tables.append((name, counts, dict(BASE, **extra), list(groups)))

    def random_counts(rows, cols, top=15, zeros=True):
        out = []
        for _ in range(rows):
            out.append([rng.randint(0 if zeros else 1, top) for _ in range(cols)])
        return out

    table("plain", random_counts(6, 5), {"SHG": 0})
    table("pop", random_counts(6, 5), {"SHG": 0, "POP": 1})
    table("big", random_counts(9, 4, 60, False), {"SHG": 0})
    table("rest2", random_counts(5, 4), {"SHG": 0, "TTV": 2})
    table("ten", random_counts(7, 4), {"SHG": 10})
    table("grouped", random_counts(6, 6), {"SHG": 1, "TTF": 1, "CHI": 2, "TTV": 5}, [0, 3])
    table("chirule", random_counts(5, 4, 6), {"SHG": 0, "CHI": 1})
    table("groupchi", random_counts(5, 5, 6), {"SHG": 1, "CHI": 1, "TTF": 1}, [0, 2])
    table("ksmatrix", random_counts(6, 5), {"SHG": -1, "TTF": 1}, [0, 2])
    table("yates", random_counts(2, 3, 40, False), {"SHG": 0, "CHI": 1})
    table("yates2", random_counts(2, 4, 40, False), {"SHG": 2, "CHI": 1, "TTF": 1}, [0, 2])
    table("midpoint", [[4, 3], [0, 0], [4, 3], [2, 5]], {"SHG": 0, "ILE": 2})
    table("ties", [[5, 1], [5, 2], [1, 7]], {"SHG": 0})
    # Expected values below 1 (rows with a total of 1) and a Yates value whose
    # |ad - bc| is below M / 2 (not clamped at zero).
    table("tiny", [[1, 0, 0], [10, 12, 9], [8, 9, 11], [0, 1, 0]], {"SHG": 0, "CHI": 2})
    table("yatesclamp", [[5, 5], [5, 6]], {"SHG": 0, "CHI": 1})
    for i in range(4):
        table("random%d" % i, random_counts(rng.randint(3, 8), rng.randint(2, 6), 25),
              {"SHG": 0, "TTV": rng.choice([1, 2, 5])})

    weighted = []
    for name, extra, groups in [("wplain", {"SHG": 0}, []), ("wess", {"SHG": 0, "ESS": 1}, []),
                                ("wscale", {"SHG": 0, "TTV": 2}, []),
                                ("wgroups", {"SHG": 1, "TTF": 1, "ESS": 1, "TTV": 5}, [0, 2]),
                                ("wess2", {"SHG": 0, "ESS": 1, "TTV": 2}, [])]:
        rows = []
        for r in range(rng.randint(4, 7)):
            cells = []
            for c in range(4):
                ws = [rng.choice([0.5, 1.0, 1.5, 2.5]) for _ in range(rng.randint(0, 14))]
                cells.append((sum(ws), len(ws), sum(w * w for w in ws)))
            rows.append(cells)
        weighted.append((name, rows, dict(BASE, **extra), groups, 2.0 if name == "wscale" else 1.0))

    lines = []
    for t, df in [(0.5, 1), (1.0, 3), (1.5, 6), (1.9, 19), (0.2, 2), (1.2, 17),
                  (2.0, 10), (2.5, 10), (3.0, 12), (4.0, 19), (2.1, 5), (3.5, 15),
                  (1.0, 0.5), (3.0, 4), (5.0, 7), (12.0, 3), (1.0, 1),
                  (1.0, 25), (2.5, 40), (1.96, 1000), (0.3, 300), (3.0, 30),
                  (1.5, 7.5), (2.0, 12.25)]:
        lines.append("fn T %r %r" % (t, df))
    for x, df in [(3.841, 1), (0.5, 1), (2, 2), (10, 5), (30, 13), (20, 30), (1, 30),
                  (40, 10), (60, 65), (250, 10), (0, 4), (80, 70), (120, 100), (1500, 1400),
                  (26.2, 40.0), (7.7, 3.5)]:
        lines.append("fn C %r %r" % (x, df))
    for x, p, q in [(0.5, 2, 2), (0.3, 1.5, 4.5), (0.8, 5, 0.5), (0.1, 0.5, 10), (0.95, 3, 7),
                    (0.6, 12, 3.25), (0.2, 40, 40), (0.4, 0.7, 0.9), (1.0, 2, 3), (0.0, 2, 3)]:
        lines.append("fn B %r %r %r" % (x, p, q))
    for x in [0, 1e-12, 0.3, -0.3, 0.477, 1.0, 2.5, 4.0, 4.5, 6.0, 10.0, -2.0, -7, 14]:
        lines.append("fn E %r" % x)
    for x in [0.1, 0.5, 1, 1.5, 2, 3.3, 5, 11.5, 12.5, 30, -0.5, -2.5]:
        lines.append("fn G %r" % x)
        lines.append("fn L %r" % x)
    lines.append("fn G 40")

    for name, counts, settings, groups in tables:
        lines.append("table %s" % name)
        for k, v in settings.items():
            lines.append("set %s %d" % (k, v))
        if groups:
            lines.append("groups " + " ".join(map(str, groups)))
        for i, row in enumerate(counts):
            lines.append("row %d " % (i + 1) + " ".join(map(str, row)))
        lines.append("run")

    for name, rows, settings, groups, scale in weighted:
        lines.append("table %s" % name)
        for k, v in settings.items():
            lines.append("set %s %d" % (k, v))
        if groups:
            lines.append("groups " + " ".join(map(str, groups)))
        if scale != 1.0:
            lines.append("scale %r" % scale)
        for i, cells in enumerate(rows):
            lines.append("wrow %d " % (i + 1) + " ".join("%r %d %r" % c for c in cells))
        lines.append("run")

    for name, mmc, sizes in [("ci5", 5, [2, 3, 10, 31, 35, 61, 80]), ("ci1", 1, [5, 30, 45])]:
        lines.append("ci %s %d" % (name, mmc))
        for n in sizes:
            lines.append("obs " + " ".join(str(rng.randint(1, 9)) for _ in range(n)))
        lines.append("run")
    return "\n".join(lines) + "\n"


def read_cases(path):
    tables, intervals = {}, {}
    current = None
    for line in open(path):
        w = line.split()
        if not w:
            continue
        if w[0] == "table":
            current = {"name": w[1], "set": dict(BASE), "groups": [], "rows": [], "kind": "table"}
            tables[w[1]] = current
        elif w[0] == "ci":
            current = {"name": w[1], "mmc": int(w[2]), "blocks": [], "kind": "ci"}
            intervals[w[1]] = current
        elif w[0] == "set":
            current["set"][w[1]] = int(w[2])
        elif w[0] == "groups":
            current["groups"] = [int(x) for x in w[1:]]
        elif w[0] == "row":
            current["rows"].append((float(w[1]), [float(x) for x in w[2:]]))
        elif w[0] == "wrow":
            v = [float(x) for x in w[2:]]
            current.setdefault("wrows", []).append((float(w[1]), [tuple(v[i:i + 3]) for i in range(0, len(v), 3)]))
        elif w[0] == "scale":
            current["scale"] = float(w[1])
        elif w[0] == "obs":
            current["blocks"].append([float(x) for x in w[1:]])
    return tables, intervals


class Judge:
    def __init__(self):
        self.failures = []
        self.checked = 0

    def close(self, what, got, want, rel=0.0, absolute=0.0):
        self.checked += 1
        if want is None or got is None:
            if want is not got:
                self.failures.append("%s: got %r, expected %r" % (what, got, want))
            return
        if isinstance(want, float) and math.isnan(want):
            self.failures.append("%s: expected value is NaN" % what)
            return
        if abs(got - want) > max(absolute, rel * abs(want)):
            self.failures.append("%s: got %.15g, expected %.15g" % (what, got, want))


def two_sided_t(t, df):
    return float(2 * stats.t.sf(abs(t), df))


# The program's t probability has the series accuracy of its branch.
def t_tolerance(t, df):
    if df != int(df):
        return 1e-4
    if t * t >= df:
        return 2e-6
    if df >= 20 or df > 200:
        return 2e-6
    return 1e-12


def chi_tolerance(df):
    return 2e-4 if df > 66 else 2e-6


def transcribed_student_t_normal(t, df):
    """The normal approximation of Hill's method, as written (fractional df)."""
    y = t * t / df
    b = 1 + y
    if b - 1 != 0:
        y = math.log(b)
    a = df - 0.5
    g = a * y
    h = 48 * a * a
    z = math.sqrt(g) * (1 + ((((-0.4 * g - 3.3) * g - 24) * g - 85.5) / (0.8 * g * g + 100 + h) + g + 3) / h)
    return 0.0 if z >= 18.8125 else math.erfc(z * 0.7071068)


def check_functions(judge, figures):
    for w in figures:
        if w[0] != "fn":
            continue
        kind, a, b, c = w[1], float(w[2]), float(w[3]), float(w[4])
        got = None if w[5] == "missing" else float(w[5])
        what = "fn %s(%g, %g, %g)" % (kind, a, b, c)
        if kind == "T":
            if b < 1:
                judge.close(what, got, None)
            elif b != int(b) and a * a < b:
                judge.close(what + " transcription", got, transcribed_student_t_normal(a, b), absolute=1e-12)
                judge.close(what, got, two_sided_t(a, b), absolute=1e-4)
            else:
                tol = t_tolerance(a, b)
                judge.close(what, got, two_sided_t(a, b), rel=tol, absolute=tol if tol > 1e-12 else 1e-15)
        elif kind == "C":
            judge.close(what, got, float(stats.chi2.sf(a, b)), absolute=chi_tolerance(b))
        elif kind == "B":
            judge.close(what, got, float(special.betainc(b, c, a)), absolute=2e-6)
        elif kind == "E":
            judge.close(what, got, float(special.erfc(a)), rel=1e-13, absolute=1e-16)
        elif kind == "G":
            want = None if abs(a) >= 34.844 else float(special.gamma(a))
            judge.close(what, got, want, rel=1e-12)
        elif kind == "L":
            judge.close(what, got, float(special.gammaln(a)), rel=1e-12, absolute=1e-14)


def ladder(z):
    for limit, p in [(1.95, 0.001), (1.73, 0.005), (1.63, 0.01), (1.48, 0.025), (1.36, 0.05), (1.22, 0.1)]:
        if z > limit:
            return p
    return 1.0


def yates(a, b, c, d):
    m = a + b + c + d
    return m * (abs(a * d - b * c) - m / 2) ** 2 / ((a + b) * (c + d) * (a + c) * (b + d))


def group_lists(case, ncols):
    shg = case["set"].get("SHG", 0)
    starts = sorted(set([0] + case["groups"]))
    groups = []
    for i, s in enumerate(starts):
        end = starts[i + 1] if i + 1 < len(starts) else ncols
        groups.append(list(range(s, end)))
    return shg, groups


def grouped_quantile(scores, counts, target):
    """The grouped median rule as written, bounds at score -+ 0.5."""
    running = 0.0
    for i, (s, v) in enumerate(zip(scores, counts)):
        s0, s1 = running, running + v
        running = s1
        if s1 < target:
            continue
        if s1 > target:
            return (target - s0) / v * 1.0 + (s - 0.5)
        for s2, v2 in zip(scores[i + 1:], counts[i + 1:]):
            if v2 > 0:
                return ((s + 0.5) + (s2 - 0.5)) / 2
        return None
    return None


def check_table(judge, case, got):
    name = case["name"]
    st = case["set"]
    scores = np.array([r[0] for r in case["rows"]])
    counts = np.array([r[1] for r in case["rows"]])  # rows x columns
    ncols = counts.shape[1]
    c = ncols + 1
    totals = counts.sum(axis=1)
    N = totals.sum()
    pop = st.get("POP", 0)
    shg, groups = group_lists(case, ncols)

    def slot(p, s):
        return got.get(("slot", p, s))

    # Position -> its counts per row: 1 and 2 the total, 2 + j data column j.
    def column(p):
        return totals if p <= 2 else counts[:, p - 3]

    def sample(p):
        return np.repeat(scores, column(p).astype(int))

    positions = list(range(1, c + 2))
    for p in positions:
        x = sample(p)
        n = len(x)
        tag = "%s pos %d" % (name, p)
        judge.close(tag + " base", slot(p, 2), float(n), rel=1e-12)
        judge.close(tag + " unweighted base", slot(p, 1), float(n), rel=1e-12)
        if n == 0:
            continue
        judge.close(tag + " mean", slot(p, 5), float(np.mean(x)), rel=1e-9)
        ddof = 0 if pop else 1
        if n - ddof <= 0:
            judge.close(tag + " sd", slot(p, 6), None)
            continue
        sd = float(np.std(x, ddof=ddof))
        judge.close(tag + " sd", slot(p, 6), sd, rel=1e-9, absolute=1e-12)
        se = sd / math.sqrt(n)
        judge.close(tag + " se", slot(p, 7), se, rel=1e-9, absolute=1e-12)
        judge.close(tag + " error variance", slot(p, 10), se * se, rel=1e-9, absolute=1e-12)
        if sd > 0:
            tval = float(np.mean(x)) / se
            if not pop:
                one = stats.ttest_1samp(x, 0.0)
                judge.close(tag + " mean/se", slot(p, 11), float(one.statistic), rel=1e-9)
            else:
                judge.close(tag + " mean/se", slot(p, 11), tval, rel=1e-9)
            if n >= 2:
                judge.close(tag + " mean/se probability", slot(p, 12), two_sided_t(tval, n - 1),
                            rel=t_tolerance(tval, n - 1), absolute=t_tolerance(tval, n - 1))
        # Distribution statistics of the main positions.
        col = column(p)
        for k, target in [(22, n / 2)] + [(25 + q, n * q / st["ILE"]) for q in range(1, st["ILE"])]:
            want = grouped_quantile(list(scores), list(col), target)
            judge.close(tag + " quantile slot %d" % k, slot(p, k), want, rel=1e-9, absolute=1e-12)
            if all(col > 0):
                edges = np.concatenate([[scores[0] - 0.5], scores + 0.5])
                cum = np.concatenate([[0], np.cumsum(col)])
                judge.close(tag + " quantile interp %d" % k, slot(p, k),
                            float(np.interp(target, cum, edges)), rel=1e-9, absolute=1e-12)
        best = col.max()
        mode = None if (col == best).sum() > 1 else float(scores[int(np.argmax(col))])
        judge.close(tag + " mode", slot(p, 23), mode)
        nz = scores[col != 0]
        judge.close(tag + " lowest", slot(p, 24), float(nz.min()) if len(nz) else None)
        judge.close(tag + " highest", slot(p, 25), float(nz.max()) if len(nz) else None)

    rows_used = totals > 0
    # Tests against the rest (SHG 0 and 10).
    if shg in (0, 10) or shg >= 10:
        for j in range(ncols):
            p = j + 3
            x, rest = sample(p), np.repeat(scores, (totals - counts[:, j]).astype(int))
            tag = "%s col %d" % (name, p)
            n, r = len(x), len(rest)
            if n > 1 and r > 1 and (np.var(x) > 0 or np.var(rest) > 0):
                if st.get("TTV") == 2:
                    var_c = np.var(x, ddof=0 if pop else 1)
                    d = var_c / n + np.var(rest, ddof=1) / r
                    t = (np.mean(x) - np.mean(rest)) / math.sqrt(d)
                else:
                    t = float(stats.ttest_ind(x, rest).statistic)
                judge.close(tag + " t against rest", slot(p, 13), float(t), rel=1e-9)
                judge.close(tag + " t against rest probability", slot(p, 14), two_sided_t(t, n + r - 2),
                            rel=t_tolerance(t, n + r - 2), absolute=t_tolerance(t, n + r - 2))
            # Chi-square, column against the rest, as the rules have it.
            if 0 < n < N:
                used = [(counts[i, j], totals[i] - counts[i, j], totals[i]) for i in range(len(totals)) if totals[i] > 0]
                chi, small = 0.0, 0
                for o1, o2, T in used:
                    for o, e in [(o1, T / N * n), (o2, (N - n) * T / N)]:
                        small += e < 5
                        if e >= 1:
                            chi += (o - e) ** 2 / e
                jrows = len(used)
                if jrows == 2:
                    chi = yates(used[0][0], used[0][1], used[1][0], used[1][1])
                elif st["CHI"] == 1 and small * 5 > 2 * jrows:
                    chi = None
                judge.close(tag + " chi-square", slot(p, 15), chi, rel=1e-9, absolute=1e-12)
                judge.close(tag + " chi-square df", slot(p, 16), float(jrows - 1))
                if chi is not None and jrows > 2:
                    table = np.array([[u[0] for u in used], [u[1] for u in used]])
                    expected = stats.contingency.expected_freq(table)
                    if expected.min() >= 1:
                        want = stats.chi2_contingency(table, correction=False)[0]
                        judge.close(tag + " chi-square scipy", slot(p, 15), float(want), rel=1e-9)
                    judge.close(tag + " chi-square probability", slot(p, 17),
                                float(stats.chi2.sf(chi, jrows - 1)), absolute=chi_tolerance(jrows - 1))
    # Kolmogorov-Smirnov and Mann-Whitney, column against the rest.
    for j in range(ncols):
        p = j + 3
        x, rest = sample(p), np.repeat(scores, (totals - counts[:, j]).astype(int))
        tag = "%s col %d" % (name, p)
        n, r = len(x), len(rest)
        if shg >= 0 and n > 0:
            d = float(stats.ks_2samp(x, rest).statistic) if r > 0 else 0.0
            judge.close(tag + " KS D", slot(p, 18), d, rel=1e-9, absolute=1e-12)
            if r > 0:
                judge.close(tag + " KS probability", slot(p, 19), ladder(d / math.sqrt(N / (r * n))))
        if N > 2 and n > 0 and r > 0:
            ranks = stats.rankdata(np.concatenate([x, rest]))
            w = ranks[:n].sum() - n * (N + 1) / 2
            w = w - 0.5 if w >= 0.5 else (w + 0.5 if w <= -0.5 else 0.0)
            ties = sum(t ** 3 - t for t in totals[rows_used])
            sigma = math.sqrt(n * r / 12.0 * ((N + 1) - ties / (N * (N - 1))))
            if sigma > 0:
                z = w / sigma
                judge.close(tag + " Mann-Whitney z", slot(p, 20), z, rel=1e-9, absolute=1e-12)
                u = stats.mannwhitneyu(x, rest, use_continuity=True, method="asymptotic")
                zu = stats.norm.isf(u.pvalue / 2)
                judge.close(tag + " Mann-Whitney |z| scipy", abs(slot(p, 20) or 0), float(zu), rel=1e-7, absolute=1e-9)
                judge.close(tag + " Mann-Whitney probability", slot(p, 21), two_sided_t(z, N - 2),
                            rel=t_tolerance(z, N - 2), absolute=t_tolerance(z, N - 2))

    # Grouped tests.
    if shg not in (0, 10):
        for g in groups:
            if len(g) < 2:
                continue
            first = g[0] + 3
            tag = "%s group %d" % (name, first)
            if st.get("TTF") and 1 <= shg <= 9 or (st.get("TTF") and shg < 0):
                samples = [sample(j + 3) for j in g if len(sample(j + 3)) >= 1]
                if len(samples) >= 2 and sum(len(s) for s in samples) > len(samples):
                    f = stats.f_oneway(*samples)
                    if math.isfinite(f.statistic):
                        judge.close(tag + " F", slot(first, 13), float(f.statistic), rel=1e-9)
                        judge.close(tag + " F probability", slot(first, 14), float(f.pvalue), absolute=2e-6)
            # Grouped chi-square as the rules have it.
            ns = [counts[:, j].sum() for j in g]
            k = sum(1 for v in ns if v > 0)
            S = sum(v for v in ns if v > 0)
            if k >= 2 and S > 0:
                chi, small, r = 0.0, 0, 0
                corner = []
                for j in g:
                    nq = counts[:, j].sum()
                    if nq <= 0:
                        continue
                    r = 0
                    colc = []
                    for i in range(len(totals)):
                        G = sum(counts[i, q] for q in g)
                        if G <= 0:
                            continue
                        r += 1
                        O = counts[i, j]
                        E = G / S * nq
                        small += E < 5
                        if E >= 1:
                            chi += (O - E) ** 2 / E
                        colc.append(O)
                    corner.append(colc)
                df = (r - 1) * (k - 1)
                if df == 1:
                    chi = yates(corner[0][0], corner[1][0], corner[0][1], corner[1][1])
                elif st["CHI"] == 1 and small * 5 > r * k:
                    chi = None
                judge.close(tag + " grouped chi-square", slot(first, 15), chi, rel=1e-9, absolute=1e-12)
                judge.close(tag + " grouped chi-square df", slot(first, 16), float(df))
                if chi is not None and df > 1:
                    sub = counts[:, [j for j in g if counts[:, j].sum() > 0]]
                    sub = sub[sub.sum(axis=1) > 0]
                    if stats.contingency.expected_freq(sub).min() >= 1:
                        judge.close(tag + " grouped chi-square scipy", slot(first, 15),
                                    float(stats.chi2_contingency(sub, correction=False)[0]), rel=1e-9)
            if shg < 0:
                for a in g:
                    for b in g:
                        if a == b:
                            continue
                        xa, xb = sample(a + 3), sample(b + 3)
                        key = ("ks", a + 3, b + 3)
                        if len(xa) and len(xb):
                            d = float(stats.ks_2samp(xa, xb).statistic)
                            judge.close("%s KS matrix %d %d" % (name, a + 3, b + 3), got.get(key, (None,))[0], d,
                                        rel=1e-9, absolute=1e-12)
                            judge.close("%s KS matrix p %d %d" % (name, a + 3, b + 3), got.get(key, (None, None))[1],
                                        ladder(d / math.sqrt((len(xa) + len(xb)) / (len(xa) * len(xb)))))

    # t-test matrix over the positions with a standard deviation.
    ttv = st.get("TTV")
    for j in positions:
        for k in positions:
            if j == k:
                continue
            xj, xk = sample(j), sample(k)
            key = ("tm", j, k)
            if len(xj) < 2 or len(xk) < 2:
                continue
            sdj, sdk = slot(j, 6), slot(k, 6)
            if sdj is None or sdk is None:
                continue
            tag = "%s t matrix %d %d" % (name, j, k)
            entry = got.get(key)
            if ttv == 1:
                if np.var(xj) + np.var(xk) == 0:
                    continue
                res = stats.ttest_ind(xk, xj)
                df = len(xj) + len(xk) - 2
                judge.close(tag, entry and entry[0], float(res.statistic), rel=1e-9)
                judge.close(tag + " p", entry and entry[1], two_sided_t(res.statistic, df),
                            rel=t_tolerance(res.statistic, df), absolute=t_tolerance(res.statistic, df))
            elif ttv == 5:
                vk, vj = np.var(xk, ddof=1), np.var(xj, ddof=1)
                uk, uj = len(xk), len(xj)
                y = vk / uk + vj / uj
                if y <= 0:
                    continue
                df = y * y / (vk * vk / (uk * uk * (uk + 1)) + vj * vj / (uj * uj * (uj + 1))) - 2
                if df < 1:
                    judge.close(tag, entry and entry[0], None)
                    continue
                t = float(stats.ttest_ind(xk, xj, equal_var=False).statistic)
                judge.close(tag + " Welch", entry and entry[0], t, rel=1e-9)
                judge.close(tag + " Welch p", entry and entry[1], two_sided_t(t, df), absolute=1e-4)


def check_weighted(judge, case, got):
    """Weighted, scaled and effective-size tables against the rules as written."""
    name, st = case["name"], case["set"]
    v = case.get("scale", 1.0)
    ess = st.get("ESS", 0)
    rows = case["wrows"]
    ncols = len(rows[0][1])
    positions = list(range(1, ncols + 3))

    def cell(row, p):  # (weighted, unweighted, squared weights) of a position
        cells = row[1]
        if p == 1:
            u = sum(c[1] for c in cells)
            return (u, u, 0.0)
        if p == 2:
            return tuple(sum(c[k] for c in cells) for k in range(3))
        return cells[p - 3]

    rec = {}
    for p in positions:
        r = {k: 0.0 for k in range(5)}
        for row in rows:
            V, U, Q = cell(row, p)
            r[2] += V
            r[1] += U
            r[0] += Q
            r[3] += row[0] * V
            r[4] += row[0] * row[0] * V
        if ess and r[0] > 0:
            r[1] = r[2] * r[2] / r[0]
        n = r[2]
        if n > 0:
            r[5] = r[3] / n
            nn, sm = n / v, r[3] / v
            df = nn if st.get("POP") else nn - 1
            if df > 0:
                ss = r[4] / v - sm * sm / nn
                r[8] = ss
                if ss <= 0:
                    r[9] = r[6] = r[10] = r[7] = 0.0
                else:
                    r[9] = ss / df
                    r[6] = math.sqrt(r[9])
                    if r[1] >= 1:
                        r[10] = r[9] / r[1]
                        r[7] = math.sqrt(r[10])
                        r[11] = r[5] / r[7]
                        r[12] = two_sided_t(r[11], r[1] - 1)
        rec[p] = r
    shg = st.get("SHG", 0)
    if shg == 0 or shg >= 10:
        T = rec[2]
        for p in positions[2:]:
            C = rec[p]
            if not (T[2] > 0 and 10 in T and C[2] > 0 and 10 in C):
                continue
            if ess:
                if not (T[0] > 0) or T[0] - C[0] <= 0:
                    continue
                nr = (T[2] - C[2]) ** 2 / (T[0] - C[0])
            else:
                nr = T[1] - C[1]
            n1 = (T[2] - C[2]) / v
            s1 = (T[3] - C[3]) / v
            if not (n1 > 1 and nr > 0):
                continue
            ssr = (T[4] - C[4]) / v - s1 * s1 / n1
            if st.get("TTV") == 2:
                varr = ssr / (n1 - 1)
                d = C[10] + (varr / nr if varr > 0 else 0)
            else:
                var = ((C[4] / v - (C[3] / v) ** 2 / (C[2] / v)) + ssr) / (C[2] / v + n1 - 2)
                d = var / C[1] + var / nr
            if d > 0:
                C[13] = (C[5] - s1 / n1) / math.sqrt(d)
                C[14] = two_sided_t(C[13], nr + C[1] - 2)
    elif st.get("TTF"):
        _, groups = group_lists(case, ncols)
        for g in groups:
            if len(g) < 2:
                continue
            h, gg, Z, A, N, W, Tt = 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0
            for j in g:
                r = rec[j + 3]
                E = r[2] / v
                if not E >= 1:
                    continue
                D = r[3] / v
                h += 1
                gg += r[1]
                Z += r[0]
                A += D * D / E
                N += E
                W += r[4] / v - D * D / E
                Tt += D
            if ess and Z > 0:
                gg = N * N / Z
            if h <= 1 or N <= 0 or h >= gg:
                continue
            w = gg - h
            M = W * gg / N / w
            F = (A - Tt * Tt / N) * gg / N / (h - 1) / M if M > 0 else 0.0
            rec[g[0] + 3][13] = F
            rec[g[0] + 3][14] = float(stats.f.sf(F, h - 1, w))
    for p in positions:
        for k in range(15):
            want = rec[p].get(k)
            tol = 1e-9
            absolute = 1e-12
            if k in (12, 14):
                tol = absolute = 1e-4
            judge.close("%s pos %d slot %d" % (name, p, k), got.get(("slot", p, k)), want, rel=tol, absolute=absolute)
    # t-test matrix.
    ttv = st.get("TTV")
    for j in positions:
        for k in positions:
            if j == k:
                continue
            rj, rk = rec[j], rec[k]
            if 6 not in rj or 6 not in rk or rj[1] < 2 or rk[1] < 2:
                continue
            Uj, Uk = rj[1], rk[1]
            J = 1 / Uk + 1 / Uj
            w = (rj[2] / v) * (1 - 1 / Uj) + (rk[2] / v) * (1 - 1 / Uk)
            M = 0.0
            if ttv in (1, 3):
                M = (rk[8] + rj[8]) / w
            elif ttv == 2:
                M = (rk[4] + rj[4] - (rk[3] + rj[3]) ** 2 / (rk[2] + rj[2])) / w
            if ttv == 5:
                Vk = (rk[4] - rk[3] ** 2 / rk[2]) / (rk[2] - 1)
                Vj = (rj[4] - rj[3] ** 2 / rj[2]) / (rj[2] - 1)
                Y = Vk / Uk + Vj / Uj
                se = math.sqrt(Y) if Y >= 0 else float("nan")
                df = Y * Y / (Vk * Vk / (Uk * Uk * (Uk + 1)) + Vj * Vj / (Uj * Uj * (Uj + 1))) - 2 if Y > 0 else float("nan")
                if math.isnan(df) or df < 1:
                    continue
            else:
                se = math.sqrt(M) * math.sqrt(J) if M >= 0 else float("nan")
                df = Uk + Uj - 2
            if math.isnan(se) or se < 1e-6:
                continue
            t = (rk[5] - rj[5]) / se
            entry = got.get(("tm", j, k))
            judge.close("%s t matrix %d %d" % (name, j, k), entry and entry[0], t, rel=1e-9)
            judge.close("%s t matrix p %d %d" % (name, j, k), entry and entry[1], two_sided_t(t, df), absolute=1e-4)


T95 = [12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.160,
       2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060, 2.056,
       2.052, 2.048, 2.045, 2.042]


def stepped_t95(n):
    if n > 61:
        return 1.96
    k = int(n + 0.5) - 1
    if k < 1:
        return None
    if k <= 30:
        return float(np.float32(T95[k - 1]))
    for top, v in [(34, 2.042), (39, 2.030), (49, 2.021), (59, 2.010)]:
        if k <= top:
            return float(np.float32(v))
    return float(np.float32(1.96))


def check_intervals(judge, case, got):
    for j, xs in enumerate(case["blocks"]):
        x = np.array(xs)
        n = len(x)
        entry = got.get(("ci", case["name"], j))
        tag = "%s block %d (n %d)" % (case["name"], j, n)
        s = float(np.std(x, ddof=1)) if n > 1 else 0.0
        crit = stepped_t95(n)
        if crit is None or n < 2:
            judge.close(tag, entry and entry[0], None)
            continue
        half = crit * s / math.sqrt(n)
        mid = float(np.mean(x))
        scale = n if case["mmc"] == 1 else 1
        judge.close(tag + " middle", entry[1], mid * scale, rel=1e-9)
        judge.close(tag + " lower", entry[0], max(0.0, (mid - half) * scale), rel=1e-9, absolute=1e-12)
        judge.close(tag + " upper", entry[2], (mid + half) * scale, rel=1e-9)
        if case["mmc"] == 5 and n <= 31 and s > 0:
            lo, hi = stats.t.interval(0.95, n - 1, loc=mid, scale=s / math.sqrt(n))
            # The table's critical values have three decimals.
            judge.close(tag + " scipy upper", entry[2], float(hi), absolute=6e-4 * s)
            judge.close(tag + " scipy lower", entry[0], max(0.0, float(lo)), absolute=6e-4 * s)


def main():
    if sys.argv[1] == "cases":
        sys.stdout.write(make_cases())
        return 0
    tables, intervals = read_cases(sys.argv[2])
    figures = [line.split() for line in open(sys.argv[3]) if line.strip()]
    judge = Judge()
    check_functions(judge, figures)
    per_table = {}
    for w in figures:
        value = lambda s: None if s == "missing" else float(s)
        if w[0] == "slot":
            per_table.setdefault(w[1], {})[("slot", int(w[2]), int(w[3]))] = value(w[4])
        elif w[0] in ("tm", "ks"):
            per_table.setdefault(w[1], {})[(w[0], int(w[2]), int(w[3]))] = (value(w[4]), value(w[5]))
        elif w[0] == "ci":
            per_table.setdefault(w[1], {})[("ci", w[1], int(w[2]))] = (value(w[4]), value(w[5]), value(w[6]))
        elif w[0] == "failed":
            judge.failures.append("table %s: statistics failed" % w[1])
    for name, case in tables.items():
        if name not in per_table:
            judge.failures.append("table %s: no figures" % name)
            continue
        if "wrows" in case:
            check_weighted(judge, case, per_table[name])
        else:
            check_table(judge, case, per_table[name])
    for name, case in intervals.items():
        check_intervals(judge, case, per_table.get(name, {}))
    for f in judge.failures:
        print("FAIL", f)
    print("%d figures compared, %d differ" % (judge.checked, len(judge.failures)))
    return 1 if judge.failures else 0


if __name__ == "__main__":
    sys.exit(main())

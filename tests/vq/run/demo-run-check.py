#!/usr/bin/python3
"""The demonstration job run whole by the headless run program: preprocess,
compile, execute and print.  Tables.txt is compared with its golden copy
(the date and page fields masked), Tables.csv is read by Python's csv and
its figures are compared with counts, weighted sums, means and deviations
that this script works out from Demo.asc on its own, and Tables.xml is
checked by xmllint against the XtabML DTD (when the shared schema folder is
beside the checkout) and its figures read back by ElementTree.

    demo-run-check.py Tavir64Run.exe wine-run [--update]

--update rewrites the golden Tables.txt from the run (look at the diff).
"""
import csv
import math
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from xtabml_dtd import find_dtd  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
import programs  # noqa: E402

PROGRAM, WINE_RUN = sys.argv[1], sys.argv[2]
UPDATE = "--update" in sys.argv[3:]
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
GOLDEN = os.path.join(HERE, "fixtures", "demo-tables.txt")
NS = "{http://www.xtabml.org/2005/xtab}"
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else " " + str(detail)))
    if not ok:
        failures.append(name)


# --- The figures, worked out from the data file at the master's columns ---

def respondents(path):
    people = []
    with open(path, newline="") as f:
        for line in f.read().split("\r\n"):
            if not line:
                continue
            visits = int(line[19:21])
            people.append({
                "shop": int(line[9]),
                "bought": {int(c) for c in line[10:14] if c.strip()},
                "visits": visits,
                "band": 1 if visits == 0 else 2 if visits <= 4 else 3 if visits <= 9 else 4,
                "spend": float(line[21:28]),
                "grid": [int(line[69]), int(line[70]), int(line[71])],
            })
    return people


SHOPS = ["Corner shop", "Supermarket", "Market", "Online", "Other"]
BANDS = ["None", "1-4", "5-9", "10 or more"]
FOODS = ["Bread", "Milk", "Eggs", "Fruit"]


def counts_table(people, rows, column, columns, weight=lambda p: 1.0):
    """{label: [total, column 1, ...]}: the base row "Total" and one row per
    (label, test) of rows; a multi-coded row test may hold for several."""
    table = {}
    for label, test in [("Total", lambda p: True)] + rows:
        figures = [0.0] * (columns + 1)
        for p in people:
            if test(p):
                figures[0] += weight(p)
                figures[column(p)] += weight(p)
        table[label] = figures
    return table


def statistics_table(people, value, column, columns):
    """Base, mean and standard deviation (n - 1) of value, in total and by column."""
    groups = [people] + [[p for p in people if column(p) == c] for c in range(1, columns + 1)]
    base, mean, deviation = [], [], []
    for group in groups:
        values = [value(p) for p in group]
        n = len(values)
        base.append(float(n))
        m = sum(values) / n if n else 0.0
        mean.append(m)
        deviation.append(math.sqrt(sum((v - m) ** 2 for v in values) / (n - 1)) if n > 1 else 0.0)
    return {"Total": base, "Base": base, "Mean": mean, "Standard deviation": deviation}


def weight(p):
    """The supermarket's shoppers weigh 0.6, everyone else 1.25."""
    return 0.6 if p["shop"] == 2 else 1.25


def went_percentages(people):
    """The column percentages of the bands among those who went at all (the
    base row of their own), total column first."""
    went = [p for p in people if p["band"] > 1]
    bases = [len(went)] + [sum(1 for p in went if p["shop"] == s) for s in range(1, 6)]
    rows = {}
    for k, band in enumerate(BANDS[1:], 2):
        counts = [sum(1 for p in went if p["band"] == k)] + [
            sum(1 for p in went if p["band"] == k and p["shop"] == s) for s in range(1, 6)]
        rows[band] = [100 * c / b for c, b in zip(counts, bases)]
    return rows


def mean_scores(people):
    """The corner shop staff's mean score (good 3, fair 2, poor 1) in total
    and by shop."""
    groups = [people] + [[p for p in people if p["shop"] == s] for s in range(1, 6)]
    return [sum(4 - p["grid"][0] for p in g) / len(g) for g in groups]


def expected_tables(people):
    bought = [(food, lambda p, k=k: k in p["bought"]) for k, food in enumerate(FOODS, 1)]
    by_shop = lambda p: p["shop"]
    by_band = lambda p: p["band"]
    # The grid's parts are stacked without a total row: one row per shop.
    grid = {}
    for element, shop in enumerate(["Corner shop", "Supermarket", "Market"]):
        row = [float(len(people)), 0.0, 0.0, 0.0]
        for p in people:
            row[p["grid"][element]] += 1
        grid[shop] = row
    went = counts_table(
        people, [("Went at least once", lambda p: p["band"] > 1)] +
        [(b, lambda p, k=k: p["band"] == k) for k, b in enumerate(BANDS[1:], 2)], by_shop, 5)
    rating = counts_table(
        people, [(r, lambda p, k=k: p["grid"][0] == k)
                 for k, r in enumerate(["Good", "Fair", "Poor"], 1)], by_shop, 5)
    return {
        "BOUGHT": counts_table(people, bought, by_shop, 5),
        "VISITS": counts_table(
            people, [(b, lambda p, k=k: p["band"] == k) for k, b in enumerate(BANDS, 1)],
            by_shop, 5),
        "WENT": went,
        "VISITST": statistics_table(people, lambda p: p["visits"], by_shop, 5),
        "SPEND": statistics_table(people, lambda p: p["spend"], by_band, 4),
        "WBOUGHT": counts_table(people, bought, by_shop, 5,
                                weight=weight),
        "LETTERS": counts_table(people, bought, by_shop, 5),
        "HABITS": counts_table(
            people, [("Regular visitor", lambda p: p["band"] == 4),
                     ("Big spender", lambda p: p["band"] != 4 and p["spend"] > 300)],
            by_shop, 5),
        "RATING": rating,
        "ONLINE": counts_table([p for p in people if p["shop"] == 4], bought, by_band, 4),
        "GRID": grid,
    }


def close(a, b):
    # Cells are single-precision floats: sums of a few hundred reals keep
    # about six significant digits.
    return abs(a - b) <= 1e-5 * max(1.0, abs(a), abs(b))


# --- The run ---

def read_csv_tables(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    tables, current, order, label = {}, None, [], None
    percents = {}
    for record in records:
        code = record[0]
        if code == "TB":
            current = tables.setdefault(record[1], {})
            percents[record[1]] = {}
            order.append(record[1])
        elif code in ("RT", "RW", "RS") and current is not None:
            label = record[1]
            current[label] = [float(v) if v else 0.0 for v in record[2:]]
        elif code == "PV" and current is not None:
            percents[order[-1]][label] = [float(v.rstrip("%")) if v else 0.0 for v in record[2:]]
        elif code == "TE":
            current = None
    return records, tables, order, percents


def masked(text):
    """Tables.txt with the run's date and page numbers masked."""
    lines = []
    for line in text.replace("\r\n", "\n").split("\n"):
        stripped = line.lstrip("\ufeff\f")
        if stripped.startswith("Date") or stripped.startswith("Page"):
            line = line[:len(line) - len(stripped)] + stripped[:4]
        lines.append(line.rstrip())
    return "\n".join(lines)


work = tempfile.mkdtemp(prefix="demorun")
try:
    for name in ("Demo.stp", "Demo.asc"):
        shutil.copy(os.path.join(TOP, "demo", name), work)
    script = "Z:" + work.replace("/", "\\") + "\\Demo.stp"
    result = programs.run([WINE_RUN, PROGRAM, script], timeout=240)
    log = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check("the demonstration run completes", result.returncode == 0 and "VQ run completed" in log,
          log[-2000:])
    check("the run reports no message", ">>" not in log and "box:" not in log,
          [line for line in log.split("\n") if ">>" in line or "box:" in line])
    check("every data line is read and written to the IDF",
          "Data lines read 300" in log and "IDF data records 300" in log, log[-800:])

    people = respondents(os.path.join(work, "Demo.asc"))
    expected = expected_tables(people)

    # Tables.txt against its golden copy.
    path = os.path.join(work, "Demo Tables.txt")
    pages = open(path, encoding="utf-8-sig").read() if os.path.exists(path) else ""
    if UPDATE and pages:
        with open(GOLDEN, "w", encoding="utf-8", newline="\n") as f:
            f.write(masked(pages).rstrip("\n") + "\n")
    golden = open(GOLDEN, encoding="utf-8").read().rstrip("\n")
    got = masked(pages).rstrip("\n")
    if got != golden:
        import difflib
        detail = "\n".join(list(difflib.unified_diff(golden.split("\n"), got.split("\n"),
                                                     "golden", "run", lineterm=""))[:60])
    check("Tables.txt equals its golden copy", got == golden, "\n" + (detail if got != golden else ""))

    # Tables.csv: record codes and fields by Python's csv; figures against Demo.asc.
    path = os.path.join(work, "Demo Tables.csv")
    records, tables, order, percents = (read_csv_tables(path) if os.path.exists(path)
                                        else ([], {}, [], {}))
    check("Tables.csv holds the printed tables in order",
          order == ["BOUGHT", "VISITS", "WENT", "VISITST", "SPEND", "WBOUGHT", "LETTERS",
                    "HABITS", "RATING", "ONLINE", "GRID"], order)
    check("Tables.csv starts with BE and ends with EN",
          records[:1] and records[0][0] == "BE" and records[-1] == ["EN"], records[:1] + records[-1:])
    for name, rows in expected.items():
        table = tables.get(name, {})
        wrong = []
        for label, figures in rows.items():
            got_row = table.get(label)
            if got_row is None or len(got_row) != len(figures) or not all(
                    close(a, b) for a, b in zip(got_row, figures)):
                wrong.append((label, got_row, [round(v, 6) for v in figures]))
        check("Tables.csv %s equals the figures worked out from Demo.asc" % name, not wrong, wrong)

    want = went_percentages(people)
    got = percents.get("WENT", {})
    check("Tables.csv WENT gives the bands as percentages of those who went",
          set(got) == set(want) and all(
              all(close(a, b) for a, b in zip(got[k], want[k])) for k in want), (got, want))
    unweighted = [r for r in records if r[:2] == ["RU", "Unweighted total"]]
    check("Tables.csv WBOUGHT has the unweighted base under the weighted one",
          len(unweighted) == 1 and [float(v) for v in unweighted[0][2:]] ==
          tables.get("BOUGHT", {}).get("Total"), unweighted)
    means = [r for r in records if r[:2] == ["RS", "Mean"]]
    check("Tables.csv RATING has the corner shop's mean score",
          means and all(close(float(a), b) for a, b in zip(means[-1][2:], mean_scores(people))),
          (means, mean_scores(people)))
    heading = [r for r in records if r[0] in ("CL", "CH") and "Total" in r]
    check("Tables.csv names the total column", bool(heading), records[:12])

    # Tables.xml: valid against the DTD; its counts equal Tables.csv's.
    path = os.path.join(work, "Demo Tables.xml")
    dtd = find_dtd()
    text = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
    lint = subprocess.run(["xmllint", "--noout", "--nonet", "-"], input=text.encode("utf-8"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check("Tables.xml is well-formed", bool(text) and lint.returncode == 0, lint.stderr[-600:])
    if dtd:
        # xmllint reads no outside DTD for a standalone document.
        lint = subprocess.run(["xmllint", "--noout", "--nonet", "--dtdvalid", dtd, "-"],
                              input=text.replace('standalone="yes"', 'standalone="no"', 1)
                              .encode("utf-8"),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check("Tables.xml is valid against the XtabML DTD", lint.returncode == 0,
              lint.stderr[-600:])
    else:
        print("note: no XtabML DTD beside the checkout; validity not checked")
    if text:
        root = ET.fromstring(text)
        names = [t.findtext(NS + "t") for t in root.iter(NS + "table")]
        check("Tables.xml holds the tables of Tables.csv", names == order, names)
        for table in root.iter(NS + "table"):
            name = table.findtext(NS + "t")
            data = table.find(NS + "data")
            if name not in ("BOUGHT", "VISITS", "HABITS", "ONLINE", "GRID") or data is None:
                continue
            # The counts are each row's first statistic.
            rows = [[float(v.text) for v in r.find(NS + "c").iter(NS + "v") if v.text]
                    for r in data.findall(NS + "r")]
            want = list(tables[name].values())
            check("Tables.xml %s counts equal Tables.csv's" % name,
                  [r for r in rows if r] == [w for w in want], (rows, want))
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)

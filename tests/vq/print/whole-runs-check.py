#!/usr/bin/python3
"""Whole runs of the headless run program that print tables: the compiled
job's DATA and TABLES stages run over a small card file and Tables.txt is
compared with its golden text; the counts of each stored value are also
recounted from the data here.  A second job writes Tables.csv and Tables.xml
beside the pages: rows that are the stored reals, integers and texts, and
cells a MANIP stage marked with a text; Python's csv module and xmllint
read them and the labels and figures are worked out here from the data.

    whole-runs-check.py Tavir64Run.exe wine-run fixtures-folder [--update]

--update rewrites the golden texts from the run (look at the diff).
"""
import collections
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
from decimal import Decimal, ROUND_HALF_UP
from statistics import NormalDist
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from xtabml_dtd import find_dtd  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
import programs  # noqa: E402

PROGRAM, WINE_RUN, FIXTURES = sys.argv[1], sys.argv[2], sys.argv[3]
UPDATE = "--update" in sys.argv[4:]
NS = "{http://www.xtabml.org/2005/xtab}"
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else "\n" + str(detail)))
    if not ok:
        failures.append(name)


def golden(name, got):
    """The golden text of a fixture, first rewritten from the run with --update."""
    path = os.path.join(FIXTURES, name)
    if UPDATE:
        with open(path, "wb") as f:
            f.write(got)
    with open(path, "rb") as f:
        return f.read()


def run_job(work, script, data):
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(script + [""]))
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in data))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, PROGRAM, path], timeout=120)
    return result.returncode, result.stdout.decode("utf-8", "replace").replace("\r", "")


def run_against_golden(work, what, script, data, name):
    """Runs a job, checks that it ends well and that its Tables.txt is the
    golden text; returns the Tables.txt bytes and the run's output."""
    status, out = run_job(work, script, data)
    check("the %s job runs" % what, status == 0, out)
    tables = os.path.join(work, "Job Tables.txt")
    got = open(tables, "rb").read() if os.path.exists(tables) else b""
    check("Tables.txt of the %s job is the golden text" % what, got == golden(name, got),
          got.decode("utf-8", "replace"))
    return got, out


# Tables whose rows are the values met in the data: a text (6 characters,
# case-blind, room for 4 values, ranked by text ascending), a real (room for
# 3, two decimals) and an integer (room for 5, ranked by its counts).
VALUE_ROWS_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE C$T(6) = $1-6,",
    "DEFINE S $G = $7/1: 'Male', $7/2: 'Female',",
    "DEFINE W $V = $8-10,",
    "DEFINE I $N = $8-10,",
    "WRITE,",
    "FINISHDATA,",
    "STARTTABLES,",
    "FORMAT=NDAT/NPGN,",
    "FORMAT=ICT 1,", "FORMAT=RNK 1,", "FORMAT=RNA,",
    "TABULATE #T1 = $T(4) * $G,",
    "FORMAT=ICT 0,", "FORMAT=RNK 0,", "FORMAT=DPW 2,",
    "TABULATE #T2 = $V(3) * $G,",
    "FORMAT=RNK 2,", "FORMAT=NRNA,",
    "TABULATE #T3 = $N(5) * $G,",
    "FINISHTABLES,",
]
VALUE_ROWS_DATA = ["pear  2  7", "apple 1  5", "apple 2  5", "plum  1 12", "kiwi  1  7",
                   "fig   2 12", "APPLE 1  9"]


def stored_counts(lines, room, key, sex=6):
    """The values a list of `room` keeps (first met first) and their counts
    by the sex code in column `sex` + 1, as Python counts them."""
    kept, counts = [], collections.defaultdict(lambda: [0, 0])
    for line in lines:
        value = key(line)
        if value not in kept:
            if len(kept) == room:
                continue
            kept.append(value)
        counts[value][int(line[sex]) - 1] += 1
    return kept, counts


work = tempfile.mkdtemp(prefix="valuerows")
try:
    got, out = run_against_golden(work, "value-rows", VALUE_ROWS_SCRIPT, VALUE_ROWS_DATA,
                                  "value-rows-run.txt")
    # Lists that overflowed: the execution phase asks once per table and the
    # print phase once per table again (the run answers every question Yes).
    check("each full list is reported by both phases", out.count("M00804 ") == 4, out)

    text = got.decode("utf-8-sig", "replace").replace("\r", "")
    pages = [p for p in text.split("\f") if p.strip()]
    kept, counts = stored_counts(VALUE_ROWS_DATA, 4, lambda line: line[:6].strip().lower())
    rows = {}
    for line in pages[0].split("\n") if pages else []:
        fields = line.split()
        if len(fields) == 4 and fields[0] in kept:
            rows[fields[0]] = [int(v) if v != "-" else 0 for v in fields[2:]]
    check("the text table counts each kept text as Python does",
          rows == {k: counts[k] for k in kept} and list(rows) == sorted(kept), (rows, kept))
    kept, counts = stored_counts(VALUE_ROWS_DATA, 5, lambda line: int(line[7:10]))
    rows = {}
    for line in pages[2].split("\n") if len(pages) > 2 else []:
        fields = line.split()
        if len(fields) == 4 and fields[0].isdigit():
            rows[int(fields[0])] = [int(v) if v != "-" else 0 for v in fields[2:]]
    check("the integer table counts each value as Python does",
          rows == {k: counts[k] for k in kept}, (rows, dict(counts)))
finally:
    shutil.rmtree(work, ignore_errors=True)


# Significance letters and ranked summary tables.  The job sets its own
# value for every setting and special text the pages depend on.  The banner
# has two groups (sex and age); a column's comparison list ("+C+") names
# columns of the other group, and is spread to the columns it names, so
# that Young is also tested against Male and Old against Female.  The
# ranked table stacks four continued rating tables; the three after the
# first are ordered by the mean score of their total column (RNS 2, RNC 1).
LETTERS_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $ANS = $3/1: 'Yes', $3/2: 'No',",
    "DEFINE M $BAN = $1/1: 'Male', $1/2: 'Female', $2/1: 'Young', $2/2: 'Old',",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
] + ["DEFINE S $R%d = $%d/1: 'Good', $%d/2: 'Fair', $%d/3: 'Poor'," % (k, k + 3, k + 3, k + 3)
     for k in range(1, 5)] + [
    "WRITE,",
    "FINISHDATA,",
    "STARTTABLES,",
    "%DAT='Run of 15 December',", "%PAG='Sheet',", "%TID='Table',", "%UND='n/a',",
    "FORMAT=SIG 1,", "FORMAT=SHG 11,", "FORMAT=SLA 95,", "FORMAT=SLB 99,", "FORMAT=SLC 101,",
    "FORMAT=SLD 101,", "FORMAT=SMA '+',", "FORMAT=SMB '+',", "FORMAT=MCT 20,",
    "TABULATE #SIG = $ANS * $BAN,",
    "H #SIG='Sex\\Male (A)+C+;Female (B)+D+;Age\\Young (C);Old (D)+A+',",
    "VT #SIG='Answer by sex and age',",
    "FORMAT=SIG 0,", "FORMAT=AVG,", "FORMAT=DPA 2,", "FORMAT=RNS 2,", "FORMAT=RNC 1,",
    "FORMAT=NRNA,",
] + ["%sTABULATE #R%s = $R%d * $SEX,\nV #R%s='%s\\Good<V3>;Fair<V2>;Poor<V1>;Mean<A>',"
     % ("+" if k > 1 else "", "ABCD"[k - 1], k, "ABCD"[k - 1], shop)
     for k, shop in enumerate(["Bakery", "Butcher", "Grocer", "Chemist"], 1)] + [
    "VT #RA='Staff ratings, shops ranked by their mean score',",
    "FINISHTABLES,",
]
LETTERS_SCRIPT = "\n".join(LETTERS_SCRIPT).split("\n")
SCORES = {"1": 3, "2": 2, "3": 1}


def letters_data():
    """Sex, age, answer and four ratings: 60 young men (12 yes), 40 young
    women (28 yes) and 60 old women (all yes)."""
    lines, n = [], 0
    for sex, age, size, yes in (("1", "1", 60, 12), ("2", "1", 40, 28), ("2", "2", 60, 60)):
        for i in range(size):
            ratings = [str(1 + n % 3), "3" if n % 5 else "2", "1" if n % 4 else "3",
                       str(1 + (n % 2) * 2 if n % 3 else 2)]
            lines.append(sex + age + ("1" if i < yes else "2") + "".join(ratings))
            n += 1
    return lines


def normal_levels():
    """Two-sided critical values of confidence 1..99 and 99.9 percent."""
    z = [round(NormalDist().inv_cdf(0.5 + c / 200), 4) for c in range(1, 100)]
    return z + [round(NormalDist().inv_cdf(0.5 + 99.9 / 200), 4)]


def level(a, b, d, e, f, g, one_sided):
    """Confidence level of p1 = f/d against p2 = g/e (plain z test) and
    whether p1 is the higher."""
    p1, p2 = f / d, g / e
    if p1 == p2 or (one_sided and p1 < p2):
        return 0, p1 > p2
    q = (f + g) / (d + e)
    var = (1 / a + 1 / b) * q * (1 - q)
    z = abs(p1 - p2) / var ** 0.5
    return sum(1 for c in normal_levels() if z > c), p1 > p2


def expected_markers(lines):
    """The marker text of every banner cell of the Yes and No rows."""
    columns = [("Male", "A", "C", 0, "1"), ("Female", "B", "D", 0, "2"),
               ("Young", "C", "", 1, "1"), ("Old", "D", "A", 1, "2")]
    lists = {name: list(given) for name, _, given, _, _ in columns}
    # A column's list spreads its own letter to the columns it names.
    for name, letter, _, _, _ in columns:
        for c in list(lists[name]):
            for other, other_letter, _, _, _ in columns[[x[0] for x in columns].index(name) + 1:]:
                if other_letter != c:
                    continue
                if not lists[other]:
                    lists[other] = [letter]
                elif letter not in lists[other]:
                    lists[other] = [letter] + lists[other]
    members = {name: [l for l in lines if l[group] == code]
               for name, _, _, group, code in columns}
    markers = {}
    for answer in "12":
        x = {name: sum(1 for l in members[name] if l[2] == answer) for name in members}
        n = {name: len(members[name]) for name in members}
        total_n, total_x = len(lines), sum(1 for l in lines if l[2] == answer)
        for name, letter, _, group, _ in columns:
            lv, rest_higher = level(total_n - n[name], n[name], total_n - n[name], n[name],
                                    total_x - x[name], x[name], False)
            text = ""
            if lv >= 95:
                text = ("-" if rest_higher else "+") * (2 if lv >= 99 else 1)
            targets = [t for c in lists[name] for t, tl, _, tg, _ in columns
                       if tl == c and tg != group]
            targets += [t for t, _, _, tg, _ in columns if tg == group and t != name]
            for t in targets:
                lt, _ = level(n[name], n[t], n[name], n[t], x[name], x[t], True)
                if lt >= 95:
                    text += [c[1] for c in columns if c[0] == t][0]
            markers[(answer, name)] = text
    return markers


work = tempfile.mkdtemp(prefix="letters")
try:
    data = letters_data()
    got, out = run_against_golden(work, "letters and ranking", LETTERS_SCRIPT, data,
                                  "letters-ranked-run.txt")
    text = got.decode("utf-8-sig", "replace").replace("\r", "")
    cells = {}
    for line in text.split("\n"):
        fields = line.split()
        if len(fields) == 6 and fields[0] in ("Yes", "No"):
            for name, field in zip(("Male", "Female", "Young", "Old"), fields[2:]):
                count, marker = re.match(r"^(\d+|-)(.*)$", field).groups()
                cells[("1" if fields[0] == "Yes" else "2", name)] = marker
    want_markers = expected_markers(data)
    check("every banner cell carries the markers worked out here", cells == want_markers,
          (cells, want_markers))
    check("the spread lists test Young against Male and Old against Female",
          cells.get(("1", "Young"), "").endswith("A") and "B" in cells.get(("1", "Old"), ""),
          cells)
    # The ranked parts: the first stays first, the others by mean, highest first.
    means = {}
    for k, shop in enumerate(["Bakery", "Butcher", "Grocer", "Chemist"]):
        scores = [SCORES[l[3 + k]] for l in data]
        means[shop] = sum(scores) / len(scores)
    order = ["Bakery"] + sorted(["Butcher", "Grocer", "Chemist"], key=lambda s: -means[s])
    printed = [line.strip() for line in text.split("\n") if line.strip() in means]
    check("the rated shops are ranked by their mean score", printed == order, (printed, means))
    shown = [line.split()[1] for line in text.split("\n") if line.startswith("Mean ")]
    want_means = [str(Decimal(repr(means[s])).quantize(Decimal("0.01"), ROUND_HALF_UP))
                  for s in order]
    check("each shop's mean score is printed as Python rounds it", shown == want_means,
          (shown, want_means))
finally:
    shutil.rmtree(work, ignore_errors=True)


# A table wider than the line prints in column sections; with LBT 2 a later
# section goes on below the one before it when it fits there and starts a
# new page when not, and the next table follows below when it fits.  The
# rows hold two ranked pairs, each closed by a net of the pair; the page
# lines carry the default text variables; the footnote has its lead-in.
SECTIONS_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $REG = " + ", ".join("$1-2/%d: 'R%d'" % (k, k) for k in range(1, 13)) + ",",
    "DEFINE S $Q = $3/1: 'a', $3/2: 'b', $3/3: 'n1', $3/4: 'c', $3/5: 'd', $3/6: 'n2',",
    "WRITE,",
    "FINISHDATA,",
    "STARTTABLES,",
    "%DAT='Run of 15 December',", "%FTP='Note: ',",
    "FORMAT=SPL 80,", "FORMAT=LPP 60,", "FORMAT=LBT 2,", "FORMAT=RNK 1,", "FORMAT=NRNA,",
    "FORMAT=RNI 1,", "FORMAT=CLW 7,", "FORMAT=RLW 24,",
    "TABULATE #WIDE = $Q * $REG,",
    "V #WIDE='Bread<G1B>;Milk<G1E>;Dairy and bread<C>;Eggs<G1B>;Fruit<G1E>;Fresh food<C>',",
    "H #WIDE='" + ";".join("Region %d" % k for k in range(1, 13)) + "',",
    "VT #WIDE='What was bought, by region',",
    "FT #WIDE='Rows ranked within each group, nets sum their group.',",
    "TABULATE #SMALL = $Q * $REG,",
    "VT #SMALL='A second table below the first',",
    "FINISHTABLES,",
]
SECTIONS_DATA = ["%2d%s" % (n % 12 + 1, "12455"[n % 5] if n % 7 else "2") for n in range(120)]

work = tempfile.mkdtemp(prefix="sections")
try:
    got, out = run_against_golden(work, "sections", SECTIONS_SCRIPT, SECTIONS_DATA,
                                  "sections-run.txt")
    text = got.decode("utf-8-sig", "replace").replace("\r", "")
    # The rows of the wide table, their sections joined: total, then regions.
    names = {"1": "Bread", "2": "Milk", "4": "Eggs", "5": "Fruit"}
    counts = {name: [0] * 12 for name in names.values()}
    for line in SECTIONS_DATA:
        counts[names[line[2]]][int(line[:2]) - 1] += 1
    counts["Dairy and bread"] = [a + b for a, b in zip(counts["Bread"], counts["Milk"])]
    counts["Fresh food"] = [a + b for a, b in zip(counts["Eggs"], counts["Fruit"])]
    wide = text.split("Table SMALL")[0]
    printed, order = {}, []
    for line in wide.split("\n"):
        label = line[:24].strip()
        if label in counts:
            figures = [0 if f == "-" else int(f) for f in line[24:].split()]
            if label not in printed:
                order.append(label)
                printed[label] = [figures[0], []]
            printed[label][1] += figures[1:]
    check("every row of the wide table counts as Python does, over all its sections",
          {k: v[1] for k, v in printed.items()} == counts and
          all(v[0] == sum(counts[k]) for k, v in printed.items()), (printed, counts))
    want_order = []
    for pair, net in ((("Bread", "Milk"), "Dairy and bread"), (("Eggs", "Fruit"), "Fresh food")):
        want_order += sorted(pair, key=lambda k: -sum(counts[k])) + [net]
    check("each ranked pair is ordered by its count, its net after it", order == want_order,
          (order, want_order))
    pages = [page for page in text.split("\f") if page.strip()]
    layout = [(page.count("Table WIDE"), page.count("Table SMALL"), page.count("\nTotal "))
              for page in pages]
    check("sections and tables share pages as LBT lets them",
          layout == [(1, 0, 2), (1, 1, 2), (0, 1, 2)], layout)
finally:
    shutil.rmtree(work, ignore_errors=True)


# Rows that are stored values and texts in every table file, and cells that
# a MANIP stage marks with a text.  Columns: 1 sex, 2-5 a real in tenths
# (blank: missing), 6-8 an integer, 9-14 a short text, 15-44 a long one.
STORED_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $G = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE W $V = $2-5 / 10,",
    "DEFINE I $N = $6-8,",
    "DEFINE C$T(6) = $9-14,",
    "DEFINE C$L(30) = $15-44,",
    "WRITE,",
    "FINISHDATA,",
    "STARTTABLES,",
    "FORMAT=NDAT/NPGN,",
    "FORMAT=DPW 2,",
    "TABULATE #M = $V(4) * $G,",
    "TABULATE #K (ID='Whole numbers') = $N(4) * $G,",
    "TABULATE #T = $T(4) * $G,",
    "TABULATE #L = $L(3) * $G,",
    "FORMAT=RTV,", "FORMAT=CUV'?',",
    "TABULATE #D (F=DBL) = $G * $G,",
    "FINISHTABLES,",
    "STARTMANIP,",
    "MT #D = %TEX(0, 1, '" + 'few, "none"' + "'),",
    "FINISHMANIP,",
]
STORED_DATA = ['1  25  7a&b   Fish and chips, "to go"', '2     12x"y   Fish and chips, "to go"',
               "1  25   a&b", "1 -12  7zz    Pie & mash",
               "2 125  3      A long text that fills 30 col"]
FEW = 'few, "none"'


def kept_values(room, key):
    return stored_counts([line.ljust(44) for line in STORED_DATA], room, key, sex=0)


def tenths(line):
    return int(line[1:5]) / 10 if line[1:5].strip() else None


def whole(line):
    return int(line[5:8]) if line[5:8].strip() else None


def figure(text):
    return FEW if text == FEW else float(text.rstrip("%")) if text else 0.0


def csv_tables(path):
    """Tables.csv by table: IN kind, then per RW and PV record its label and
    figures."""
    tables, current = {}, None
    with open(path, encoding="utf-8-sig", newline="") as f:
        for record in csv.reader(f):
            if record[0] == "TB":
                current = tables.setdefault(record[1], {"kind": None, "RW": [], "PV": []})
            elif current is not None and record[0] == "IN":
                current["kind"] = record[6]
            elif current is not None and record[0] in ("RW", "PV"):
                current[record[0]].append((record[1], [figure(v) for v in record[2:]]))
    return tables


def expected_tables():
    """Labels and counts (total, male, female) as each file writes them."""
    want = {}
    forms = {
        "M": (kept_values(4, tenths), lambda v: "%20.2f" % v, lambda v: "%20.5f" % v),
        # The integer table is known by its identification text.
        "Whole numbers": (kept_values(4, whole), lambda v: "%15d" % v, lambda v: "%d" % v),
        "T": (kept_values(4, lambda line: line[8:14].rstrip()), None, None),
        "L": (kept_values(3, lambda line: line[14:44].rstrip()), None, None),
    }
    for name, ((kept, counts), csv_form, xml_form) in forms.items():
        rows = []
        for value in kept:
            male, female = counts[value]
            if value is None:
                csv_label = xml_label = "---"
            elif csv_form is None:
                csv_label = xml_label = value
            else:
                csv_label, xml_label = csv_form(value), xml_form(value)
            rows.append((csv_label, xml_label, [male + female, male, female]))
        want[name] = rows
    return want


def marked_table():
    """The sex-by-sex table with cells of 0 or 1 marked: RW and PV rows."""
    sexes = [int(line[0]) for line in STORED_DATA]
    bases = [len(sexes), sexes.count(1), sexes.count(2)]
    rw, pv = [], []
    for label, code in (("Male", 1), ("Female", 2)):
        n = sexes.count(code)
        cells = [n] + [n if code == column else 0 for column in (1, 2)]
        cells = [FEW if 0 <= v <= 1 else float(v) for v in cells]
        rw.append((label, cells))
        pv.append(("", [v if v == FEW else 100 * v / b for v, b in zip(cells, bases)]))
    return rw, pv


work = tempfile.mkdtemp(prefix="storedrows")
try:
    status, out = run_job(work, STORED_SCRIPT, STORED_DATA)
    check("the stored-rows job runs", status == 0 and "VQ run completed" in out, out)
    check("the long-text list that overflowed is reported by both phases",
          out.count("M00804 ") == 2, out)
    tables = os.path.join(work, "Job Tables.txt")
    got = open(tables, "rb").read() if os.path.exists(tables) else b""
    want = golden("stored-rows-run.txt", got)
    check("Tables.txt of the stored-rows job is the golden text", got == want,
          got.decode("utf-8", "replace"))

    expected = expected_tables()
    path = os.path.join(work, "Job Tables.csv")
    found = csv_tables(path) if os.path.exists(path) else {}
    for name, rows in expected.items():
        table = found.get(name, {"kind": None, "RW": []})
        check("Tables.csv %s is a table of stored rows" % name, table["kind"] == "VDT", table)
        check("Tables.csv %s labels its rows with the stored values and counts them" % name,
              table["RW"] == [(label, counts) for label, _, counts in rows],
              (table["RW"], rows))
    rw, pv = marked_table()
    table = found.get("D", {"kind": None, "RW": [], "PV": []})
    check("Tables.csv D is an ordinary table", table["kind"] == "DIS", table)
    check("Tables.csv D writes the marked cells' text in counts and percentages",
          table["RW"] == rw and len(table["PV"]) == len(pv) and all(
              a[0] == b[0] and all(x == y if y == FEW else x != FEW and abs(x - y) < 1e-9
                                   for x, y in zip(a[1], b[1]))
              for a, b in zip(table["PV"], pv)), (table, rw, pv))

    path = os.path.join(work, "Job Tables.xml")
    text = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
    lint = subprocess.run(["xmllint", "--noout", "--nonet", "-"], input=text.encode("utf-8"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check("Tables.xml of the stored-rows job is well-formed", bool(text) and lint.returncode == 0,
          lint.stderr[-600:])
    dtd = find_dtd()
    if dtd:
        # xmllint reads no outside DTD for a standalone document.
        lint = subprocess.run(["xmllint", "--noout", "--nonet", "--dtdvalid", dtd, "-"],
                              input=text.replace('standalone="yes"', 'standalone="no"', 1)
                              .encode("utf-8"), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check("Tables.xml of the stored-rows job is valid against the XtabML DTD",
              lint.returncode == 0, lint.stderr[-600:])
    else:
        print("note: no XtabML DTD beside the checkout; validity not checked")
    if text and lint.returncode == 0:
        root = ET.fromstring(text)
        for table in root.iter(NS + "table"):
            name = table.findtext(NS + "t")
            edge = table.find(NS + "edge")
            labels = [e.findtext(NS + "t") or "" for e in edge.iter(NS + "element")]
            rows = [[v.text for v in r.find(NS + "c").iter(NS + "v")]
                    for r in table.find(NS + "data").findall(NS + "r")]
            if name in expected:
                want_rows = expected[name]
                check("Tables.xml %s labels its rows with the stored values" % name,
                      labels == [label for _, label, _ in want_rows], (labels, want_rows))
                check("Tables.xml %s counts each stored value" % name,
                      [[float(v or 0) for v in r] for r in rows[1:]] ==
                      [counts for _, _, counts in want_rows], rows)
            elif name == "D":
                check("Tables.xml D leaves the marked cells without a figure",
                      rows[1:] == [[None if v == FEW else "%d" % v for v in cells]
                                   for _, cells in rw], (rows, rw))
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)

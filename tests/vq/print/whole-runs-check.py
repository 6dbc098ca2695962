#!/usr/bin/python3
"""Whole runs of the headless run program that print tables: the compiled
job's DATA and TABLES stages run over a small card file and Tables.txt is
compared with its golden text; the counts of each stored value are also
recounted from the data here.  A second job writes Tables.csv and Tables.xml
beside the pages: rows that are the stored reals, integers and texts, and
cells a MANIP stage marked with a text; Python's csv module and xmllint
read them and the labels and figures are worked out here from the data.

    whole-runs-check.py vq_run.exe wine-run fixtures-folder
"""
import collections
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from xtabml_dtd import find_dtd  # noqa: E402

PROGRAM, WINE_RUN, FIXTURES = sys.argv[1], sys.argv[2], sys.argv[3]
NS = "{http://www.xtabml.org/2005/xtab}"
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else "\n" + str(detail)))
    if not ok:
        failures.append(name)


def run_job(work, script, data):
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(script + [""]))
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in data))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = subprocess.run([WINE_RUN, PROGRAM, path], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=120)
    return result.returncode, result.stdout.decode("utf-8", "replace").replace("\r", "")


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
    status, out = run_job(work, VALUE_ROWS_SCRIPT, VALUE_ROWS_DATA)
    check("the value-rows job runs", status == 0, out)
    tables = os.path.join(work, "Job Tables.txt")
    got = open(tables, "rb").read() if os.path.exists(tables) else b""
    want = open(os.path.join(FIXTURES, "value-rows-run.txt"), "rb").read()
    check("Tables.txt of the value-rows job is the golden text", got == want,
          got.decode("utf-8", "replace"))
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
    want = open(os.path.join(FIXTURES, "stored-rows-run.txt"), "rb").read()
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

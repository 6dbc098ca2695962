#!/usr/bin/python3
"""Whole runs of the headless run program with tables as researchers set
them up: rows that are the base of the rows below them ("<B"), a row's own
decimals beside the percentage decimals, labels printed below their figures
(RBA) with a least number of label lines (RMN), labels that keep their
controls (PLM), and tables joined of continued parts (CON) with base
columns, weights, sorted parts and numbered tables.  Every figure of
Tables.txt, Tables.csv and Tables.xml is worked out here from the data, and
every Tables.xml is checked against the XtabML DTD.

    researcher-runs-check.py Tavir64Run.exe wine-run
"""
import csv
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from decimal import Decimal, ROUND_HALF_UP
from statistics import NormalDist

sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from xtabml_dtd import find_dtd  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
import programs  # noqa: E402

PROGRAM, WINE_RUN = sys.argv[1], sys.argv[2]
NS = "{http://www.xtabml.org/2005/xtab}"
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else "\n" + str(detail)))
    if not ok:
        failures.append(name)


def run_job(work, script, data):
    """Runs the job; returns its Tables.txt text, Tables.csv records and
    Tables.xml text (empty when a file is missing)."""
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(script + [""]))
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in data))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, PROGRAM, path], timeout=120)
    out = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check("the job runs", result.returncode == 0 and "VQ run completed" in out, out[-1500:])

    def read(name):
        path = os.path.join(work, "Job " + name)
        return open(path, encoding="utf-8-sig", newline="").read() if os.path.exists(path) else ""
    records = list(csv.reader(read("Tables.csv").splitlines()))
    return read("Tables.txt").replace("\r", ""), records, read("Tables.xml")


def valid_xml(what, text):
    """Checks Tables.xml against the XtabML DTD; returns its root or None."""
    lint = subprocess.run(["xmllint", "--noout", "--nonet", "-"], input=text.encode("utf-8"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check("Tables.xml of the %s job is well-formed" % what, bool(text) and lint.returncode == 0,
          lint.stderr[-600:])
    dtd = find_dtd()
    if dtd:
        # xmllint reads no outside DTD for a standalone document.
        lint = subprocess.run(["xmllint", "--noout", "--nonet", "--dtdvalid", dtd, "-"],
                              input=text.replace('standalone="yes"', 'standalone="no"', 1)
                              .encode("utf-8"), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check("Tables.xml of the %s job is valid against the XtabML DTD" % what,
              lint.returncode == 0, lint.stderr[-600:])
    else:
        print("note: no XtabML DTD beside the checkout; validity not checked")
    return ET.fromstring(text) if text and lint.returncode == 0 else None


def rounded(value, places):
    return str(Decimal(repr(value)).quantize(Decimal(1).scaleb(-places), ROUND_HALF_UP))


def page_count(value, places=0):
    """A count as the pages print it: "-" for zero."""
    return "-" if value == 0 else rounded(value, places)


def page_percent(value, places):
    return "-" if value == 0 else rounded(value, places) + "%"


def text_tables(text):
    """Tables.txt by table name ("Table X" heads): the rows of a table with
    labels beside their first figures, as (label, [figure lines])."""
    tables, rows, name = {}, None, None
    for line in text.replace("\f", "\n").split("\n"):
        stripped = line.strip()
        if stripped.startswith("Table "):
            name = stripped[6:]
            rows = tables.setdefault(name, [])
        elif rows is None or not stripped:
            continue
        elif not line[0].isspace():
            label = line[:30].strip()
            rows.append((label, [line[30:].split()]))
        elif rows and len(line) > 30 and not line[:30].strip():
            rows[-1][1].append(line[30:].split())
    return tables


def csv_tables(records):
    """Tables.csv by table: the records from TB to TE."""
    tables, current = {}, None
    for record in records:
        if record and record[0] == "TB":
            current = tables.setdefault(record[1], [])
        elif record and record[0] == "TE":
            current = None
        elif current is not None and record:
            current.append(record)
    return tables


def number(field):
    return float(field.rstrip("%")) if field else None


def close(a, b):
    if a is None or b is None:
        return a is None and b is None
    return abs(a - b) <= 1e-9 * max(1.0, abs(a), abs(b))


def xml_tables(root):
    """Tables.xml by table: the row labels of its row edge and per r
    element the statistic lines as lists of texts (None for <x/>)."""
    tables = {}
    for table in root.iter(NS + "table") if root is not None else []:
        edge = table.find(NS + "edge")
        labels = [e.findtext(NS + "t") for e in edge.iter() if e.tag in (NS + "element",
                                                                          NS + "summary")]
        rows = []
        for r in table.find(NS + "data").findall(NS + "r"):
            rows.append([None if c.find(NS + "x") is not None else
                         [v.text or "" for v in c.findall(NS + "v")] for c in r.findall(NS + "c")])
        tables[table.findtext(NS + "t")] = (labels, rows)
    return tables


# ---- Own-base rows, decimals, labels below their figures, label controls ----
#
# Sex in column 1; column 2 answers a question put to some (1 yes, 2 no,
# blank not asked); column 3 whether the advert was liked (1), not (2), or
# not shown (blank).  "Asked" and "Shown the advert" are the bases of the
# rows below them.  "Yes" asks for two decimals, which are its figures',
# never its percentages'.
OWN_ROWS = [("Asked", "12", True), ("Yes", "1", False), ("No", "2", False),
            ("Shown the advert", "12", True), ("Liked it", "1", False),
            ("Did not", "2", False)]
OWN_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE M $Q = $2/1+$2/2: 'Asked<B>', $2/1: 'Yes<D2>', $2/2: 'No',"
    " $3/1+$3/2: 'Shown the advert<B>', $3/1: 'Liked it', $3/2: 'Did not',",
    "DEFINE S $PLM = $2/1: 'Yes<I2><U>', $2/2: 'No',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=RTV,", "FORMAT=RTH,", "FORMAT=DPR 1,", "FORMAT=LBR 1,",
    "FORMAT=LBB 1,", "FORMAT=LAB 1,", "FORMAT=LAH 1,",
    "TABULATE #OWN = $Q * $SEX,",
    "TABULATE #MCB (F=MCB 3/NRTV/NRTH) = $Q * $SEX,",
    "TABULATE #RBA (F=RBA/RMN 3) = $Q * $SEX,",
    "TABULATE #PLM (F=PLM) = $PLM * $SEX,",
    "TABULATE #NPRC (F=NPRC/RTI/NRTH) = $Q * $SEX,",
    "TABULATE #RBL (F=RBL/RTI/NRTH) = $Q * $SEX,",
    "TABULATE #NOPRC (F=NPRC) = $Q * $SEX,",
    "FINISHTABLES,",
]
OWN_DATA = ["111", "122", "13 ", "212", "221", "222", "23 ", "231", "2  ", "121", "2 2"]


def own_expected():
    """Per row: label, own-base flag, counts (total, male, female), column
    percentages (None on own-base rows), row percentages (male, female)."""
    people = [(int(line[0]), line[1], line[2]) for line in OWN_DATA]
    total = [len(people)] + [sum(1 for p in people if p[0] == s) for s in (1, 2)]
    rows = [("Total", True, total, None, [100 * total[1] / total[0], 100 * total[2] / total[0]])]
    base = total
    for label, codes, own in OWN_ROWS:
        column = 1 if label in ("Asked", "Yes", "No") else 2
        counts = [sum(1 for p in people if p[column] in codes and (s == 0 or p[0] == s))
                  for s in (0, 1, 2)]
        if own:
            base = counts
        vertical = None if own else [100 * c / b if b else 0 for c, b in zip(counts, base)]
        horizontal = [100 * c / counts[0] if counts[0] else 0 for c in counts[1:]]
        rows.append((label, own, counts, vertical, horizontal))
    return rows


work = tempfile.mkdtemp(prefix="ownbase")
try:
    text, records, xml = run_job(work, OWN_SCRIPT, OWN_DATA)
    want = own_expected()
    # Tables.txt: counts, then column percentages (none on base rows), then
    # row percentages; one decimal for every percentage.
    pages = text_tables(text)
    want_lines = []
    for label, own, counts, vertical, horizontal in want:
        places = 2 if label == "Yes" else 0
        lines = [[page_count(c, places) for c in counts]]
        if vertical is not None:
            lines.append([page_percent(v, 1) for v in vertical])
        lines.append([page_percent(v, 1) for v in horizontal])
        want_lines.append((label, lines))
    check("Tables.txt: rows below a base row of their own take it as their base",
          pages.get("OWN") == want_lines, (pages.get("OWN"), want_lines))

    # With RBA the label follows its figures, and the two lines RMN 3 asks
    # more of a one-line label follow the label, not the heading.
    lines = text.replace("\f", "\n").split("\n")
    start = next((i for i, l in enumerate(lines) if l.strip() == "Table RBA"), None)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].strip().startswith("Table ")),
               len(lines)) if start is not None else 0
    block = lines[start:end] if start is not None else []
    heading = next((i for i, l in enumerate(block) if "Male" in l), 0)
    first = next((i for i in range(heading + 1, len(block)) if block[i].strip()), 0)
    labels = [i for i, l in enumerate(block) if l[:1].strip()]
    last = labels[-1] if labels else 0
    # The blank lines after a table's last row, as the table before (no
    # RBA) has them.
    before = lines[:start] if start is not None else []
    tail = len(before) - max((i for i, l in enumerate(before) if l.strip()), default=0) - 1
    after = len(block) - 1 - last - tail
    check("Tables.txt RBA: the first figures follow the heading after LAH and LBB only",
          first - heading - 1 == 2, block[:first + 1])
    # A one-line label sits on the last line of its row's figures (the
    # percentages of the row), below the lines before it.
    rba_lines = [(block[i][:30].strip(), block[i][30:].split(), block[i - 1][:1] == " " and
                  bool(block[i - 1].strip())) for i in labels]
    # Every row ends in its row percentages, below its counts.
    want_rba = [(w[0], [page_percent(v, 1) for v in w[4]], True) for w in want]
    check("Tables.txt RBA: each label sits on the last line of its figures",
          rba_lines == want_rba, (rba_lines, want_rba))
    check("Tables.txt RBA: RMN's two lines follow the label of the last row",
          after == 2 and all(not l.strip() for l in block[last + 1:]), block[last:])

    # Tables.csv: own-base rows write RT and no PV; percentages to full
    # precision against their own bases.
    tables = csv_tables(records)
    got, expect = [], []
    for record in tables.get("OWN", []):
        if record[0] in ("RT", "RW", "PV", "PH"):
            got.append((record[0], record[1], [number(v) for v in record[2:]]))
    for label, own, counts, vertical, horizontal in want:
        expect.append(("RT" if own else "RW", label, [float(c) for c in counts]))
        if vertical is not None:
            expect.append(("PV", "", vertical))
        expect.append(("PH", "", [None] + horizontal))
    check("Tables.csv: own-base rows are RT records and the rows below use their bases",
          len(got) == len(expect) and all(
              a[0] == b[0] and a[1] == b[1] and len(a[2]) == len(b[2]) and
              all(close(x, y) for x, y in zip(a[2], b[2])) for a, b in zip(got, expect)),
          (got, expect))

    root = valid_xml("own-base", xml)
    found = xml_tables(root)
    labels, rows = found.get("OWN", ([], []))
    check("Tables.xml: the rows are labelled as the pages label them",
          labels == [w[0] for w in want], labels)
    ok = len(rows) == len(want)
    for row, (label, own, counts, vertical, horizontal) in zip(rows, want):
        places = 2 if label == "Yes" else 0
        ok = ok and [number(v) for v in row[0]] == [float(c) for c in counts]
        ok = ok and (row[1] is None if vertical is None else
                     all(close(number(v), w) for v, w in zip(row[1], vertical)))
        ok = ok and row[2] is not None and row[2][0] == "" and all(
            close(number(v), w) for v, w in zip(row[2][1:], horizontal))
    check("Tables.xml: counts and percentages against the own bases; no rtv on base rows",
          ok, (rows, want))

    # Label controls under PLM: Tables.xml keeps the indent, underline and
    # page controls at the end of a label, Tables.csv its rank control.
    labels, _ = found.get("PLM", ([], []))
    check("Tables.xml under PLM ends a label with its <I n> and <U> controls",
          len(labels) > 1 and labels[1].endswith("<I2><U>") and labels[1].startswith("Yes") and
          "<G" not in labels[1], labels)
    plm = [r for r in tables.get("PLM", []) if r[0] == "RW"]
    check("Tables.csv under PLM ends a label with <U> but no indent control",
          plm and plm[0][1].startswith("Yes") and plm[0][1].endswith("<U>") and
          "<I2>" not in plm[0][1], plm)

    # MCB 3 marks the cells of a column whose base is 3 or less: below a
    # base row of its own that base is the row's, not the table's total.
    marked = []
    for label, own, counts, vertical, horizontal in want:
        if own:
            base = counts
        marked.append((label, [counts[0]] + ["**" if b <= 3 else c
                                             for c, b in zip(counts[1:], base[1:])]))
    places = {"Yes": 2}
    check("Tables.txt: small-base marks judge the columns by the own base in force",
          pages.get("MCB") == [(label, [[figure if figure == "**" else
                                         page_count(figure, places.get(label, 0))
                                         for figure in cells]])
                               for label, cells in marked], (pages.get("MCB"), marked))
    # Without PRC the rows show percentages only, but a base row of its own
    # still shows the figures the rows below are taken of, in every file.
    want_lines = []
    for label, own, counts, vertical, horizontal in want:
        lines = [[page_count(c) for c in counts]] if own else []
        if vertical is not None:
            lines.append([page_percent(v, 1) for v in vertical])
        lines.append([page_percent(v, 1) for v in horizontal])
        want_lines.append((label, lines))
    check("Tables.txt without PRC: own-base rows keep their figures",
          pages.get("NOPRC") == want_lines, (pages.get("NOPRC"), want_lines))
    got = [(r[0], r[1], [number(v) for v in r[2:]])
           for r in tables.get("NOPRC", []) if r[0] in ("RT", "RW", "PV")]
    expect = [("RT", label, [float(c) for c in counts]) if own else
              ("PV", label, vertical) for label, own, counts, vertical, horizontal in want]
    check("Tables.csv without PRC: own-base rows are RT records with their figures",
          len(got) == len(expect) and all(
              a[:2] == b[:2] and len(a[2]) == len(b[2]) and
              all(close(x, y) for x, y in zip(a[2], b[2])) for a, b in zip(got, expect)),
          (got, expect))
    _, rows = found.get("NOPRC", ([], []))
    got = [row[0] and [number(v) for v in row[0]] for row in rows[1:]]
    expect = [[float(c) for c in counts] if own else None
              for label, own, counts, vertical, horizontal in want[1:]]
    check("Tables.xml without PRC: own-base rows carry their figures as counts",
          got == expect, (rows, expect))

    got = [(r[0], r[1], r[2:]) for r in tables.get("MCB", []) if r[0] in ("RT", "RW")]
    check("Tables.csv: small-base marks judge the columns by the own base in force",
          got == [("RT" if w[1] else "RW", label, [str(c) for c in cells])
                  for w, (label, cells) in zip(want, marked)], (got, marked))

    # Without PRC an own-base row still shows its counts, the rows below it
    # only their percentages; its column and index percentages come only
    # with RBL, and are then 100 as it is its own base.  Index percentages
    # are a row's shares of the columns over its base row's shares.
    for name, rbl in (("NPRC", False), ("RBL", True)):
        want_pages, want_csv, want_xml = [], [], []
        base_shares = [100.0] + want[0][4]
        for label, own, counts, vertical, horizontal in want[1:]:
            shares = [100.0] + horizontal
            index = [100 * a / b for a, b in zip(shares, base_shares)]
            if own:
                base_shares = shares
                vertical = index = [100.0] * 3 if rbl else None
            shown = own or rbl
            places = 2 if label == "Yes" else 0
            lines = [[page_count(c, places) for c in counts]] if shown else []
            if vertical:
                lines.append([page_percent(v, 1) for v in vertical])
                want_csv.append(("PV", vertical))
            if index:
                lines.append([rounded(v, 1) for v in index])
                want_csv.append(("PI", index))
            want_pages.append((label, lines))
            if shown:
                want_csv.insert(len(want_csv) - bool(vertical) - bool(index),
                                ("RT" if own else "RW", [float(c) for c in counts]))
            want_xml.append(([float(c) for c in counts] if shown else None, vertical, index))
        got = [row for row in pages.get(name, []) if row[0] != "Total"]
        check("Tables.txt %s: own-base rows show their counts, and column and index "
              "percentages %s" % (name, "too" if rbl else "not"), got == want_pages,
              (got, want_pages))
        got = []
        for record in tables.get(name, []):
            if record[0] in ("RT", "RW") and record[1] != "Total" or \
                    got and record[0] in ("PV", "PI"):
                got.append((record[0], [number(v) for v in record[2:]]))
        check("Tables.csv %s: RT for own-base rows; PV and PI on them only with RBL" % name,
              len(got) == len(want_csv) and all(
                  a[0] == b[0] and len(a[1]) == len(b[1]) and
                  all(close(x, y) for x, y in zip(a[1], b[1])) for a, b in zip(got, want_csv)),
              (got, want_csv))
        _, rows = found.get(name, ([], []))
        ok = len(rows) == len(want_xml) + 1
        for row, expected in zip(rows[1:], want_xml):
            ok = ok and len(row) == 3 and all(
                (g is None) == (w is None) and (w is None or (
                    len(g) == len(w) and all(close(number(v), x) for v, x in zip(g, w))))
                for g, w in zip(row, expected))
        check("Tables.xml %s: counts of own-base rows whatever PRC says; rtv and rti on them "
              "only with RBL" % name, ok, (rows, want_xml))
    _, rows = found.get("MCB", ([], []))
    got = [row[0] for row in rows]
    check("Tables.xml: small-base marks judge the columns by the own base in force",
          got == [[str(c) for c in cells] for label, cells in marked], (got, marked))
finally:
    shutil.rmtree(work, ignore_errors=True)



# ---- Significance tests below an own-base row ----
#
# Everyone has a sex and an age, so the banner's columns overlap in pairs.
# "Asked" is the base of "Yes" and "No": their proportion tests compare
# each column's share of those asked, not of everyone, while "Heard of it"
# above it keeps the table's base.  The plain table makes z tests (SIG 1);
# the weighted one t tests on effective sizes whose letter tests take off
# the overlap of the two columns among the asked (SIG 5 with ESS).  Every
# column is tested against the rest of the total and against the other
# three columns by letter (one group: the banner has no headings).
SIG_COLUMNS = [("A", lambda p: p[0] == "1"), ("B", lambda p: p[0] == "2"),
               ("C", lambda p: p[1] == "1"), ("D", lambda p: p[1] == "2")]
SIG_ROWS = [("Heard of it", False, lambda p: p[3] == "1"),
            ("Asked", True, lambda p: p[2] in "12"),
            ("Yes", False, lambda p: p[2] == "1"), ("No", False, lambda p: p[2] == "2")]
SIG_HEADINGS = "'Male (A);Female (B);Young (C);Old (D)',"
SIG_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE M $BAN = $1/1: 'Male', $1/2: 'Female', $2/1: 'Young', $2/2: 'Old',",
    "DEFINE M $Q = $4/1: 'Heard of it', $3/1+$3/2: 'Asked<B>', $3/1: 'Yes', $3/2: 'No',",
    "DEFINE W $W = $5 / 2,",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=CLW 9,", "FORMAT=SHG 11,", "FORMAT=MCT 5,",
    "FORMAT=SLA 95,", "FORMAT=SLB 99,", "FORMAT=SLC 101,", "FORMAT=SLD 101,",
    "FORMAT=SMA '+',", "FORMAT=SMB '+',",
    "FORMAT=SIG 1,",
    "TABULATE #PLAIN = $Q * $BAN,",
    "H #PLAIN=" + SIG_HEADINGS,
    "FORMAT=SIG 5,", "FORMAT=ESS,",
    "TABULATE #WEIGHTED = $Q * $BAN + $W,",
    "H #WEIGHTED=" + SIG_HEADINGS,
    "FINISHTABLES,",
]


def sig_data():
    """Sex, age, asked (1 yes, 2 no, blank not asked), heard (1, 2) and a
    weight digit: young men are asked most and say yes least."""
    rnd = random.Random(12)
    lines = []
    for i in range(300):
        sex, age = 1 + i % 2, 1 + ((i // 2) % 3 == 0)
        asked = rnd.random() < {(1, 1): 0.8, (1, 2): 0.4, (2, 1): 0.5, (2, 2): 0.2}[sex, age]
        yes = rnd.random() < {(1, 1): 0.35, (1, 2): 0.6, (2, 1): 0.7, (2, 2): 0.5}[sex, age]
        heard = rnd.random() < (0.6 if age == 1 else 0.4)
        weight = 1 + int(rnd.random() * 4)
        answer = ("1" if yes else "2") if asked else " "
        lines.append("%d%d%s%d%d" % (sex, age, answer, 2 - heard, weight))
    return lines


def normal_levels():
    """Two-sided critical values of confidence 1..99 and 99.9 percent."""
    z = [round(NormalDist().inv_cdf(0.5 + c / 200), 4) for c in range(1, 100)]
    return z + [round(NormalDist().inv_cdf(0.5 + 99.9 / 200), 4)]


def student_probability(t, df):
    """P(|T| > t) for Student's t: the incomplete beta ratio
    I_x(df/2, 1/2), x = df / (df + t^2), by its continued fraction."""
    a, b, x = df / 2, 0.5, df / (df + t * t)
    swap = x > (a + 1) / (a + b + 2)
    if swap:
        a, b, x = b, a, 1 - x
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b) +
                     a * math.log(x) + b * math.log(1 - x)) / a
    c, d = 1.0, 1 / (1 - (a + b) * x / (a + 1))
    h = d
    for m in range(1, 300):
        for aa in (m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m)),
                   -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))):
            d = 1 / (1 + aa * d)
            c = 1 + aa / c
            h *= d * c
        if abs(d * c - 1) < 1e-15:
            break
    return 1 - front * h if swap else front * h


def proportion_level(sig, one_sided, a, b, c, d, e, f, g, levels):
    """The confidence level of p1 = f/d against p2 = g/e with sizes a and b
    and overlap c, and whether p1 is the higher; the z value or 100 - 100 p
    is kept in `levels` to show that no test sits on a threshold."""
    p1, p2 = f / d, g / e
    if p1 == p2 or (one_sided and p1 < p2):
        return 0, p1 > p2
    share = (f + g) / (d + e)
    if sig == 5:
        # No variance left, or no degrees of freedom: no level.
        variance = (1 / a + 1 / b - 2 * c / (a * b)) * share * (1 - share) / (1 - 1 / (a + b))
        if variance <= 1e-9 or a + b - c - 2 < 1:
            return 0, p1 > p2
        x = 100 - 100 * student_probability(abs(p1 - p2) / variance ** 0.5, a + b - c - 2)
        levels.append(("t", x))
        return (100 if x >= 99.9 else int(x)), p1 > p2
    z = abs(p1 - p2) / ((1 / a + 1 / b) * share * (1 - share)) ** 0.5
    levels.append(("z", z))
    return sum(1 for critical in normal_levels() if z > critical), p1 > p2


def sig_markers(lines, weighted, own_bases=True, own_overlaps=True):
    """Per row the marker of each banner column; the flags put the table's
    base in place of the own base for the bases or the overlaps, to show
    that the data tell them apart.  Returns the markers and the levels."""
    weigh = (lambda p: int(p[4]) / 2) if weighted else (lambda p: 1.0)

    def figures(people):
        """Weighted, unweighted and squared-weight counts."""
        return (sum(weigh(p) for p in people), float(len(people)),
                sum(weigh(p) ** 2 for p in people))

    def size(counts):
        return counts[0] ** 2 / counts[2] if weighted and counts[2] > 0 else counts[1]

    def cells(people):
        columns = [[p for p in people if f(p)] for _, f in SIG_COLUMNS]
        pairs = {(i, j): figures([p for p in columns[i] if SIG_COLUMNS[j][1](p)])
                 for i in range(4) for j in range(i + 1, 4)}
        return figures(people), [figures(c) for c in columns], pairs

    sig = 5 if weighted else 1
    total, bases, overlaps = cells(lines)
    markers, levels = {}, []
    for label, own, belongs in SIG_ROWS:
        row_total, row, row_pairs = cells([p for p in lines if belongs(p)])
        if own:
            total, bases = (row_total, row) if own_bases else (total, bases)
            overlaps = row_pairs if own_overlaps else overlaps
            markers[label] = [""] * 4
            continue
        F, R = total[0], row_total[0]
        texts = []
        for k, (v, u, w) in enumerate(bases):
            x = row[k][0]
            rest, n = (total[1] - u, u) if not weighted else \
                ((F - v) ** 2 / (total[2] - w), v * v / w)
            text = ""
            if min(rest, n) >= 5:
                level, rest_higher = proportion_level(sig, False, rest, n, 0, F - v, v, R - x,
                                                      x, levels)
                if level >= 95:
                    text = ("-" if rest_higher else "+") * (2 if level >= 99 else 1)
            for t, (letter, _) in enumerate(SIG_COLUMNS):
                if t == k or min(size(bases[k]), size(bases[t])) < 5:
                    continue
                overlap = overlaps[min(k, t), max(k, t)]
                c = size(overlap) if sig == 5 else 0.0
                level, _ = proportion_level(sig, True, size(bases[k]), size(bases[t]), c, v,
                                            bases[t][0], x, row[t][0], levels)
                if level >= 95:
                    text += letter
            texts.append(text)
        markers[label] = texts
    return markers, levels


def marker_of(figure):
    """The marker glued to a figure on the pages ("36--" gives "--")."""
    return re.match(r"[-\d.,]*?([-+A-Z]*)$", figure).group(1) if figure != "-" else ""


work = tempfile.mkdtemp(prefix="ownbasesig")
try:
    data = sig_data()
    text, records, xml = run_job(work, SIG_SCRIPT, data)
    pages, tables = text_tables(text), csv_tables(records)
    found = xml_tables(valid_xml("own-base significance", xml))
    for name, weighted in (("PLAIN", False), ("WEIGHTED", True)):
        want, levels = sig_markers(data, weighted)
        others = [sig_markers(data, weighted, False, False)[0]]
        if weighted:
            others.append(sig_markers(data, weighted, True, False)[0])
        check("%s: the data make the own base%s change the markers below it" %
              (name, " and its overlaps" if weighted else ""),
              all(want != other for other in others), (want, others))
        check("%s: no test sits on a threshold of its level" % name,
              not any(abs(x - c) < (0.01 if kind == "z" else 0.2)
                      for kind, x in levels for c in ((1.96, 2.5758) if kind == "z" else
                                                      (95, 99))), levels)
        got = {label: [marker_of(f) for f in lines[0][1:]]
               for label, lines in pages.get(name, []) if label != "Total"}
        check("Tables.txt %s: markers against the base in force at each row" % name,
              got == want, (got, want))
        got, label = {}, None
        for record in tables.get(name, []):
            if record[0] in ("RW", "RT") and record[1] != "Total":
                label = record[1]
            elif record[0] == "MK" and label:
                got[label] = [f.strip() for f in record[3:]]
        check("Tables.csv %s: MK records against the base in force at each row" % name,
              got == want, (got, want))
        labels, rows = found.get(name, ([], []))
        got = {label: [v.strip() for v in row[1][1:]] if len(row) > 1 and row[1] else None
               for label, row in zip(labels[1:], rows[1:])}
        check("Tables.xml %s: mrk cells against the base in force at each row" % name,
              got == want, (got, want))
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- Labels after their figures on pages of a set length ----
# With RBA a row takes as many lines as the larger of its label and its
# figures: a long label starts above the figures and ends on their last
# line, and no page runs past its length.
RBA_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,", "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE S $Q = " + ", ".join("$2/%d: 'Answer %d'" % (k, k) for k in range(1, 9)) +
    ", $2/9: 'A long answer that wraps over several lines',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=RTV,", "FORMAT=RLW 14,", "FORMAT=RBA,", "FORMAT=LPP 18,",
    "TABULATE #PAGED = $Q * $SEX,",
    "FINISHTABLES,",
]
RBA_DATA = ["%d%d" % (1 + n % 2, 1 + n % 9) for n in range(36)]

work = tempfile.mkdtemp(prefix="rbapages")
try:
    text, _, _ = run_job(work, RBA_SCRIPT, RBA_DATA)
    # Each page after its form feed line, up to the next one.
    pages = [page.split("\n")[1:] for page in text.split("\f") if page.strip()]
    longest = max((len(page) - (1 if page[-1] == "" else 0) for page in pages), default=0)
    check("Tables.txt RBA: no page runs past its 18 lines", len(pages) > 1 and longest <= 18,
          (longest, [len(page) for page in pages]))
    lines = text.replace("\f", "\n").split("\n")
    at = next((i for i, l in enumerate(lines) if l.startswith("A long")), None)
    counts = [str(sum(1 for l in RBA_DATA if l[1] == "9" and (g is None or l[0] == g)))
              for g in (None, "1", "2")]
    percents = [page_percent(100 * int(c) / b, 0) for c, b in zip(counts, (36, 18, 18))]
    check("Tables.txt RBA: a long label ends on the last line of its figures",
          at is not None and [l[:14].strip() for l in lines[at:at + 4]] ==
          ["A long", "answer that", "wraps over", "several lines"] and
          lines[at + 1][14:].strip() == "" and lines[at + 2][14:].split() == counts and
          lines[at + 3][14:].split() == percents, lines[at:at + 5] if at is not None else text)
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- A base row of its own carries no significance markers ----
# Nine men in ten were asked, four women in ten: as a plain row "Asked"
# differs significantly between the sexes; as the base of the rows below it
# its marker codes are cleared, also on the markers line (SMS 99) that HAL
# puts before its figures.
MARKED_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,", "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE M $OWN = $2/1+$2/2: 'Asked<B>', $2/1: 'Yes', $2/2: 'No',",
    "DEFINE M $PLAIN = $2/1+$2/2: 'Asked', $2/1: 'Yes', $2/2: 'No',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=SIG 1,", "FORMAT=SMS 99,", "FORMAT=HAL,", "FORMAT=RTV,",
    "TABULATE #OWNSIG = $OWN * $SEX,",
    "H #OWNSIG='Male (A);Female (B)',",
    "TABULATE #PLAINSIG = $PLAIN * $SEX,",
    "H #PLAINSIG='Male (A);Female (B)',",
    "FINISHTABLES,",
]
MARKED_DATA = ["1" + ("1" if n < 70 else "2" if n < 90 else " ") for n in range(100)] + \
              ["2" + ("1" if n < 12 else "2" if n < 40 else " ") for n in range(100)]

work = tempfile.mkdtemp(prefix="ownmarkers")
try:
    text, _, _ = run_job(work, MARKED_SCRIPT, MARKED_DATA)
    lines = text.replace("\f", "\n").split("\n")
    # The lines of each table from the one above "Asked" to the one above
    # "Yes": the row's figures and its markers line.
    blocks = []
    for i, l in enumerate(lines):
        if l.startswith("Asked"):
            end = next(k for k in range(i, len(lines)) if lines[k].startswith("Yes"))
            blocks.append([b[30:].strip() for b in lines[i - 1:end] if not b[30:].strip()
                           .replace("%", "").replace(" ", "").isdigit()])
    check("SMS 99 with HAL: the plain row is marked, the same row as its own base is not",
          len(blocks) == 2 and not any(blocks[0]) and any("B" in b for b in blocks[1]),
          blocks)
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- The base title's own section ----
# FILTER makes the filter variable's texts the base title of the tables
# that follow; each table prints the section its filter code names, on its
# page, in Contents.txt and in Tables.xml, not the first section.
SECTION_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "XTABML,", "FINISHCONTROL,", "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female', $1/3: 'Other',",
    "DEFINE S $Q = $2/1: 'Yes', $2/2: 'No',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=PBT,", "FORMAT=TOC,",
    "FILTER $SEX/3,", "TABULATE #F3 = $Q * $SEX,",
    "FILTER $SEX/2,", "TABULATE #F2 = $Q * $SEX,",
    "FILTER $SEX/1,", "TABULATE #F1 = $Q * $SEX,",
    "FILTER OFF,",
    "FINISHTABLES,",
]
SECTIONS = [("F3", "Other"), ("F2", "Female"), ("F1", "Male")]

work = tempfile.mkdtemp(prefix="basesection")
try:
    text, _, xml = run_job(work, SECTION_SCRIPT, ["11", "12", "21", "22", "31", "32"])
    lines = [l.strip() for l in text.split("\n")]
    got = [(l[6:], lines[i + 1]) for i, l in enumerate(lines) if l.startswith("Table ")]
    check("Tables.txt: each table's base title is its own section", got == SECTIONS, got)
    path = os.path.join(work, "Job Contents.txt")
    contents = open(path, encoding="utf-8-sig").read().replace("\r", "").split("\n") \
        if os.path.exists(path) else []
    got = [(l.split()[1], contents[i + 1].strip()) for i, l in enumerate(contents)
           if l.startswith("Table ")]
    check("Contents.txt: each entry's base title is the table's own section",
          got == SECTIONS, contents)
    root = valid_xml("base title", xml)
    got = [(t.findtext(NS + "t"), next((c.findtext(NS + "t") for c in t.findall(NS + "control")
                                        if c.get("type") == "bt"), None))
           for t in (root.iter(NS + "table") if root is not None else [])]
    check("Tables.xml: each table's bt control is its own section", got == SECTIONS, got)
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- Joined tables ----
#
# Three continued parts share one banner of sex and age whose "Young"
# column is a base column: the row percentages start again from it.  The
# parts are weighted, so the total percentages are of each part's weighted
# total.  The parts after the first are sorted by their first row's total
# (RNS 1, RNC 1, highest first).  Tables are numbered from 7 (ATN, STN);
# HTN keeps a table's number; without ATN and AID the output name keeps
# only its digits.
QUESTIONS = ["Bread", "Milk", "Eggs"]
JOIN_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE M $BAN = $1/1: 'Male', $1/2: 'Female', $2/1: 'Young', $2/2: 'Old',",
] + ["DEFINE S $Q%d = $%d/1: '%s yes', $%d/2: '%s no'," % (k, k + 2, q, k + 2, q)
     for k, q in enumerate(QUESTIONS, 1)] + [
    "DEFINE W $W = $6 / 2,",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=RTH,", "FORMAT=RTT,", "FORMAT=DPR 1,", "FORMAT=ATN,",
    "FORMAT=RNS 1,", "FORMAT=RNC 1,",
    "TABULATE #J1 (F=STN 7) = $Q1 * $BAN + $W,",
    "H #J1='Male;Female;Young<B>;Old',",
    "VT #J1='Bought, by sex and age',",
    "+TABULATE #J2 = $Q2 * $BAN + $W,",
    "+TABULATE #J3 = $Q3 * $BAN + $W,",
    "TABULATE #NEXT = $Q1 * $BAN,",
    "TABULATE #HELD (F=HTN) = $Q2 * $BAN,",
    "TABULATE #Q12X (F=NATN/NAID) = $Q3 * $BAN,",
    "FINISHTABLES,",
]


def join_data():
    lines = []
    for n in range(48):
        lines.append("%d%d%d%d%d%d" % (1 + n % 2, 1 + (n // 2) % 2, 1 + (n * 7 // 3) % 2,
                                       1 + (n * 5 // 4) % 2, 1 + (n // 5) % 2, 1 + n % 5))
    return lines


def join_expected(data):
    """The parts in print order, each: rows of (label, weighted counts of
    total, male, female, young, old; row percentages; total percentages)."""
    weight = lambda line: int(line[5]) / 2
    columns = [lambda l: True, lambda l: l[0] == "1", lambda l: l[0] == "2",
               lambda l: l[1] == "1", lambda l: l[1] == "2"]
    parts = []
    for k, q in enumerate(QUESTIONS):
        base = sum(weight(l) for l in data)
        rows = []
        for code, answer in (("1", "yes"), ("2", "no")):
            counts = [sum(weight(l) for l in data if l[2 + k] == code and c(l)) for c in columns]
            # Row percentages: of the total until the base column Young,
            # then of Young.
            horizontal = [100 * counts[1] / counts[0], 100 * counts[2] / counts[0],
                          100.0, 100 * counts[4] / counts[3]]
            rows.append(("%s %s" % (q, answer), counts, horizontal,
                         [100 * c / base for c in counts]))
        parts.append(rows)
    parts[1:] = sorted(parts[1:], key=lambda rows: -rows[0][1][0])
    return parts


work = tempfile.mkdtemp(prefix="joined")
try:
    data = join_data()
    text, records, xml = run_job(work, JOIN_SCRIPT, data)
    parts = join_expected(data)
    want = [row for rows in parts for row in rows]
    pages = text_tables(text)
    got = [row for row in pages.get("7", []) if row[0] != "Total"]
    want_lines = [(label, [[page_count(c) for c in counts],
                           [page_percent(v, 1) for v in horizontal],
                           [page_percent(v, 1) for v in total]])
                  for label, counts, horizontal, total in want]
    check("Tables.txt: every joined part restarts row percentages at the base column and "
          "takes total percentages of its weighted total, in sorted order",
          got == want_lines, (got, want_lines))
    check("tables are numbered from STN, HTN keeps the number, NAID keeps the digits",
          sorted(pages) == ["12", "7", "8"] and text.count("Table 8\n") == 2,
          (sorted(pages), text.count("Table 8\n")))

    tables = csv_tables(records)
    got, expect = [], []
    for record in tables.get("7", []):
        if record[0] == "RW" or (got and record[0] in ("PH", "PT")):
            got.append((record[0], record[1], [number(v) for v in record[2:]]))
    for label, counts, horizontal, total in want:
        expect += [("RW", label, counts), ("PH", "", [None] + horizontal), ("PT", "", total)]
    check("Tables.csv: the joined parts' figures and percentages",
          len(got) == len(expect) and all(
              a[:2] == b[:2] and len(a[2]) == len(b[2]) and
              all(close(x, y) for x, y in zip(a[2], b[2])) for a, b in zip(got, expect)),
          (got, expect))
    check("Tables.csv: the tables' names are their numbers",
          list(tables) == ["7", "8", "12"] and sum(1 for r in records if r[:2] == ["TB", "8"])
          == 2, list(tables))

    root = valid_xml("joined", xml)
    labels, rows = xml_tables(root).get("7", ([], []))
    ok = labels[1:] == [w[0] for w in want] and len(rows) == len(want) + 1
    for row, (label, counts, horizontal, total) in zip(rows[1:], want):
        ok = ok and all(close(number(v), w) for v, w in zip(row[0], counts))
        ok = ok and row[1][0] == "" and all(close(number(v), w)
                                            for v, w in zip(row[1][1:], horizontal))
        ok = ok and all(close(number(v), w) for v, w in zip(row[2], total))
    check("Tables.xml: the joined parts' rows and percentages", ok, (labels, rows, want))
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- Joined parts with scores ----
#
# Three continued parts rate three shops (good 3, fair 2, poor 1), weighted.
# Each part's mean follows its own rows on the pages, as it does in the
# table files, so a reader sees which shop it belongs to; the parts after
# the first are sorted by the mean of their total column (RNS 2, RNC 1,
# highest first), which puts the third shop before the second.
SHOPS = ["Corner", "Market", "Online"]
SCORED_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
] + ["DEFINE S $R%d = $%d/1: '%s good<V3>', $%d/2: '%s fair<V2>', $%d/3: '%s poor<V1>',"
     % (k, k + 1, s, k + 1, s, k + 1, s) for k, s in enumerate(SHOPS, 1)] + [
    "DEFINE W $W = $5 / 2,",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=AVG,", "FORMAT=RNS 2,", "FORMAT=RNC 1,",
    "TABULATE #S1 = $R1 * $SEX + $W,",
    "+TABULATE #S2 = $R2 * $SEX + $W,",
    "+TABULATE #S3 = $R3 * $SEX + $W,",
    "FINISHTABLES,",
]
SCORED_DATA = ["%d%d%d%d%d" % (1 + n % 2, 1 + n % 3, 2 + (n * n) % 2, 1 + (n // 3) % 2, 1 + n % 4)
               for n in range(40)]


def scored_expected(data):
    """The parts in print order: (rows of (label, weighted counts of total,
    male, female), weighted means of total, male, female)."""
    weight = lambda line: int(line[4]) / 2
    columns = [lambda l: True, lambda l: l[0] == "1", lambda l: l[0] == "2"]
    parts = []
    for k, shop in enumerate(SHOPS):
        rows = [("%s %s" % (shop, answer),
                 [sum(weight(l) for l in data if l[1 + k] == code and c(l)) for c in columns])
                for code, answer in (("1", "good"), ("2", "fair"), ("3", "poor"))]
        means = []
        for c in columns:
            people = [l for l in data if c(l)]
            means.append(sum(weight(l) * (4 - int(l[1 + k])) for l in people) /
                         sum(weight(l) for l in people))
        parts.append((rows, means))
    parts[1:] = sorted(parts[1:], key=lambda part: -part[1][0])
    return parts


work = tempfile.mkdtemp(prefix="joinedscores")
try:
    text, records, xml = run_job(work, SCORED_SCRIPT, SCORED_DATA)
    parts = scored_expected(SCORED_DATA)
    check("the scored parts' sort is seen: the third shop's mean is above the second's",
          [p[0][0][0].split()[0] for p in parts] == ["Corner", "Online", "Market"], parts)
    want = []
    for rows, means in parts:
        want += [(label, [[page_count(c) for c in counts]]) for label, counts in rows]
        want.append(("Mean", [[rounded(m, 2) for m in means]]))
    got = [row for row in text_tables(text).get("S1", []) if row[0] != "Total"]
    check("Tables.txt: each joined part's mean follows its own rows, parts sorted by mean",
          got == want, (got, want))

    got = []
    for record in csv_tables(records).get("S1", []):
        if record[0] in ("RW", "RS"):
            got.append((record[1], [number(v) for v in record[2:]]))
    expect = []
    for rows, means in parts:
        expect += rows + [("Mean", means)]
    check("Tables.csv: each joined part's mean follows its own rows",
          len(got) == len(expect) and all(
              a[0] == b[0] and len(a[1]) == len(b[1]) and
              all(close(x, y) for x, y in zip(a[1], b[1])) for a, b in zip(got, expect)),
          (got, expect))

    labels, rows = xml_tables(valid_xml("joined scored", xml)).get("S1", ([], []))
    figures = [next(c for c in row if c is not None) for row in rows[1:]]
    check("Tables.xml: each joined part's mean follows its own rows",
          labels[1:] == [e[0] for e in expect] and len(figures) == len(expect) and all(
              all(close(number(v), y) for v, y in zip(f, e[1]))
              for f, e in zip(figures, expect)), (labels, rows, expect))
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- Reach of a media schedule ----
#
# Sex by how many of two issues of a paper were read (none, one, both):
# with CUM 3 to 5 each row's group of three cells is turned into the
# estimated reach of one, two and CUM insertions before it is printed.
REACH_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE S $READ = $2/0: 'None', $2/1: 'One', $2/2: 'Both',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=DPT 2,", "FORMAT=CLW 9,",
    "TABULATE #REACH3 (F=CUM 3) = $SEX * $READ,",
    "TABULATE #REACH4 (F=CUM 4) = $SEX * $READ,",
    "TABULATE #REACH5 (F=CUM 5) = $SEX * $READ,",
    "TABULATE #PLAIN = $SEX * $READ,",
    "FINISHTABLES,",
]
REACH_DATA = ["1%d" % (0 if n % 7 < 3 else 1 if n % 7 < 5 else 2) for n in range(40)] + \
             ["2%d" % (0 if n % 5 < 1 else 1 if n % 5 < 4 else 2) for n in range(30)]


def reach(counts, cum):
    """The reach of 1, 2 and cum insertions from the readers of none, one
    and both issues (the estimate's own terms: R1 = e + d1 / 2, R2 = e + d1,
    and the recurrence for three insertions on)."""
    none, d1, e = counts
    people = none + d1 + e
    r = {1: e + d1 / 2, 2: e + d1}
    if r[2] <= r[1]:
        r = {n: r[1] for n in range(1, 6)}
    elif r[2] >= 2 * r[1] or 2 * r[1] - r[2] - r[1] ** 2 / people <= 0:
        r = {n: min(n * r[1], people) for n in range(1, 6)}
    else:
        h = (r[2] - r[1]) / (2 * r[1] - r[2] - r[1] ** 2 / people)
        low = (1 - r[1] / people) * h
        for n in range(3, 6):
            r[n] = min(r[n - 1] + (n + low - 2) / (n + h - 1) * (r[n - 1] - r[n - 2]), people)
    return [r[1], r[2], r[cum]]


work = tempfile.mkdtemp(prefix="reach")
try:
    text, records, xml = run_job(work, REACH_SCRIPT, REACH_DATA)
    pages, tables = text_tables(text), csv_tables(records)
    xml_found = xml_tables(valid_xml("reach", xml))
    for name, cum in (("REACH3", 3), ("REACH4", 4), ("REACH5", 5), ("PLAIN", 0)):
        want = []
        for sex, label in (("1", "Male"), ("2", "Female")):
            counts = [sum(1 for l in REACH_DATA if l[0] == sex and l[1] == c) for c in "012"]
            want.append((label, [float(sum(counts))] + (reach(counts, cum) if cum else counts)))
        got = [(label, lines[0]) for label, lines in pages.get(name, []) if label != "Total"]
        check("Tables.txt %s prints %s" % (name, "the reach of each row" if cum else
                                         "the plain counts without CUM"),
              got == [(label, [page_count(v, 2) for v in figures]) for label, figures in want],
              (got, want))
        got = [(r[1], [number(v) for v in r[2:]]) for r in tables.get(name, []) if r[0] == "RW"]
        check("Tables.csv %s carries the same figures" % name,
              len(got) == len(want) and all(a[0] == b[0] and all(
                  close(x, y) for x, y in zip(a[1], b[1])) for a, b in zip(got, want)),
              (got, want))
        labels, rows = xml_found.get(name, ([], []))
        check("Tables.xml %s carries the same figures" % name,
              len(rows) == 3 and all(all(close(number(v), y) for v, y in zip(r[0], w[1]))
                                     for r, w in zip(rows[1:], want)), (rows, want))
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- t-test matrix rows labelled by the columns they test ----
MATRIX_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $REG = $1/1: 'North', $1/2: 'South', $1/3: 'West',",
    "DEFINE S $SAT = $2/1: 'Poor<V1>', $2/2: 'Fair<V2>', $2/3: 'Good<V3>',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=AVG,", "FORMAT=TTT 1,", "FORMAT=TTV 1,",
    "TABULATE #T = $SAT * $REG,",
    "FINISHTABLES,",
]
MATRIX_DATA = ["%d%d" % (1 + n % 3, 1 + (n * n + n // 3) % 3) for n in range(60)]

work = tempfile.mkdtemp(prefix="matrix")
try:
    text, _, _ = run_job(work, MATRIX_SCRIPT, MATRIX_DATA)
    lines = text.split("\n")
    at = next((i for i, l in enumerate(lines) if l.startswith("t test")), len(lines))
    labels = [l[:12].strip() for l in lines[at + 1:] if l[:1].strip()]
    check("the t-test matrix labels each row with the column it tests",
          labels == ["North", "South", "West"], lines[at:])
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- The mean of a statistics table is named by its column title ----
STATS_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $REG = $1/1: 'North', $1/2: 'South',",
    "DEFINE I $VISITS = $2-3,",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,",
    "TABULATE #VISITS (F=BST/AVG) = @VISITS * $REG,",
    "HT #VISITS='Visits a month',",
    "FINISHTABLES,",
]
STATS_DATA = ["%d%2d" % (1 + n % 2, (n * 7) % 13) for n in range(25)]

work = tempfile.mkdtemp(prefix="stattable")
try:
    text, records, xml = run_job(work, STATS_SCRIPT, STATS_DATA)
    visits = [[int(l[1:3]) for l in STATS_DATA if g is None or l[0] == g]
              for g in (None, "1", "2")]
    means = [sum(v) / len(v) for v in visits]
    rows = dict(text_tables(text).get("VISITS", []))
    check("Tables.txt labels a statistics table's mean with its column title",
          rows.get("Visits a month") == [[rounded(m, 2) for m in means]], rows)
    got = [r for r in records if r[:2] == ["RS", "Visits a month"]]
    check("Tables.csv labels the mean with the column title",
          len(got) == 1 and all(close(float(a), b) for a, b in zip(got[0][2:], means)), got)
    labels, _ = xml_tables(valid_xml("statistics table", xml)).get("VISITS", ([], []))
    check("Tables.xml labels the mean with the column title", "Visits a month" in labels, labels)
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- A continued part that nobody answered is left out under BRS ----
BLANK_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE S $Q = $2/1: 'Good<V2>', $2/2: 'Poor<V1>',",
    "DEFINE S $NOBODY = $3/1: 'Never',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=BRS,", "FORMAT=AVG,",
    "TABULATE #B = $Q * $SEX,",
    "FILTER $NOBODY/1,",
    "+TABULATE #B2 = $Q * $SEX,",
    "FILTER OFF,",
    "FINISHTABLES,",
]
BLANK_DATA = ["11", "12", "21", "22", "21"]

work = tempfile.mkdtemp(prefix="blankpart")
try:
    text, records, xml = run_job(work, BLANK_SCRIPT, BLANK_DATA)
    scores = [2 if l[1] == "1" else 1 for l in BLANK_DATA]
    means = [[rounded(sum(s for s, l in zip(scores, BLANK_DATA) if g is None or l[0] == g) /
                      sum(1 for l in BLANK_DATA if g is None or l[0] == g), 2)
              for g in (None, "1", "2")]]
    mean_lines = [lines for label, lines in text_tables(text).get("B", []) if label == "Mean"]
    check("Tables.txt leaves out the empty continued part, its mean row too",
          mean_lines == [means], mean_lines)
    check("Tables.csv leaves it out as well",
          sum(1 for r in records if r[:2] == ["RS", "Mean"]) == 1, records)
    labels, rows = xml_tables(valid_xml("blank part", xml)).get("B", ([], []))
    check("Tables.xml leaves it out as well",
          labels == ["Total", "Good", "Poor", "Mean"] and len(rows) == 4 and
          [rounded(number(v), 2) for v in rows[3][1]] == means[0], (labels, rows))
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- The unweighted base comes again on following pages with UNO ----
UNO_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE S $Q = " + ", ".join("$2-3/%d: 'Answer %d'" % (k, k) for k in range(1, 21)) + ",",
    "DEFINE W $W = $4 / 2,",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=LPP 30,",
    "TABULATE #U (F=UNR/UNO/NONO) = $Q * $SEX + $W,",
    "FINISHTABLES,",
]
UNO_DATA = ["%d%2d%d" % (1 + n % 2, 1 + n % 20, 1 + n % 4) for n in range(60)]

work = tempfile.mkdtemp(prefix="uno")
try:
    text, _, _ = run_job(work, UNO_SCRIPT, UNO_DATA)
    unweighted = [str(len(UNO_DATA))] + [str(sum(1 for l in UNO_DATA if l[0] == g)) for g in "12"]
    pages = [[l[:30].strip() + " " + " ".join(l[30:].split()) for l in page.split("\n")
              if l[:1].strip() and not l.startswith("Answer")]
             for page in text.split("\f") if page.strip()]
    first_base = ["Unweighted total " + " ".join(unweighted)]
    check("a following page repeats the unweighted base (UNO) but not the weighted (no ONO)",
          len(pages) == 2 and pages[0][:1] == first_base and len(pages[0]) == 2 and
          pages[1] == first_base, pages)
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- Minimum show: a row whose total count is below it shows no cell ----
# "Rare" has two men and no woman: with MINSHOW=3 even its empty cell is
# marked, as a figure would tell the small row's make-up.
MINSHOW_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "MINSHOW=3,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE S $Q = $2/1: 'Common', $2/2: 'Rare',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=RTV,",
    "TABULATE #MS = $Q * $SEX,",
    "FINISHTABLES,",
]
MINSHOW_DATA = ["11", "11", "11", "21", "21", "21", "21", "12", "12"]

work = tempfile.mkdtemp(prefix="minshow")
try:
    text, records, xml = run_job(work, MINSHOW_SCRIPT, MINSHOW_DATA)
    rows = dict(text_tables(text).get("MS", []))
    check("Tables.txt marks every cell of a row whose total is below the minimum",
          rows.get("Rare") == [["<<"] * 3, ["<<"] * 3] and rows.get("Common", [[]])[0] ==
          ["7", "3", "4"], rows)
    rare = [r[2:] for r in records if r[:2] == ["RW", "Rare"]]
    check("Tables.csv marks them too", rare == [["<<"] * 3], rare)
    _, found = xml_tables(valid_xml("minimum-show", xml)).get("MS", ([], []))
    check("Tables.xml marks them too",
          len(found) == 3 and found[2][0] == ["<<"] * 3 and found[1][0] == ["7", "3", "4"],
          found)
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- Minimum show on statistics lines ----
# West has two respondents, below MINSHOW=3: every statistics line (means,
# deviations, medians, quantiles, lowest, highest, mode, the tests, their
# probabilities and the t-test matrix) marks West's figure on the pages
# as the table files do, and shows North's.  The last data row has one
# northerner and no westerner: the statistics lines test each column's own
# count, not that row's.
MINSTAT_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "MINSHOW=3,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $REG = $1/1: 'North', $1/2: 'South', $1/3: 'West',",
    "DEFINE S $SAT = $2/1: 'Poor<V1>', $2/2: 'Fair<V2>', $2/3: 'Good<V3>', $2/4: 'Top<V4>',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=CLW 9,", "FORMAT=BST,", "FORMAT=AVG,", "FORMAT=SDV,",
    "FORMAT=MED,", "FORMAT=ILL,", "FORMAT=ILH,", "FORMAT=MOD,", "FORMAT=ILE 4,",
    "FORMAT=MWW,", "FORMAT=KST,", "FORMAT=CHI,", "FORMAT=TTF,", "FORMAT=PRO,",
    "FORMAT=TTT 1,", "FORMAT=TTV 1,",
    "TABULATE #MST = $SAT * $REG,",
    "FINISHTABLES,",
]
MINSTAT_DATA = (["11"] * 3 + ["12"] * 4 + ["13"] * 4 + ["14"] +
                ["21"] * 2 + ["22"] * 3 + ["23"] * 3 + ["24"] * 4 + ["32", "33"])

work = tempfile.mkdtemp(prefix="minshowstats")
try:
    text, records, xml = run_job(work, MINSTAT_SCRIPT, MINSTAT_DATA)
    # The lines below the last data row, cut into the stub and the total,
    # North, South and West cells.
    lines = text.split("\n")
    at = next((i for i, l in enumerate(lines) if l.startswith("Top")), len(lines))
    stats = [(l[:30].strip(), [l[k:k + 10].strip() for k in range(30, 70, 10)])
             for l in lines[at + 1:] if l.strip()]
    marked = ["Base", "Mean", "Standard deviation", "Median", "Lower limit", "Quartile 1",
              "Quartile 2", "Quartile 3", "Upper limit"]

    def shown_but_west(cells):
        return cells[3] == "<<" and all(c and c != "<<" for c in cells[:3])

    got = {label: cells for label, cells in stats if label in marked}
    check("Tables.txt: the base statistics, medians and quantiles of West are marked, "
          "North's shown", len(got) == len(marked) and all(map(shown_but_west, got.values())),
          stats)
    matrix = [cells for label, cells in stats if label in ("North", "South", "West")]
    check("Tables.txt: the t-test matrix marks every test of West",
          len(matrix) == 3 and matrix[0][3] == matrix[1][3] == "<<" and
          matrix[2][1:3] == ["<<", "<<"] and "<<" not in matrix[0][1:3] + matrix[1][1:3],
          stats)
    # Mann-Whitney, Kolmogorov-Smirnov, t/F and the matrix's South row.
    tests = [cells for label, cells in stats
             if label == "Proportion" and cells[1] and cells[1] != "<<"]
    check("Tables.txt: the test probabilities of West are marked",
          len(tests) == 4 and all(c[3] == "<<" for c in tests), stats)

    rs = {r[1]: r[2:] for r in csv_tables(records).get("MST", []) if r[0] == "RS"}
    check("Tables.csv marks the cells the pages mark",
          all(shown_but_west(rs.get(label, [""] * 4)) for label in marked), rs)
    labels, rows = xml_tables(valid_xml("minimum-show statistics", xml)).get("MST", ([], []))
    sta = {label: next((c for c in row if c is not None), []) for label, row in zip(labels, rows)}
    check("Tables.xml marks the cells the pages mark",
          all(shown_but_west(sta.get(label, [""] * 4)) for label in marked), sta)
finally:
    shutil.rmtree(work, ignore_errors=True)

# ---- Room asked before the test rows ----
# The t/F row and the Mann-Whitney row ask for LBS + 2 lines, chi-square
# for both its texts + LBS + 1, with or without PRO: without PRO none of
# them may take the last line of a page.  One table per page length finds
# the lengths where a row comes to the page's end.
ROOM_LENGTHS = range(14, 44)
ROOM_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,", "STARTDATA,",
    "DEFINE S $REG = $1/1: 'North', $1/2: 'South', $1/3: 'West',",
    "DEFINE S $SAT = $2/1: 'Poor<V1>', $2/2: 'Fair<V2>', $2/3: 'Good<V3>',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=AVG,", "FORMAT=MWW,", "FORMAT=CHI,", "FORMAT=TTF,",
    "%TTT='t and F',",
] + ["TABULATE #L%d (F=LPP %d) = $SAT * $REG," % (n, n) for n in ROOM_LENGTHS] + [
    "FINISHTABLES,",
]

ROOM_DATA = ["%d%d" % (1 + n % 3, 1 + (n * n + n // 3) % 3) for n in range(60)]

work = tempfile.mkdtemp(prefix="testroom")
try:
    text, _, _ = run_job(work, ROOM_SCRIPT, ROOM_DATA)
    last_lines = []  # (table, row, its line on its page) where the row is on the last line
    placed = {}
    for page in text.split("\f")[1:]:
        lines = page.split("\n")[1:]  # the title is line 1
        found = re.search(r"Table L(\d+)", page)
        length = int(found.group(1)) if found else 0
        for line_number, line in enumerate(lines, 1):
            stub, figures = line[:30].strip(), line[30:].strip()
            row = ("t/F" if not stub and figures and "North" not in line else
                   stub if stub in ("Mann-Whitney test", "Degrees of freedom") else None)
            if row:
                placed[(length, row)] = line_number
                if line_number >= length:
                    last_lines.append((length, row, line_number))
    check("Tables.txt: every page length places the t/F, Mann-Whitney and chi-square rows",
          len(placed) == 3 * len(ROOM_LENGTHS), sorted(placed))
    check("Tables.txt: without PRO no test row takes the last line of its page",
          not last_lines, last_lines)
finally:
    shutil.rmtree(work, ignore_errors=True)

# ---- Columns without percentages ("<R") and with their figure there ("<Y") ----
FLAGS_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE M $BAN = $1/1: 'Male', $1/2: 'Female<R>', T: 'Everyone<Y>',",
    "DEFINE S $Q = $2/1: 'Yes', $2/2: 'No',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=RTV,", "FORMAT=DPR 1,", "FORMAT=CLW 10,",
    "TABULATE #RY = $Q * $BAN,",
    "FINISHTABLES,",
]
FLAGS_DATA = ["11", "11", "12", "21", "21", "22", "22", "22"]

work = tempfile.mkdtemp(prefix="columnflags")
try:
    text, records, xml = run_job(work, FLAGS_SCRIPT, FLAGS_DATA)
    rows = dict(text_tables(text).get("RY", []))
    csv_rows = csv_tables(records).get("RY", [])
    _, xml_rows = xml_tables(valid_xml("column flags", xml)).get("RY", ([], []))
    ok_txt, ok_csv, ok_xml = True, True, len(xml_rows) == 3
    for code, label in (("1", "Yes"), ("2", "No")):
        counts = [sum(1 for l in FLAGS_DATA if l[1] == code and (g is None or l[0] == g))
                  for g in (None, "1", "2")]
        bases = [len(FLAGS_DATA)] + [sum(1 for l in FLAGS_DATA if l[0] == g) for g in "12"]
        percents = [100 * c / b for c, b in zip(counts, bases)]
        # Total, Male, (Female: none), Everyone: its count.
        ok_txt = ok_txt and rows.get(label, [[], []])[1] == [
            page_percent(percents[0], 1), page_percent(percents[1], 1), str(counts[0])]
        at = next((i for i, r in enumerate(csv_rows) if r[:2] == ["RW", label]), None)
        pv = csv_rows[at + 1] if at is not None and at + 1 < len(csv_rows) else []
        ok_csv = ok_csv and pv[:2] == ["PV", ""] and close(number(pv[2]), percents[0]) and \
            close(number(pv[3]), percents[1]) and pv[4] == "" and pv[5] == str(counts[0])
        rtv = xml_rows[int(code)][1] if len(xml_rows) == 3 else None
        ok_xml = ok_xml and rtv is not None and len(rtv) == 4 and \
            close(number(rtv[0]), percents[0]) and close(number(rtv[1]), percents[1]) and \
            rtv[2] == "" and rtv[3] == str(counts[0])
    check("Tables.txt: a <R column has no percentages, a <Y column its figure in their line",
          ok_txt, rows)
    check("Tables.csv: the same in the PV records", ok_csv, csv_rows)
    check("Tables.xml: the same in the rtv cells", ok_xml, xml_rows)
finally:
    shutil.rmtree(work, ignore_errors=True)


# ---- Column headings underlined with the CTU character ----
CTU_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE S $Q = $2/1: 'Yes', $2/2: 'No',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=CLW 8,",
    "TABULATE #SPAN (F=UCH) = $Q * $SEX,",
    "H #SPAN='Sex\\Male;Female',",
    "TABULATE #OWN (F=CTU '=') = $Q * $SEX,",
    "H #OWN='Male<U>;Female',",
    "TABULATE #MOVED = $Q * $SEX,",
    "H #MOVED='Sex<I4>\\Male;Female',",
    "FINISHTABLES,",
]

work = tempfile.mkdtemp(prefix="underline")
try:
    text, _, _ = run_job(work, CTU_SCRIPT, ["11", "12", "21"])
    lines = text.split("\n")
    at = next((i for i, l in enumerate(lines) if l.strip() == "Sex"), None)
    check("UCH underlines a header over its columns with the default CTU \"-\"",
          at is not None and lines[at + 1].strip() == "-" * 17 and
          lines[at + 2].split() == ["Male", "Female"] and
          lines[at + 1].index("-") == lines[at].index("Sex"), lines[:12])
    at = next((i for i, l in enumerate(lines) if l.split() == ["Male", "Female"] and
               "=" in lines[i + 1]), None)
    check("<U underlines a column text with the CTU character",
          at is not None and lines[at + 1].strip() == "====" and
          lines[at + 1].index("=") == lines[at].index("Male"), lines)
    heads = [l.index("Male") for l in lines if l.split() == ["Male", "Female"]]
    totals = [l.index(l.split()[2]) + len(l.split()[2]) for l in lines
              if l.startswith("Total")]
    check("a header's <I moves its columns right by the indent",
          len(heads) == 3 and heads[2] == heads[0] + 4 and totals[2] == totals[0] + 4,
          (heads, totals))
finally:
    shutil.rmtree(work, ignore_errors=True)

# A special text's "<D" gives the decimals of the percentages printed under
# its name, over DPR: three decimals of the column percentages with DPR 1.
DEC_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,", "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE S $Q = $2/1: 'Yes', $2/2: 'No',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=RTV,", "FORMAT=DPR 1,",
    "%RTV='Column %<D3>',",
    "TABULATE #DEC = $Q * $SEX,",
    "FINISHTABLES,",
]
DEC_DATA = ["11", "12", "21", "22", "21"]
work = tempfile.mkdtemp(prefix="specialdecimals")
try:
    text, records, xml = run_job(work, DEC_SCRIPT, DEC_DATA)
    people = [(line[0], line[1]) for line in DEC_DATA]
    want = []
    for code in "12":
        counts = [sum(1 for p in people if p[1] == code and (s is None or p[0] == s))
                  for s in (None, "1", "2")]
        bases = [len(people)] + [sum(1 for p in people if p[0] == s) for s in "12"]
        want.append([rounded(100 * c / b, 3) + "%" for c, b in zip(counts, bases)])
    got = [l.split() for l in text.splitlines() if l.strip().endswith("%")]
    check("a special text's <D gives its percentages their decimals", got == want,
          (got, want))
finally:
    shutil.rmtree(work, ignore_errors=True)

# ---- Decimals of statistics lines and matrices; the table files keep DPR ----
# On the pages a statistics line takes its label's "<D" (the mean four
# decimals, the deviation three), the Kolmogorov-Smirnov row and the t-test
# matrix their special texts' (four and three).  The table files, written
# with fixed decimals (R), give percentages DPR whatever the percentage
# texts ask, rows their own "<D", and statistics rows their labels' "<D".
STATDEC_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2IR,", "XTABMLR,", "FINISHCONTROL,", "STARTDATA,",
    "DEFINE S $REG = $1/1: 'North', $1/2: 'South', $1/3: 'West',",
    "DEFINE S $SAT = $2/1: 'Poor<V1><D2>', $2/2: 'Fair<V2>', $2/3: 'Good<V3>',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,",
    "FORMAT=NDAT/NPGN,", "FORMAT=RTV,", "FORMAT=RTH,", "FORMAT=DPR 1,", "FORMAT=AVG,",
    "FORMAT=SDV,", "FORMAT=KST,", "FORMAT=TTT 1,", "FORMAT=TTV 1,",
    "%RTV='Column %<D3>',", "%RTH='Row %<D0>',", "%AVG='Average<D4>',", "%SDV='Deviation<D3>',",
    "%KST='KS<D4>',", "%TTT='t tests<D3>',",
    "TABULATE #SD = $SAT * $REG,",
    "FINISHTABLES,",
]
STATDEC_DATA = MATRIX_DATA


def places(figure):
    return len(figure.split(".")[1].rstrip("%")) if "." in figure else 0


work = tempfile.mkdtemp(prefix="statdecimals")
try:
    text, records, xml = run_job(work, STATDEC_SCRIPT, STATDEC_DATA)
    groups = [[int(l[1]) for l in STATDEC_DATA if g is None or l[0] == g]
              for g in (None, "1", "2", "3")]
    means = [sum(v) / len(v) for v in groups]
    deviations = [(sum((x - m) ** 2 for x in v) / (len(v) - 1)) ** 0.5
                  for v, m in zip(groups, means)]
    rows = dict(text_tables(text).get("SD", []))
    got = rows.get("Average", [[]])[0], rows.get("Deviation", [[]])[0]
    check("Tables.txt: the mean and the deviation take their labels' decimals",
          [places(f) for f in got[0]] == [4] * 4 and [places(f) for f in got[1]] == [3] * 4 and
          all(abs(float(f) - m) <= 0.5e-4 for f, m in zip(got[0], means)) and
          all(abs(float(f) - d) <= 0.5e-3 for f, d in zip(got[1], deviations)),
          (got, means, deviations))
    poor = rows.get("Poor", [[], [], []])
    check("Tables.txt: a row's <D for its counts, the percentage texts' for its percentages",
          [places(f) for f in poor[0]] == [2] * 4 and
          all(places(f) == 3 for f in poor[1] if f != "-") and
          all(places(f) == 0 for f in poor[2] if f != "-"), poor)
    lines = text.split("\n")
    ks = next((l[30:].split() for l in lines if l.startswith("KS")), [])
    at = next((i for i, l in enumerate(lines) if l.startswith("t tests")), len(lines))
    matrix = [f for l in lines[at + 1:at + 4] for f in l[12:].split() if f != "-"]
    # The KS row is printed like the t and F rows: under the default
    # statistics grouping (SHG 11) and no heading at that level, the one group
    # starts at the first data column, the only column that shows the figure.
    check("Tables.txt: the KS row and the t-test matrix take their texts' decimals",
          len(ks) == 1 and all(places(f) == 4 for f in ks) and matrix and
          all(places(f) == 3 for f in matrix), (ks, lines[at:at + 4]))

    tables = csv_tables(records).get("SD", [])
    at = next((i for i, r in enumerate(tables) if r[:2] == ["RW", "Poor"]), None)
    block = tables[at:at + 3] if at is not None else []
    check("Tables.csv: the row's <D for its figures, DPR for its percentages",
          [r[0] for r in block] == ["RW", "PV", "PH"] and
          all(places(f) == 2 for f in block[0][2:]) and
          all(places(f) == 1 for r in block[1:] for f in r[2:] if f and f != "0"), block)
    stats = {r[1]: r[2:] for r in tables if r[0] == "RS"}
    check("Tables.csv: the mean and the deviation take their labels' decimals",
          [places(f) for f in stats.get("Average", [])] == [4] * 4 and
          [places(f) for f in stats.get("Deviation", [])] == [3] * 4 and
          all(abs(float(f) - m) <= 0.5e-4 for f, m in zip(stats["Average"], means)),
          stats)

    labels, xml_rows = xml_tables(valid_xml("statistics decimals", xml)).get("SD", ([], []))
    poor = xml_rows[labels.index("Poor")] if "Poor" in labels else [[], [], []]
    average = xml_rows[labels.index("Average")] if "Average" in labels else []
    check("Tables.xml: the row's <D for its counts, DPR for its percentages, the labels' "
          "decimals for its statistics",
          all(places(f) == 2 for f in poor[0]) and
          all(places(f) == 1 for c in poor[1:3] for f in c if f and f != "0%") and
          [places(f) for f in next(c for c in average if c is not None)] == [4] * 4,
          (poor, average))
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)

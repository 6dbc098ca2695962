#!/usr/bin/python3
"""Whole runs of the headless run program for the rules that keep a table's
pages and its table files in shape: a line with no room for any column, a
label's "<I" indent, statistics rows that move to the next page together,
a "<P>" in a statistics label, the t and F test rows under statistics
groups, the column letters under MARKERSEP(0), and the IN records, column
titles and nearly-zero figures of Tables.csv and Tables.xml.  The expected
lines are worked out here from the settings; Tables.csv is read by Python's
csv module and Tables.xml by xmllint and ElementTree.  Every run has a time
limit, so that a print phase that never ends fails the check instead of
hanging the suite.

    page-rules-check.py Tavir64Run.exe wine-run
"""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from decimal import Decimal, ROUND_HALF_UP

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


def run_job(what, script, data, limit=60):
    """Runs the job in a folder of its own within the time limit; returns
    the run's output, Tables.txt, the Tables.csv records and Tables.xml
    (empty texts for a missing file, None for a run that did not end)."""
    work = tempfile.mkdtemp(prefix="pagerules")
    try:
        with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
            f.write("\r\n".join(script + [""]))
        with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in data))
        path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
        command = [WINE_RUN, PROGRAM, path]
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 start_new_session=True)
        try:
            out, errors = child.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, 9)
            out, errors = child.communicate()
            programs.show(command, "did not end within %d s" % limit, out, errors)
            check("the %s job ends within %d seconds" % (what, limit), False)
            return None
        if child.returncode != 0 or not out:
            programs.show(command, "ended with status %d" % child.returncode, out, errors)
        out = out.decode("utf-8", "replace").replace("\r", "")
        check("the %s job runs" % what, child.returncode == 0 and "VQ run completed" in out,
              out[-1500:])

        def read(name):
            p = os.path.join(work, "Job " + name)
            return (open(p, encoding="utf-8-sig", newline="").read().replace("\r", "")
                    if os.path.exists(p) else "")
        return out, read("Tables.txt"), list(csv.reader(read("Tables.csv").splitlines())), \
            read("Tables.xml")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def valid_xml(what, text):
    lint = subprocess.run(["xmllint", "--noout", "--nonet", "-"], input=text.encode("utf-8"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check("Tables.xml of the %s job is well-formed" % what, bool(text) and lint.returncode == 0,
          lint.stderr[-600:])
    dtd = find_dtd()
    if dtd:
        valid = subprocess.run(["xmllint", "--noout", "--nonet", "--dtdvalid", dtd, "-"],
                               input=text.replace('standalone="yes"', 'standalone="no"', 1)
                               .encode("utf-8"), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check("Tables.xml of the %s job is valid against the XtabML DTD" % what,
              valid.returncode == 0, valid.stderr[-600:])
    return ET.fromstring(text) if text and lint.returncode == 0 else None


def body(page):
    """The lines of a page from its first row label on (the titles and
    headings above them are not what these rules are about), trailing
    blanks cut."""
    lines = [line.rstrip() for line in page.split("\n")]
    start = next((i for i, line in enumerate(lines) if line.startswith("Total")), len(lines))
    while lines and not lines[-1]:
        lines.pop()
    return lines[start:]


def at(label, figures, ends):
    """A line with the label in the stub and each figure right-aligned to
    end at its column."""
    line = label
    for figure, end in zip(figures, ends):
        line = line.ljust(end - len(figure)) + figure
    return line


# Default layout: stub (RLW) 30, columns (CLW) 7 wide after a gap (CLG) of
# 1, no right margin (MRC): the total column's figures end in column 38,
# the banner columns' in 46, 54, 62 ...
ENDS = [38, 46, 54, 62, 70]

CONTROL = ["STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2I,", "XTABML,", "FINISHCONTROL,"]
TWO_CODES = ["STARTDATA,",
             "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
             "DEFINE S $Q = $2/1: 'Yes', $2/2: 'No',",
             "WRITE,", "FINISHDATA,", "STARTTABLES,", "FORMAT=NDAT/NPGN,"]
TWO_DATA = ["11", "12", "21", "22", "21"]

# ---- A line with no room for any column ----
#
# A plain two-code table whose stub fills the line (RLW 200 on the 132
# characters of SPL, or SPL 30 against the stub of 30) cannot show a
# figure: the table is left out with message 212 in the run log.  Columns
# wider than the line (CLW 200) and a stub that leaves less room than the
# total column needs (SPL 80 with RLW 72) print the total column cut to the
# room left: a column fits when the stub, its width and a gap on either
# side fit the line, so 80 - 72 - 2 = 6 columns, 74 to 79; the banner
# columns do not fit at all.
for what, settings, expected in [
        ("RLW 200", ["FORMAT=RLW 200,"], None),
        ("SPL 30", ["FORMAT=SPL 30,"], None),
        ("CLW 200", ["FORMAT=CLW 200,"], []),
        ("SPL 80 with RLW 72", ["FORMAT=SPL 80,", "FORMAT=RLW 72,"],
         [at("Total", ["5"], [79]), "", "", at("Yes", ["3"], [79]), "",
          at("No", ["2"], [79])])]:
    result = run_job(what, CONTROL + TWO_CODES + settings +
                     ["TABULATE #T1 = $Q * $SEX,", "FINISHTABLES,"], TWO_DATA, limit=60)
    if result is None:
        continue
    out, text, records, _ = result
    check("%s: the print phase ends after one page at most" % what,
          len(text) < 2000 and text.count("\f") <= 1, len(text))
    if expected is None:
        check("%s: the table is left out with message 212 in the run log" % what,
              "212 Too wide" in out and "Table T1" not in text and
              "print phase completed" in out, out[-800:])
    elif what == "CLW 200":
        # The total column takes the room right of the stub: 132 - 30 - 2
        # = 100 columns, 32 to 131.
        lines = body(text)
        check("%s: the total column is cut to the line" % what,
              lines[:1] == [at("Total", ["5"], [131])] and "Male" not in text and
              "horizontal overflow" in out, lines)
    else:
        check("%s: the total column is cut to the room left" % what,
              body(text) == expected and "Male" not in text, body(text))
    # Tables.csv still carries the table whole: it has no line width.
    check("%s: Tables.csv carries the table's columns" % what,
          ["RT", "Total", "5", "2", "3"] in records, records)

# ---- A label's "<I" indent ----
#
# "Head<I3>" is a heading: it starts in column IBR + 3 + 1 = 4.  "Yes<I4>"
# keeps its label in column 1 but its figures move four columns to the
# right (42, 50, 58); "No" is not indented.  A statistics label with "<I2>"
# moves its label and its figures by two.
INDENT_SCRIPT = CONTROL + [
    "STARTDATA,",
    "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE S $Q = $2/1: 'Yes', $2/2: 'No',",
    "DEFINE S $R = $2/1: 'Good<V3>', $2/2: 'Poor<V1>',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,", "FORMAT=NDAT/NPGN,",
    "TABULATE #IND = $Q * $SEX,",
    "V #IND='Head<I3>\\Yes<I4>;No',",
    "FORMAT=AVG,", "%AVG='Mean<I2>',", "FORMAT=DPA 1,",
    "TABULATE #AVG = $R * $SEX,",
    "FINISHTABLES,"]
result = run_job("indent", INDENT_SCRIPT, TWO_DATA)
if result is not None:
    out, text, records, xml = result
    pages = [p for p in text.split("\f") if p.strip()]
    want = [at("Total", ["5", "2", "3"], ENDS), "", "", "   Head", "",
            at("Yes", ["3", "1", "2"], [e + 4 for e in ENDS]), "",
            at("No", ["2", "1", "1"], ENDS)]
    check("a heading's <I moves it, a row's <I moves its figures",
          len(pages) == 2 and body(pages[0]) == want, body(pages[0]) if pages else text)
        # Good (3) and Poor (1) for the men, Good twice and Poor once for the
    # women: means 11 / 5 = 2.2, 2.0 and 7 / 3 = 2.3 (DPA 1).
    lines = body(pages[1]) if len(pages) == 2 else []
    mean = [line for line in lines if "Mean" in line]
    check("a statistics label's <I moves the label and its figures",
          mean == [at("  Mean", ["2.2", "2.0", "2.3"], [e + 2 for e in ENDS])], lines)

# ---- Statistics rows that go to the next page together ----
#
# Scored rows with the base statistics BST, AVG, SDV and SER: the block
# takes LBR + 4 x (LBS + 1) = 1 + 8 = 9 lines.  A first run on a long page
# finds the line below the last row; the page length is then set so that
# the first row of the block would fit but not the whole block: the whole
# block goes to the next page.  The same with the t-test matrix (TTT 1,
# TTV 1): it needs its heading's line + LBS + 2 lines for its one group
# before it starts; a page with room for its heading and one line more
# sends it whole to the next page.
SCORED = ["STARTDATA,",
          "DEFINE S $REG = $1/1: 'North', $1/2: 'South', $1/3: 'West',",
          "DEFINE S $SAT = $2/1: 'Poor<V1>', $2/2: 'Fair<V2>', $2/3: 'Good<V3>',",
          "WRITE,", "FINISHDATA,", "STARTTABLES,", "FORMAT=NDAT/NPGN,", "FORMAT=LBT 0,"]
SCORED_DATA = [r + s for r, s in [("1", "1"), ("1", "2"), ("1", "3"), ("1", "3"), ("2", "1"),
                                  ("2", "1"), ("2", "2"), ("2", "3"), ("3", "2"), ("3", "3"),
                                  ("3", "3"), ("3", "3"), ("1", "2"), ("2", "2")]]
BLOCKS = [
    ("base statistics", ["FORMAT=BST,", "FORMAT=AVG,", "FORMAT=SDV,", "FORMAT=SER,"],
     ["Base", "Mean", "Standard deviation", "Standard error"], 1 + 1 + 1),
    ("t-test matrix", ["FORMAT=AVG,", "FORMAT=TTT 1,", "FORMAT=TTV 1,", "%TTT='t tests',"],
     ["t tests"], 1 + 1 + 1),
]
for what, settings, labels, first in BLOCKS:
    script = CONTROL + SCORED + settings + ["TABULATE #SC = $SAT * $REG,", "FINISHTABLES,"]
    result = run_job(what + " on a long page", script, SCORED_DATA)
    if result is None:
        continue
    lines = result[1].split("\n")
    head = next((i for i, line in enumerate(lines) if line.startswith(labels[0])), None)
    check("the %s print on a long page" % what, head is not None, result[1])
    if head is None:
        continue
    # The line below the last row (LBS + LBR blank lines come before the
    # block's first label): with the page ending where only the first row
    # of the block fits, the block must start on a new page.
    last_row = max(i for i, line in enumerate(lines[:head]) if line.strip())
    page_length = last_row + first  # the body line count of the page (no footer)
    script = CONTROL + SCORED + settings + ["FORMAT=LPP %d," % page_length,
                                            "TABULATE #SC = $SAT * $REG,", "FINISHTABLES,"]
    result = run_job(what + " on a short page", script, SCORED_DATA)
    if result is None:
        continue
    pages = [p for p in result[1].split("\f") if p.strip()]
    holders = [i for i, p in enumerate(pages) for line in p.split("\n")
               if any(line.startswith(label) for label in labels)]
    check("the %s moves to the next page whole" % what,
          len(pages) == 2 and holders and set(holders) == {1} and
          len(holders) == len(labels) and "Good" in pages[0], pages)

# ---- The total rows at the bottom (TTB) go to the next page together ----
#
# A weighted table prints its unweighted total row and its total row below
# its rows.  On a page of 11 lines the rows end on line 9 (counting the
# page's first line as 1: page control, title, blank, heading, LAH and LBR
# blanks, Yes, blank, No): the two total rows and their blank lines do not
# fit below, so both start the next page, each printed once.
TTB_DATA = ["%d%d%d" % (1 + n % 2, 1 + n % 3 % 2, 1 + n % 4) for n in range(20)]
script = ["STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,", "STARTDATA,",
          "DEFINE S $SEX = $1/1: 'Male', $1/2: 'Female',",
          "DEFINE S $Q = $2/1: 'Yes', $2/2: 'No',",
          "DEFINE W $W = $3 / 2,",
          "WRITE,", "FINISHDATA,", "STARTTABLES,", "FORMAT=NDAT/NPGN,", "FORMAT=LPP 11,",
          "TABULATE #U (F=UNR/TTB) = $Q * $SEX + $W,", "FINISHTABLES,"]
result = run_job("total rows at the bottom", script, TTB_DATA)
if result is not None:
    pages = [p for p in result[1].split("\f") if p.strip()]

    def counts(weighted, code=None):
        rows = [d for d in TTB_DATA if code is None or d[1] == code]
        figure = (lambda d: int(d[2]) / 2) if weighted else (lambda d: 1)
        # Whole figures (DPT 0), halves rounded up.
        return [str(Decimal(sum(figure(d) for d in rows if sex is None or d[0] == sex))
                    .quantize(Decimal(1), ROUND_HALF_UP)) for sex in (None, "1", "2")]

    def rows_of(page):
        return [line.rstrip() for line in page.split("\n")
                if line.startswith(("Yes", "No", "Unweighted", "Total"))]
    check("the total rows at the bottom go to the next page together",
          [rows_of(p) for p in pages] ==
          [[at("Yes", counts(True, "1"), ENDS), at("No", counts(True, "2"), ENDS)],
           [at("Unweighted total", counts(False), ENDS), at("Total", counts(True), ENDS)]],
          pages)

# ---- A "<P>" in a statistics label ----
#
# The mean's label asks for a new page: the rows stay on the first page and
# the mean starts the second, below the repeated titles and headings.
script = CONTROL + SCORED + ["FORMAT=AVG,", "%AVG='Mean<P>',",
                             "TABULATE #SC = $SAT * $REG,", "FINISHTABLES,"]
result = run_job("page request", script, SCORED_DATA)
if result is not None:
    pages = [p for p in result[1].split("\f") if p.strip()]
    check("a statistics label's <P> starts a new page",
          len(pages) == 2 and "Good" in pages[0] and "Mean" not in pages[0] and
          any(line.startswith("Mean") for line in pages[1].split("\n")), pages)

# ---- t and F tests under statistics groups ----
#
# SHG 11 groups the columns under each header ("Reg" and "Area"): the t
# and F test row and the Kolmogorov-Smirnov row (without its matrix, each
# column against the rest) show a figure only in the column that starts a
# group; the
# others stay empty, even with a character for undefined values (CUV "?"),
# and so the undefined-value footnote (FUV) is not due.
script = CONTROL + [
    "STARTDATA,",
    "DEFINE S $SAT = $2/1: 'Poor<V1>', $2/2: 'Fair<V2>', $2/3: 'Good<V3>',",
    "DEFINE M $BAN = $1/1: 'N', $1/2: 'S', $1/3: 'W', $3/1: 'T', $3/2: 'R',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,", "FORMAT=NDAT/NPGN,",
    "FORMAT=SHG 11,", "FORMAT=TTF,", "FORMAT=AVG,", "FORMAT=CUV '?',", "FORMAT=FUV,",
    "FORMAT=KST,", "%KST='KS test',",
    "%FUV='Undefined: ?',", "%TTF='t and F',",
    "TABULATE #GR = $SAT * $BAN,",
    "H #GR='Reg\\N;S;W;Area\\T;R',",
    "FINISHTABLES,"]
result = run_job("statistics groups", script,
                 [line + ("1" if i % 2 else "2") for i, line in enumerate(SCORED_DATA)])
if result is not None:
    text = result[1]
    test = next((line for line in text.split("\n") if line.startswith("t and F")), "")
    # Total at 38, N 46, S 54, W 62, T 70, R 78: only N and T start a
    # group.
    shown = [m.end() for m in re.finditer(r"\S+", test[30:])]
    check("the t and F test row shows the columns that start a group only",
          test and [30 + e for e in shown] == [46, 70] and "?" not in test, test)
    ks = next((line for line in text.split("\n") if line.startswith("KS test")), "")
    shown = [m.end() for m in re.finditer(r"\S+", ks[30:])]
    check("the KS row shows the columns that start a group only",
          ks and [30 + e for e in shown] == [46, 70] and "?" not in ks, ks)
    check("no undefined-value footnote without an undefined value shown",
          "Undefined: ?" not in text, text[-600:])

# ---- Column letters under MARKERSEP(0) ----
#
# The columns' letters "(A)" to "(D)" name the columns a figure is
# significantly above.  MARKERSEP(0) allows no letter: the markers keep
# their level signs and name no column; the default run names them.
LETTERS = ["STARTDATA,",
           "DEFINE S $ANS = $3/1: 'Yes', $3/2: 'No',",
           "DEFINE M $BAN = $1/1: 'Male', $1/2: 'Female', $2/1: 'Young', $2/2: 'Old',",
           "WRITE,", "FINISHDATA,", "STARTTABLES,", "FORMAT=NDAT/NPGN,",
           "FORMAT=SIG 1,", "FORMAT=SHG 11,", "FORMAT=SLA 95,", "FORMAT=SLB 99,",
           "FORMAT=SMA '+',", "FORMAT=SMB '+',",
           "TABULATE #SIG = $ANS * $BAN,",
           "H #SIG='Sex\\Male (A);Female (B);Age\\Young (C);Old (D)',",
           "FINISHTABLES,"]
LETTERS_DATA = ["11" + ("1" if i < 12 else "2") for i in range(60)] + \
               ["21" + ("1" if i < 28 else "2") for i in range(40)] + \
               ["221" for _ in range(60)]
for what, control, letters in [("MARKERSEP", [], True), ("MARKERSEP(0)", ["MARKERSEP(0),"], False)]:
    result = run_job(what, CONTROL[:2] + control + CONTROL[2:] + LETTERS, LETTERS_DATA)
    if result is None:
        continue
    rows = [line for line in result[1].split("\n") if line.startswith(("Yes", "No"))]
    marks = "".join(line[30:] for line in rows)
    check("%s: the markers %s the columns' letters" % (what, "carry" if letters else "lack"),
          len(rows) == 2 and ("+" in marks or "-" in marks) and
          bool(re.search("[ABCD]", marks)) == letters, rows)

# ---- Tables.csv and Tables.xml ----
#
# T1: columns without label texts are titled 1 and 2 in Tables.xml (their
# position minus 2, a plain number); Tables.csv keeps its width-5 form.
# With AVG asked for the whole run, the IN record of a table without scores
# counts its base row and two data rows (3), of a table with scores also
# the mean row (5 = base row, three rows, mean).  T3: a percentage that
# shows no digit at DPR 0 (1 of 250 is 0.4%) is empty in Tables.xml when the
# nearly-zero character (CNZ) is a blank, as its cell is on the page.
FILES_SCRIPT = CONTROL + [
    "STARTDATA,",
    "DEFINE S $SEX = $1/1, $1/2,",
    "DEFINE S $G = $1/1: 'Male', $1/2: 'Female',",
    "DEFINE S $Q = $2/1: 'Yes', $2/2: 'No',",
    "DEFINE S $R = $2/1: 'Good<V3>', $2/2: 'Fair<V2>', $2/3: 'Poor<V1>',",
    "WRITE,", "FINISHDATA,", "STARTTABLES,", "FORMAT=NDAT/NPGN,", "FORMAT=AVG,",
    "TABULATE #T1 = $Q * $SEX,",
    "TABULATE #T2 = $R * $G,",
    "FORMAT=NAVG,", "FORMAT=RTV,", "FORMAT=DPR 0,", "FORMAT=CNZ ' ',",
    "TABULATE #T3 = $Q * $G,",
    "FINISHTABLES,"]
FILES_DATA = ["11"] + ["12"] * 249 + ["21"] * 100 + ["23"] * 5
result = run_job("table files", FILES_SCRIPT, FILES_DATA)
if result is not None:
    out, text, records, xml = result
    index = {r[1]: r for r in records if r and r[0] == "IN"}
    check("IN records count the mean row only for a table with scores",
          index.get("#T1", [None] * 3)[2] == "3" and index.get("#T2", [None] * 3)[2] == "5",
          index)
    root = valid_xml("table files", xml)
    tables = {t.findtext(NS + "t"): t for t in root.iter(NS + "table")} if root is not None else {}
    t1 = tables.get("T1")
    titles = [e.findtext(NS + "t") for e in t1.find(NS + "edge[@axis='c']").iter(NS + "element")] \
        if t1 is not None else []
    check("Tables.xml titles a column without a label by its number", titles == ["1", "2"],
          titles)
    cl = next((r for r in records if r and r[0] == "CL"), [])
    check("Tables.csv keeps the width-5 column numbers", cl[3:] == ["    1", "    2"], cl)
    t3 = tables.get("T3")
    cells = []
    if t3 is not None:
        kinds = [s.get("type") for s in t3.findall(NS + "statistic")]
        rows = t3.find(NS + "data").findall(NS + "r")
        if "rtv" in kinds and len(rows) >= 2:
            cells = [v.text or "" for v in rows[1].findall(NS + "c")[kinds.index("rtv")]
                     .findall(NS + "v")]
    # Yes: 1 man of 250 (0.4%, nearly zero), no woman (0%).
    check("Tables.xml leaves a nearly-zero percentage empty under a blank CNZ",
          len(cells) == 3 and cells[1] == "", cells)
    lines = text.split("\n")
    yes = next((lines[i + 1] for i in range(len(lines) - 1) if lines[i].startswith("Yes") and
                "%" in lines[i + 1]), "")
    check("the page leaves the same cell blank", yes.split() == ["28%", "95%"], text)

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all page-rule checks passed")

#!/usr/bin/python3
"""A job whose stages list their records, run by the headless run program:
the report (the fixed and free forms of every kind of variable, text items,
a statement after a test, PRINT of the record's columns, LIST #table and the
list summaries) against its exact text, and the delimited listing
" Report.csv" (header rows, code labels, one field a code, text items)
read back by Python's csv and checked against the data.

    listing-run-check.py Tavir64Run.exe wine-run
"""
import csv
import os
import shutil
import sys
import tempfile
sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
import programs  # noqa: E402

PROGRAM, WINE_RUN = sys.argv[1], sys.argv[2]
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else " " + str(detail)))
    if not ok:
        failures.append(name)


SCRIPT = [
    "STARTCONTROL,",
    "C(A)=JOB.ASC,",
    "FINISHCONTROL,",
    "STARTDATA,",
    "SERIALNUMBER $1-3,",
    "DEFINE I $AGE = $4-5,",
    "VT $AGE = 'Age \"years\"',",
    "DEFINE S $G = $6/1: 'Male', $6/2: 'Female',",
    "DEFINE M $M = $7/1: 'X', $7/2: 'Y', $7/3: 'Z',",
    "DEFINE C$NAME(8) = $8-15,",
    "DEFINE W $W = 0.25 * $G + 1,",
    "DEFINE J $BIG = $AGE * 1000000000,",
    "LIST $AGE.$G.$M.$W.$BIG.$NAME.$8-15,",
    "FORMAT=VNL,",
    "FORMAT=VWL,",
    "LIST 'Free form'.$AGE.$G.$M.$W.$BIG.$NAME.$8-15,",
    "FORMAT=NVWL,",
    "IF $G/1, LIST 'Men only'.$NAME,",
    "FORMAT=NVNL,",
    "LIST CSV(H,Q) 'Lead'.$IOBS.$AGE.&$G.*$M.&*$M.$W.$BIG.$NAME.$8-15.'Text item',",
    "PRINT $1-19,",
    "WRITE,",
    "FINISHDATA,",
    "STARTTABLES,",
    "TABULATE #T1 = $M * $G,",
    "VT = 'M by G',",
    "LIST #T1,",
    "FINISHTABLES,",
    "",
]
# Serial, age, sex code (3 is no code of G), code of M, name and a tail.
DATA = ['0014221Anna "A" 2.5', "0023332Bob       x", "0030713Zo\u00eb, K.  7"]


def page(n):
    return ["\f", " TAVIR  " + " " * 80 + "      Page %d" % n, " "]


RULER = " " * 19 + "".join("....+....%d" % (i % 10) for i in range(1, 11))
T = " " * 20  # the indent of listed lines


def number(v):
    """A cell of LIST #table: 14 places, 3 decimals, no leading zero."""
    return "%14.3f" % v if v else " " * 10 + ".000"


def table_lines(rows):
    lines = [" ", "  #T1"]
    for r, row in enumerate(rows):
        text = (" (" if r == 0 else "  ") + ",".join(number(v) for v in row)
        lines.append(text + (")," if r == len(rows) - 1 else ","))
    return lines


# The cells of M by G (total row and column first) after each record.
TABLES = [
    [[1, 0, 1], [1, 0, 1], [0, 0, 0], [0, 0, 0]],
    [[2, 0, 1], [1, 0, 1], [1, 0, 0], [0, 0, 0]],
    [[3, 1, 1], [1, 0, 1], [1, 0, 0], [1, 1, 0]],
]
FIXED = [
    T + "        42    2    1    0    0         1.5000         42000000000Anna \"A\"Anna \"A\"",
    T + "        33    0    2    0    0         1.0000         33000000000Bob     Bob",
    T + "         7    1    3    0    0         1.2500          7000000000Zo\u00eb, K. Zo\u00eb, K.",
]
FREE = [
    "42 $G is 2 $M is 1 $W is 1.5 $BIG is 42000000000 $NAME is Anna \"A\" $(8-15) are Anna \"A\"",
    "33 $G is empty $M is 2 $W is 1.0 $BIG is 33000000000 $NAME is Bob $(8-15) are Bob",
    "7 $G is 1 $M is 3 $W is 1.25 $BIG is 7000000000 $NAME is Zo\u00eb, K. $(8-15) are Zo\u00eb, K.",
]
REPORT = page(1)
for i, line in enumerate(DATA):
    REPORT += [" Record %03d" % (i + 1), FIXED[i], T + " Free form $AGE is " + FREE[i]]
    if line[5] == "1":
        REPORT.append(T + " Men only $NAME is Zo\u00eb, K.")
    REPORT += [RULER, " " * 19 + '"' + line.ljust(19) + '"']
REPORT += [" 3 lines read from JOB.ASC", " Data lines read 3", " Records 3", " End of data"]
REPORT += page(2) + [
    " List summary",
    " Occurrences 3 -",
    T + " $AGE  $G  $M  $W  $BIG  $NAME  $(8-15)",
    " Occurrences 3 -",
    T + " Free form $AGE  $G  $M  $W  $BIG  $NAME  $(8-15)",
    " Occurrences 1 (33%). Tests 3 -",
    T + " Men only $NAME",
    # Run once for each header row and once a record.
    " Occurrences 5 -",
    T + " Lead $IOBS  $AGE  $G  $M  $M  $W  $BIG  $NAME  $(8-15)  Text item",
]
REPORT += page(3) + sum((table_lines(t) for t in TABLES), [])
REPORT += page(4) + [" List summary", " Occurrences 3 -", ""]


def expected_csv():
    names = ["Lead", "SERIAL", "AGE", "G", "M_1", "M_2", "M_3", "M_1", "M_2", "M_3", "W", "BIG",
             "NAME", "8-15", "Text item"]
    labels = ["Lead", "SERIAL", 'Age "years"', "$G"] + ["$M"] * 6 + ["$W", "$BIG", "$NAME",
                                                                      "8-15", "Text item"]
    rows = [names, labels]
    for line in DATA:
        age, g, m = int(line[3:5]), line[5], int(line[6])
        g = int(g) if g in "12" else 0
        fields = ["Lead", str(int(line[:3])), str(age)]
        fields.append({1: "Male", 2: "Female"}.get(g, ""))
        fields += [str(m) if m == c else "" for c in (1, 2, 3)]
        fields += ["XYZ"[m - 1] if m == c else "" for c in (1, 2, 3)]
        fields += [repr(0.25 * g + 1), str(age * 1000000000), line[7:15].rstrip(), line[7:15],
                   "Text item"]
        rows.append(fields)
    return rows


work = tempfile.mkdtemp(prefix="listrun")
try:
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(SCRIPT))
    with open(os.path.join(work, "JOB.ASC"), "w", encoding="utf-8", newline="") as f:
        f.write("".join(line + "\r\n" for line in DATA))
    script = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, PROGRAM, script], timeout=120)
    out = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check("the run completes", result.returncode == 0 and ">>" not in out, out)

    with open(os.path.join(work, "Job Report.txt"), "rb") as f:
        report = f.read()
    check("the report opens with the UTF-8 mark", report.startswith(b"\xef\xbb\xbf"))
    try:
        text = report[3:].decode("utf-8")
    except UnicodeDecodeError as e:
        text = ""
        check("the report is valid UTF-8", False, e)
    lines = text.split("\r\n")
    for n, (got, want) in enumerate(zip(lines, REPORT), 1):
        if got != want:
            check("report line %d" % n, False, "\n got  %r\n want %r" % (got, want))
            break
    else:
        check("the report holds the listings, the summaries and the table",
              len(lines) == len(REPORT), (len(lines), len(REPORT)))

    with open(os.path.join(work, "Job Report.csv"), "rb") as f:
        raw = f.read()
    check("the delimited listing opens with the UTF-8 mark", raw.startswith(b"\xef\xbb\xbf"))
    check("each row of the delimited listing ends with CR LF",
          raw.count(b"\r\n") == len(DATA) + 2 and raw.endswith(b"\r\n"))
    with open(os.path.join(work, "Job Report.csv"), encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    want = expected_csv()
    check("every row has the fields of the names row",
          all(len(r) == len(want[0]) for r in rows), [len(r) for r in rows])
    for n, (got, w) in enumerate(zip(rows, want), 1):
        check("delimited row %d" % n, got == w, "\n got  %r\n want %r" % (got, w))
    check("a row a record after the header rows", len(rows) == len(want), len(rows))
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)

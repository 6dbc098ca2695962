#!/usr/bin/python3
"""Table jobs whose TABLES stage holds more records than one chunk of the
record slots, run by the headless run program with loop windows and again
with NOLOOP: a pass whose windows only read their records is read a chunk
at a time and once more for each window, and every file the tables come out
in must be the one the record-at-a-time NOLOOP run writes, byte for byte.
The 45 weighted tables take two windows.  In a second job an IF jumps
within the first window; in a third an IF before every table jumps, and
the one whose table opens the second window jumps from the first window
into it, so each record's target is kept while its chunk is out of the
slots.  In a fourth every other variable is multi-coded, its codes from
two columns (none, one or two a record), so that tables have multi-coded
rows, columns or both.  In a fifth every table is under a condition on the
weight: against constants, ranges and a second real value.  In a sixth the
tables have significance tests, whose pair columns take the pairs of a
record's column codes, over the multi-coded answers of the fourth; in a
seventh tables of values (the mean of a whole number and of the weight by
an answer) lie between the counts tables; in an eighth statistics tables (a
whole number's and the weight's values by an answer, some with room for
every value the data holds and some with too little) do.

    stream-pass-check.py Tavir64Run.exe wine-run
"""
import os
import shutil
import sys
import tempfile
sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
import programs  # noqa: E402

PROGRAM, WINE_RUN = sys.argv[1], sys.argv[2]
VARIABLES = 10
RECORDS = 12345  # a few chunks and a part of one
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else " " + str(detail)))
    if not ok:
        failures.append(name)


def data_lines():
    state = 20261215
    lines = []
    for _ in range(RECORDS):
        codes = ""
        for _ in range(VARIABLES):
            state = (state * 1103515245 + 12345) % 2**32
            codes += str(1 + (state >> 16) % 5)
        state = (state * 1103515245 + 12345) % 2**32
        lines.append("%s%04d0000000000" % (codes, 500 + (state >> 16) % 1001))
    return lines


# Conditions on the weight: against constants (one exactly on a value the
# data holds, a range whose ends are values the data holds), against a
# second real value, negated and joined.
REAL_TESTS = ["$WT/>0.9", "$WT/<0.75", "$WT/1.25", "$WT/0.6..1.2", "$WT.GT.$W2", "$WT.LT.$W2",
              "$WT.EQ.$W2", "$WT.NE.1", "$WT.GE.1", "($WT/>0.7).($W2/<0.9)",
              "N($WT/0.8..0.85)+$WT.LE.$W2"]


def script(loop, condition):
    s = ["STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2,", "XTABML,"]
    if not loop:
        s.append("NOLOOP,")
    s += ["FINISHCONTROL,", "START DATA,"]
    for v in range(1, VARIABLES + 1):
        if condition in ("multi", "sig") and v % 2 == 0:
            s.append("DEFINE M $V%d = " % v
                     + ", ".join("$%d/%d: '%s'" % (v if c <= 3 else v % VARIABLES + 1, c,
                                                   "ABCDE"[c - 1]) for c in range(1, 6)) + ",")
            continue
        s.append("DEFINE S $V%d = " % v
                 + ", ".join("$%d/%d: '%s'" % (v, c, "ABCDE"[c - 1]) for c in range(1, 6)) + ",")
    s.append("DEFINE W $WT = $11-14 / 1000,")
    if condition == "real":
        s.append("DEFINE W $W2 = $12-15 / 1000,")
    if condition in ("values", "statistics"):
        s.append("DEFINE I $N = $11-13,")
    s += ["WRITE,", "FINISH DATA,", "START TABLES,"]
    if condition == "sig":
        s.append("FORMAT=SIG 5,")
    if condition == "first":
        s.append("IF $V1/1, TABULATE #FIRST = $V2 * $V3 + $WT,")
    printed = []
    for i in range(1, VARIABLES + 1):
        for j in range(i + 1, VARIABLES + 1):
            under = "IF $V%d/1..%d, " % (i, 1 + (i + j) % 4) if condition == "each" else ""
            if condition == "real":
                under = "IF %s, " % REAL_TESTS[(i * VARIABLES + j) % len(REAL_TESTS)]
            s.append(under + "TABULATE #T%d_%d = $V%d * $V%d + $WT," % (i, j, i, j))
            printed.append("PRINTTABLE #T%d_%d," % (i, j))
            if condition == "values" and j == i + 1:
                s.append("TABULATE #M%d = @%s * $V%d + $WT," % (i, "WT" if i % 2 else "N", j))
                printed.append("PRINTTABLE #M%d," % i)
            if condition == "statistics" and j == i + 1:
                rows = ("N(120)", "N(30)", "WT(1200)", "WT(40)")[i % 4]
                s.append("TABULATE #S%d = $%s * $V%d + $WT," % (i, rows, j))
                printed.append("PRINTTABLE #S%d," % i)
    if condition == "first":
        printed.append("PRINTTABLE #FIRST,")
    return s + ["FINISH TABLES,", "START PRINT,"] + printed + ["FINISH PRINT,", ""]


def run(work, lines, loop, condition):
    os.makedirs(work)
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(script(loop, condition)))
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, PROGRAM, path], timeout=240)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def contents(work, name):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    if name.endswith(".xml"):  # the run's date and time
        data = b"\n".join(l for l in data.split(b"\n") if b"<date>" not in l and b"<time>" not in l)
    return data


def main():
    lines = data_lines()
    top = tempfile.mkdtemp(prefix="tavir-stream-pass-")
    try:
        for what, condition in (("read-only windows", None), ("a window that jumps", "first"),
                                ("a jump into the next window", "each"),
                                ("multi-coded answers", "multi"),
                                ("conditions on real values", "real"),
                                ("significance tests", "sig"), ("tables of values", "values"),
                                ("statistics tables", "statistics")):
            windows = os.path.join(top, what.replace(" ", "-") + "-loop")
            plain = os.path.join(top, what.replace(" ", "-") + "-noloop")
            for work, loop in ((windows, True), (plain, False)):
                status, out = run(work, lines, loop, condition)
                check("the job with %s runs %s" % (what, "in windows" if loop else "with NOLOOP"),
                      status == 0, out[-2000:])
            for name in ("Job Tables.txt", "Job Tables.csv", "Job Tables.xml",
                         os.path.join("kfile", "Job.itf"), os.path.join("kfile", "Job.idf")):
                a, b = contents(windows, name), contents(plain, name)
                check("%s of the job with %s is the NOLOOP run's" % (name, what),
                      a is not None and a == b, "missing" if a is None or b is None else "differs")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


sys.exit(main())

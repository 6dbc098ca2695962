#!/usr/bin/python3
"""A CSVDATA job run by the headless run program: each variable takes the
field under its name in the data file's header line, its value is written
to the intermediate data file, and the file is exported as CSV.  Python's
csv module reads both files, and every exported value is checked against
the field it came from under the job's field settings (blank fields 0,
faulty fields -1, leading blanks and negative numbers refused, decimal
points accepted in integers).

    csv-run-check.py Tavir64Run.exe wine-run
"""
import csv
import io
import math
import os
import shutil
import subprocess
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


SCRIPT = "\r\n".join([
    "STARTCONTROL,",
    "CSVDATA,",
    "C(A)=JOB.CSV,",
    "FINISHCONTROL,",
    "STARTDATA,",
    "FORMAT=IFB 0,",
    "FORMAT=IFF -1,",
    "FORMAT=NABF,",
    "FORMAT=NANF,",
    "FORMAT=ADF,",
    "DEFINE I $AGE = $*,",
    "DEFINE W $INCOME = $*,",
    "DEFINE C$NAME(12) = $*,",
    "DEFINE J $BIG = $*,",
    "DEFINE W $SHARE = $* / 100,",
    "WRITE,",
    "FINISHDATA,",
    "",
])
# The header names the variables in another order than the script and has
# a column no variable takes.
HEADER = ["NAME", "NOTE", "AGE", "INCOME", "BIG", "SHARE"]
ROWS = [
    ["Anna", "x", "34", "1250.5", "9000000000", "25"],
    ["Bob", "", "41", "980", "2.5", "3.5"],      # 2.5 rounds to the even 2
    ["Smith, J", "a \"b\"", "", "", "3.5", ""],  # blanks take IFB
    ["Ute", "", " 41", "-3", "1e19", "2.5e1"],   # leading blank, minus: IFF
    ["Kai", "", "U", "u7", "-0", "x"],           # U is missing; x is faulty
    ["Li", "", "12/03/2024", "09:30:15", "12/03/2024", "1.5"],
]


def number(text, integer):
    """The value a field gives, as the job's settings read it (None for
    missing)."""
    if text == "":
        return 0.0
    if text[0] in "Uu":
        return None
    if len(text) == 10 and text[2] == "/" and text[5] == "/":
        text = text[6:] + text[3:5] + text[:2]
    elif len(text) == 8 and text[2] == ":" and text[5] == ":":
        text = text[:2] + text[3:5] + text[6:]
    text = text.rstrip(" ")
    faulty = " " in text or "-" in text
    try:
        value = float(text)
    except ValueError:
        faulty = True
    if faulty:
        return -1.0
    if integer:
        if abs(value) > 1e18:
            return None
        return float(round(value))  # halves to the even neighbour
    return value


work = tempfile.mkdtemp(prefix="csvrun")
try:
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write(SCRIPT)
    with open(os.path.join(work, "JOB.CSV"), "w", newline="") as f:
        # Every field quoted, so that a leading blank is inside the quotes.
        writer = csv.writer(f, lineterminator="\r\n", quoting=csv.QUOTE_ALL)
        writer.writerow(HEADER)
        writer.writerows(ROWS)
    with open(os.path.join(work, "JOB.CSV"), newline="") as f:
        data = list(csv.DictReader(f))
    script = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, PROGRAM, "-x", "3,2", script], timeout=120)
    out = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check("the job reads every data line", "Write commands accepted %d" % len(ROWS) in out, out)
    path = os.path.join(work, "Job CSV.csv")
    check("the job's data is exported", os.path.exists(path), out)
    if os.path.exists(path):
        with open(path, encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
        check("the export names the variables in the script's order",
              rows[0] == ["AGE", "INCOME", "NAME", "BIG", "SHARE"], rows[0])
        check("the export has a line a data line", len(rows) == len(ROWS) + 1, len(rows))

        def exported(text):
            text = text.strip()
            return None if text == "" else float(text)

        for number_, (line, source) in enumerate(zip(rows[1:], data), 1):
            age, income, big = (number(source["AGE"], True), number(source["INCOME"], False),
                                number(source["BIG"], True))
            share = number(source["SHARE"], False)
            share = None if share is None else (0.0 if share == 0 else share / 100)
            want = [age, income, source["NAME"], big, share]
            got = [exported(line[0]), exported(line[1]), line[2], exported(line[3]),
                   exported(line[4])]
            ok = got[2] == want[2] and all(
                (g is None) == (w is None) and (g is None or math.isclose(g, w, abs_tol=5e-5))
                for g, w in zip(got[:2] + got[3:], want[:2] + want[3:]))
            check("line %d holds its fields' values (%s)" % (number_, source["NAME"]), ok,
                  (got, want))

    # A zero byte in a data line: the line is a faulty record, counted and
    # passed over, and the lines after it are read (the read once stood
    # still at the zero and the run never ended).  The line before a line
    # that starts with a zero is read as any other (it was once lost).
    zero_script = SCRIPT.replace("JOB.CSV", "ZERO.CSV")
    with open(os.path.join(work, "Zero.stp"), "w", newline="") as f:
        f.write(zero_script)
    for where, data in (("in", b"NAME,AGE\r\nAnn,3\x00\r\nBob,4\r\nCy,5\r\n"),
                        ("starting", b"NAME,AGE\r\nAnn,3\r\n\x00Bob,4\r\nCy,5\r\n")):
        with open(os.path.join(work, "ZERO.CSV"), "wb") as f:
            f.write(data)
        script = "Z:" + work.replace("/", "\\") + "\\Zero.stp"
        try:
            result = programs.run([WINE_RUN, PROGRAM, "-x", "3,2", script], timeout=120)
            out = result.stdout.decode("utf-8", "replace").replace("\r", "")
        except subprocess.TimeoutExpired:
            out = "(no end)"
        check("a line with a zero byte %s it is passed over" % where,
              "Write commands accepted 2" in out, out)
        check("a line with a zero byte %s it is reported" % where,
              "Faulty line in data file" in out, out)

    # Whole-number variables one after another, each from its own field:
    # fields of plain digits among fields that are not (blank, missing,
    # refused, dates, decimals, more digits than a double holds exactly),
    # with more variables than a variable's step in the code has words.
    run_script = SCRIPT.replace("JOB.CSV", "RUN.CSV").split("DEFINE I $AGE")[0] + "\r\n".join(
        ["DEFINE %s $K%d = $*," % ("J" if k in (5, 6) else "I", k) for k in range(1, 10)]
        + ["WRITE,", "FINISHDATA,", ""])
    with open(os.path.join(work, "Run.stp"), "w", newline="") as f:
        f.write(run_script)
    run_rows = [
        ["1", "22", "333", "4444", "55555", "123456789012345", "7", "88", "999"],
        ["1", " 2", "3", "", "U", "1234567890123456", "-7", "8", "9"],
        ["12/03/2024", "2.5", "3.5", "9", "x", "08", "000000000000000", "1", "2"],
        ["", "", "", "", "", "", "5", "", "6"],
        ["5", "5", "5", "5", "5", "9007199254740993", "5", "4", "3"],
    ]
    with open(os.path.join(work, "RUN.CSV"), "w", newline="") as f:
        writer = csv.writer(f, lineterminator="\r\n", quoting=csv.QUOTE_ALL)
        writer.writerow(["K%d" % k for k in range(1, 10)])
        writer.writerows(run_rows)
    script = "Z:" + work.replace("/", "\\") + "\\Run.stp"
    result = programs.run([WINE_RUN, PROGRAM, "-x", "3,2", script], timeout=120)
    out = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check("the run of whole numbers reads every data line",
          "Write commands accepted %d" % len(run_rows) in out, out)
    path = os.path.join(work, "Run CSV.csv")
    rows = []
    if os.path.exists(path):
        with open(path, encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))[1:]
    check("the run of whole numbers is exported a line a data line", len(rows) == len(run_rows),
          rows)
    for line, source in zip(rows, run_rows):
        got = [None if text.strip() == "" else float(text) for text in line[:len(source)]]
        want = [number(text, True) for text in source]
        check("whole numbers %s are their fields' values" % source, got == want, (got, want))

    # Code lists that read the target's own field with "$*": codes of a
    # multi-coded field tested one by one, by range, by count and as a
    # shorter range; a single-coded target from its number; and, under EMS,
    # a single-coded target given two codes is reported and counted in
    # XERRMS.  Every target is new, numbered only by its list.
    codes_script = "\r\n".join([
        "STARTCONTROL,", "CSVDATA,", "C(A)=CODES.CSV,", "CSV2,", "FINISHCONTROL,",
        "STARTDATA,", "FORMAT=EMS,",
        "DEFINE I $XERRMS,",
        "DEFINE S $ALL = T: 'all',",
        "DEFINE M $Q = $*/1: 'q1', $*/2: 'q2', $*/3..4: 'q34', $*/B: 'qb', $*/M: 'qm',"
        " $*/C1: 'qc1', $*/5-6: 'q5;q6',",
        "DEFINE S $R = $*/1: 'r1', $*/2..3: 'r23',",
        "DEFINE S $P = $Q/1: 'p1', $Q/2: 'p2',",
        "DEFINE S $E = $XERRMS/0: 'e0', $XERRMS/1: 'e1', $XERRMS/2: 'e2', $XERRMS/3: 'e3',",
        "WRITE,", "FINISHDATA,",
        "STARTTABLES,",
        "TABULATE #T1 = $Q * $ALL,", "TABULATE #T2 = $R * $ALL,", "TABULATE #T3 = $E * $ALL,",
        "FINISHTABLES,", ""])
    with open(os.path.join(work, "Codes.stp"), "w", newline="") as f:
        f.write(codes_script)
    code_rows = [("1;3", "1"), ("2", "3"), ("", "5"), ("U", "2"), ("1;2;5", "7"), ("6", "1"),
                 ("3;4;1", "2"), ("2;1", "3"), ("1,2", "1"), ("5;6;2", "0")]
    with open(os.path.join(work, "CODES.CSV"), "w", newline="") as f:
        writer = csv.writer(f, lineterminator="\r\n")
        writer.writerow(["Q", "R"])
        writer.writerows(code_rows)
    script = "Z:" + work.replace("/", "\\") + "\\Codes.stp"
    result = programs.run([WINE_RUN, PROGRAM, script], timeout=120)
    out = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check("the job of code lists from CSV fields runs", result.returncode == 0 and
          "VQ run completed" in out, out)

    def field_codes(text):
        codes, at = set(), 0
        if text[:1] in ("U", "u"):
            return codes
        while at < len(text):
            digits = ""
            while at < len(text) and text[at].isdigit():
                digits += text[at]
                at += 1
            if digits and int(digits) >= 1:
                codes.add(int(digits))
            at += 1
        return codes

    def counts(labels, codes_of):
        rows = {"Total": [len(code_rows)] * 2}
        rows.update({label: [0, 0] for label in labels})
        for row in code_rows:
            for code in codes_of(row):
                rows[labels[code - 1]] = [v + 1 for v in rows[labels[code - 1]]]
        return rows

    def q_codes(row):
        q = field_codes(row[0])
        tests = [1 in q, 2 in q, bool(q & {3, 4}), not q, len(q) > 1, len(q) == 1, 5 in q, 6 in q]
        return [c for c, t in enumerate(tests, 1) if t]

    def r_codes(row):
        r = int(row[1]) if row[1] else 0
        return [1] if r == 1 else [2] if 2 <= r <= 3 else []

    # XERRMS counts the stage's reports so far.
    def e_codes(row):
        so_far = sum(1 for r in code_rows[:code_rows.index(row) + 1]
                     if {1, 2} <= field_codes(r[0]))
        return [so_far + 1] if so_far <= 3 else []

    tables = {}
    csv_path = os.path.join(work, "Codes Tables.csv")
    if os.path.exists(csv_path):
        with open(csv_path, encoding="utf-8-sig", newline="") as f:
            current = None
            for record in csv.reader(f):
                if record[0] == "TB":
                    current = tables.setdefault(record[1], {})
                elif record[0] in ("RT", "RW") and current is not None:
                    current[record[1]] = [int(float(v)) if v else 0 for v in record[2:]]
    for name, what, labels, codes_of in (
            ("T1", "a multi-coded target's codes from its own field", ["q1", "q2", "q34", "qb",
                                                                     "qm", "qc1", "q5", "q6"],
             q_codes),
            ("T2", "a single-coded target's codes from its own field", ["r1", "r23"], r_codes),
            ("T3", "two codes for a single-coded target are counted in XERRMS",
             ["e0", "e1", "e2", "e3"],
             e_codes)):
        want = counts(labels, codes_of)
        check(what, tables.get(name) == want, (tables.get(name), want))
    report = ""
    for name in ("Codes Report.txt", "Codes.rpt"):
        if os.path.exists(os.path.join(work, name)):
            with open(os.path.join(work, name), encoding="utf-8-sig", errors="replace") as f:
                report = f.read()
    several = sum(1 for row in code_rows if {1, 2} <= field_codes(row[0]))
    check("each record that gives two codes is reported",
          report.count("More than one value in single coded") == several, report)
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)

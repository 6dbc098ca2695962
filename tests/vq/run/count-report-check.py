#!/usr/bin/python3
"""Column distributions of COUNT statements in the report of whole runs
through the headless run program: a character job (absolute figures,
absolute figures with a line of percentages, percentages alone, weighted
records with the total and decimals) and a column-binary job (punch rows,
columns with 0, 1, 2 and 3 or more punches, the sum of punches and the
not-blank count).  Each block's heading carries the statement's text; every
figure is laid out here from Python's own counts, with the decimals of DPT
and DPR, rounding half up, and the characters for absolute zero and nearly
zero, and compared with the report line for line.

    count-report-check.py Tavir64Run.exe wine-run
"""
import decimal
import os
import random
import shutil
import sys
import tempfile
sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
import programs  # noqa: E402

PROGRAM, WINE_RUN = sys.argv[1], sys.argv[2]
failures = []

CHARACTER_RULER = ("  COL     '+'   '-'    0     1     2     3     4     5     6     7     8     "
                   "9    OTH   ANY   BL   COL")
PUNCH_RULER = ("  COL      V     X     0     1     2     3     4     5     6     7     8     "
               "9    C0    C1    C2   C3+    SUM    NB   COL")
PUNCHES = "VX0123456789"


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else "\n" + str(detail)))
    if not ok:
        failures.append(name)


def rounded(value, decimals):
    """The figure at the decimals, half up on its first fifteen digits."""
    d = decimal.Decimal(repr(float("%.15g" % value)))
    return d.quantize(decimal.Decimal(1).scaleb(-decimals), rounding=decimal.ROUND_HALF_UP)


def field(value, width, decimals, percent=False, sign=True, zero="-", nearly="*"):
    """A figure right-aligned in width places; a percentage in one place
    less, followed by its sign (or a blank)."""
    places = width - 1 if percent else width
    if value == 0:
        text = zero
    elif rounded(value, decimals) == 0:
        text = nearly
    else:
        # Decimals are given up one by one until the figure fits.
        for d in range(decimals, -1, -1):
            text = "%.*f" % (d, rounded(value, d))
            if text.startswith("0."):
                text = text[1:]
            if len(text) <= places:
                break
        if percent and sign:
            text += "%"
            places += 1
    return text.rjust(places).ljust(width)


def plain(v):
    s = "%.6f" % v
    return s.rstrip("0").rstrip(".")


def block(label, first, cells, v, w, categories, mode, dpt=0, dpr=0, sign=True, zero="-"):
    """The lines of one block after its page header."""
    head = " Occurrences " + plain(v) + (". Total " + plain(w) if w != v else "")
    lines = [head + "   " + label, "", CHARACTER_RULER if categories == 15 else PUNCH_RULER]
    for i, column in enumerate(cells):
        number = first + i
        line = "%6d" % number
        percents = " " * 6
        for k in range(categories):
            width = 7 if k == 16 else 6
            share = column[k] * 100 / w
            if mode == "percent":
                line += field(share, width, dpr, percent=True, zero=zero)
            else:
                line += field(column[k], width, dpt, zero=zero)
            if mode == "both":
                percents += field(share, width, dpr, percent=True, sign=sign, zero=zero)
        lines.append((line + " %d" % number).rstrip())
        if mode == "both":
            lines.append(percents.rstrip())
        lines.append("")
    return lines


def report_block(report, label):
    """The lines of the report's block headed by the label, up to the next
    page."""
    for at, line in enumerate(report):
        if line.startswith(" Occurrences ") and line.endswith("   " + label):
            end = at
            while end < len(report) and not report[end].startswith("\f"):
                end += 1
            lines = [l.rstrip() for l in report[at:end]]
            while lines and not lines[-1]:
                lines.pop()
            return lines + [""]
    return None


def run(script, data_name, data):
    work = tempfile.mkdtemp(prefix="countreport")
    try:
        with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
            f.write("\r\n".join(script + [""]))
        with open(os.path.join(work, data_name), "w", newline="") as f:
            f.write(data)
        path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
        result = programs.run([WINE_RUN, PROGRAM, path], timeout=120)
        log = result.stdout.decode("utf-8", "replace").replace("\r", "")
        report_path = os.path.join(work, "Job Report.txt")
        report = []
        if os.path.exists(report_path):
            with open(report_path, encoding="utf-8-sig", newline="") as f:
                report = f.read().replace("\r\n", "\n").split("\n")
        return result.returncode, log, report
    finally:
        shutil.rmtree(work, ignore_errors=True)


rng = random.Random(53)

# --- Character data -------------------------------------------------------
records = []
for serial in range(1, 13):
    answers = "".join(rng.choice("+-0123456789A  ") for _ in range(3))
    records.append("%04d%s%d" % (serial, answers, rng.randint(0, 4)))
script = ["STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,",
          "STARTDATA,",
          "SERIALNUMBER $1-4,",
          "DEFINE W $WT = $8 / 1000 * $8,",
          "COUNT $5-7 'Answers of Q1',",
          "FORMAT=RTT,", "FORMAT=DPR 1,", "FORMAT=CAZ'.',",
          "COUNT $5-6 'Both forms',",
          "FORMAT=NPRC,", "FORMAT=DPR 2,",
          "COUNT $7 'Shares alone',",
          "FORMAT=PRC,", "FORMAT=NRTT,", "FORMAT=DPT 2,", "FORMAT=CAZ'-',",
          "SELECT WR $WT,",
          "COUNT $5-7 'Weighted',",
          "WRITE,",
          "FINISHDATA,"]


def character_cells(first, last, weight=lambda r: 1):
    cells = []
    for column in range(first, last + 1):
        c = [0.0] * 18
        for r in records:
            ch, w = r[column - 1], weight(r)
            k = ("+-0123456789".index(ch) if ch in "+-0123456789" else
                 14 if ch == " " else 12)
            c[k] += w
            if ch != " ":
                c[13] += w
        cells.append(c)
    return cells


status, log, report = run(script, "JOB.ASC", "".join(r + "\r\n" for r in records))
check("the character job runs", status == 0 and "VQ run completed" in log, log)
n = len(records)
weights = [int(r[7]) ** 2 / 1000 for r in records]
cases = [
    ("Answers of Q1", block("Answers of Q1", 5, character_cells(5, 7), n, n, 15, "absolute")),
    ("Both forms", block("Both forms", 5, character_cells(5, 6), n, n, 15, "both", dpr=1,
                         zero=".")),
    ("Shares alone", block("Shares alone", 7, character_cells(7, 7), n, n, 15, "percent",
                           dpr=2, zero=".")),
    ("Weighted", block("Weighted", 5, character_cells(5, 7, lambda r: int(r[7]) ** 2 / 1000),
                       n, sum(weights), 15, "absolute", dpt=2)),
]
for label, want in cases:
    got = report_block(report, label)
    check("the block '%s' is laid out from Python's counts" % label, got == want,
          "\n".join(["got:"] + (got or []) + ["want:"] + want))

# --- Column-binary data: punch rows and their combinations ----------------
MASK = {ch: 0x8000 >> i for i, ch in enumerate(PUNCHES)}
punched = [["".join(rng.sample(PUNCHES, rng.choice([0, 1, 1, 2, 3, 4]))) for _ in range(3)]
           for _ in range(15)]


def cba(columns):
    out = []
    for column in ["1"] + columns:  # column 1 keeps no record blank
        code = sum(MASK[ch] for ch in column)
        out.append(chr(0x20 + (code >> 10)) + chr(0x20 + ((code >> 4) & 0x3F)))
    return "".join(out) + "\r\n"


script = ["STARTCONTROL,", "BINARYDATA,", "C(A)=JOB.CBA,", "FINISHCONTROL,",
          "STARTDATA,",
          "RECORDLENGTH 4,",
          "COUNT $2-4 'Punches of Q2',",
          "WRITE,",
          "FINISHDATA,"]
status, log, report = run(script, "JOB.CBA", "".join(cba(r) for r in punched))
check("the column-binary job runs", status == 0 and "VQ run completed" in log, log)
cells = []
for i in range(3):
    c = [0.0] * 18
    for record in punched:
        column = record[i]
        for ch in column:
            c[PUNCHES.index(ch)] += 1
        c[12 + min(len(column), 3)] += 1
        c[16] += len(column)
        if column:
            c[17] += 1
    cells.append(c)
want = block("Punches of Q2", 2, cells, len(punched), len(punched), 18, "absolute")
got = report_block(report, "Punches of Q2")
check("the punch block is laid out from Python's counts", got == want,
      "\n".join(["got:"] + (got or []) + ["want:"] + want))

print("%d check(s) failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)

#!/usr/bin/python3
"""Jobs through the headless run program whose conditions read texts and
numeric fields, against counts worked out here from the same records:

- texts compared with texts and with fields, both ways round, for every
  relation;
- substrings that start after the first character, with constant and
  variable bounds, read in comparisons and written into a text;
- a text tested again after a statement that filled the text registers
  with something else;
- numeric fields of 1 to 99 columns tested by value, range, comparison
  with a number and shorter range, whichever register their width loads.

The tables are read from Tables.csv with Python's csv.

    texts-and-fields-run-check.py Tavir64Run.exe wine-run
"""
import csv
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


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else "\n" + str(detail)))
    if not ok:
        failures.append(name)


def read_csv_tables(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    tables, current = {}, None
    for record in records:
        if record[0] == "TB":
            current = tables.setdefault(record[1], {})
        elif record[0] in ("RT", "RW") and current is not None:
            current[record[1]] = [int(float(v)) if v else 0 for v in record[2:]]
    return tables


def first_code(tests):
    for code, test in enumerate(tests, 1):
        if test:
            return code
    return 0


def table(records, labels, codes_of):
    rows = {"Total": [len(records)] * 2}
    for label in labels:
        rows[label] = [0, 0]
    for r in records:
        for code in codes_of(r):
            if code:
                rows[labels[code - 1]] = [v + 1 for v in rows[labels[code - 1]]]
    return rows


def run_job(script, lines):
    """Runs the script over the data lines; the log and the tables by name."""
    work = tempfile.mkdtemp(prefix="textsfields")
    try:
        with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
            f.write("\r\n".join(script + [""]))
        with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in lines))
        path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
        result = programs.run([WINE_RUN, PROGRAM, path], timeout=120)
        log = result.stdout.decode("utf-8", "replace").replace("\r", "")
        ok = result.returncode == 0 and "VQ run completed" in log
        csv_path = os.path.join(work, "Job Tables.csv")
        tables = read_csv_tables(csv_path) if os.path.exists(csv_path) else {}
        return ok, log, tables
    finally:
        shutil.rmtree(work, ignore_errors=True)


CONTROL = ["STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2,", "FINISHCONTROL,"]


def check_tables(tables, records, cases):
    for name, what, labels, codes_of in cases:
        want = table(records, labels, codes_of)
        got = tables.get(name)
        check(what, got == want, (got, want))


# --- Texts and substrings --------------------------------------------------
# Layout: serial 1-4, a text of six characters in 5-10, the first character
# of a part in 11 (1..4) and its last in 12 (first..6).
WORDS = ["ABABAB", "ABABAA", "ABABAC", "BBBBBB", "AAAAAA", "BABABA", "AB    ", "ABA   "]
V = "ABABAB"
# Every value $W can take: xx, characters 2..4 of the text, xxx.
W_VALUES = ["xx" + w[1:4] + "xxx" for w in WORDS]
# Every value $Y can take: abcdef written into characters k..l of ------.
Y_PARTS = [(k, l) for k in range(1, 5) for l in range(k, 7)]
Y_VALUES = ["-" * (k - 1) + "abcdef"[:l - k + 1] + "-" * (6 - l) for k, l in Y_PARTS]

TEXT_SCRIPT = CONTROL + [
    "STARTDATA,",
    "SERIALNUMBER $1-4,",
    "DEFINE S $ALL = T: 'all',",
    "DEFINE C $T = $5-10,",
    "DEFINE C $V = '%s'," % V,
    "DEFINE I $K = $11,",
    "DEFINE I $L = $12,",
    "DEFINE S $P1 = $T.EQ.$V: 'eq', $T.NE.$V: 'ne',",
    "DEFINE S $P2 = $T.GT.$V: 'gt', $T.LT.$V: 'lt', $T.EQ.$V: 'same',",
    "DEFINE S $P3 = $5-10.GT.$V: 'fgt', $5-10.LT.$V: 'flt', $5-10.EQ.$V: 'feq',",
    "DEFINE S $P4 = $V.LT.$5-10: 'vlt', $V.GT.$5-10: 'vgt', $V.EQ.$5-10: 'veq',",
    "DEFINE S $P10 = $V.NE.$5-10: 'vne', $V.EQ.$5-10: 'veq',",
    "DEFINE S $P5 = $T(2:4).EQ.'BAB': 'bab', $T(2:4).EQ.'ABA': 'aba', $T(3:3).EQ.'A': 'a3',",
    "DEFINE S $P6 = $T($K:$L).EQ.$V($K:$L): 'peq', $T($K:$L).NE.$V($K:$L): 'pne',",
    "DEFINE S $P7 = $T(2:$L).EQ.$V($K:): 'open', E: 'other',",
    "DEFINE C $W = 'xxxxxxxx',",
    "DEFINE $W(3:5) = $T(2:4),",
    "DEFINE S $P8 = %s," % ", ".join("$W.EQ.'%s': 'w%d'" % (w, i)
                                     for i, w in enumerate(W_VALUES, 1)),
    "DEFINE C $Y = '------',",
    "DEFINE $Y($K:$L) = 'abcdef',",
    "DEFINE S $P9 = %s," % ", ".join("$Y.EQ.'%s': 'y%d'" % (y, i)
                                     for i, y in enumerate(Y_VALUES, 1)),
    # The same test again after a statement that fills the text registers.
    "DEFINE S $C1 = $T/'ABABAB': 'c1', $T/'BBBBBB': 'c2',",
    "DEFINE C $U = 'BBBBBB',",
    "DEFINE S $C2 = $T/'ABABAB': 'c1', $T/'BBBBBB': 'c2',",
    "WRITE,",
    "FINISHDATA,",
    "STARTTABLES,",
] + ["TABULATE #%s = $%s * $ALL," % (n, n) for n in
     ["P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "C1", "C2"]] + ["FINISHTABLES,"]

rng = random.Random(74)
text_records = []
for serial in range(1, 161):
    k = rng.randint(1, 4)
    text_records.append({"serial": serial, "t": rng.choice(WORDS), "k": k,
                         "l": rng.randint(k, 6)})


def part(text, first, last):
    """Characters first..last, blank-padded as a text register holds them."""
    return text.ljust(6)[first - 1:last]


def same(a, b):
    return a.rstrip() == b.rstrip()


def less(a, b):
    return a.rstrip() < b.rstrip()


ok, log, tables = run_job(TEXT_SCRIPT, ["%04d%s%d%d" % (r["serial"], r["t"], r["k"], r["l"])
                                        for r in text_records])
check("the job with texts runs", ok, log)
check_tables(tables, text_records, [
    ("P1", "a text equals another only where they agree", ["eq", "ne"],
     lambda r: [first_code([same(r["t"], V), not same(r["t"], V)])]),
    ("P2", "a text orders against another text", ["gt", "lt", "same"],
     lambda r: [first_code([less(V, r["t"]), less(r["t"], V), same(r["t"], V)])]),
    ("P3", "a field orders against a text", ["fgt", "flt", "feq"],
     lambda r: [first_code([less(V, r["t"]), less(r["t"], V), same(r["t"], V)])]),
    ("P4", "a text orders against a field", ["vlt", "vgt", "veq"],
     lambda r: [first_code([less(V, r["t"]), less(r["t"], V), same(r["t"], V)])]),
    ("P10", "a text differs from a field only where they disagree", ["vne", "veq"],
     lambda r: [first_code([not same(r["t"], V), same(r["t"], V)])]),
    ("P5", "constant substrings after the first character", ["bab", "aba", "a3"],
     lambda r: [first_code([part(r["t"], 2, 4) == "BAB", part(r["t"], 2, 4) == "ABA",
                            part(r["t"], 3, 3) == "A"])]),
    ("P6", "substrings with both bounds in variables", ["peq", "pne"],
     lambda r: [first_code([same(part(r["t"], r["k"], r["l"]), part(V, r["k"], r["l"])),
                            True])]),
    ("P7", "a substring with a variable end against one with an open end", ["open", "other"],
     lambda r: [first_code([same(part(r["t"], 2, r["l"]), part(V, r["k"], 6)), True])]),
    ("P8", "a substring written with constant bounds", ["w%d" % i for i in range(1, 9)],
     lambda r: [1 + W_VALUES.index("xx" + r["t"][1:4] + "xxx")]),
    ("P9", "a substring written with variable bounds",
     ["y%d" % i for i in range(1, len(Y_VALUES) + 1)],
     lambda r: [1 + Y_PARTS.index((r["k"], r["l"]))]),
    ("C1", "a text tested against literals", ["c1", "c2"],
     lambda r: [first_code([r["t"] == "ABABAB", r["t"] == "BBBBBB"])]),
    ("C2", "the same test after another text filled the registers", ["c1", "c2"],
     lambda r: [first_code([r["t"] == "ABABAB", r["t"] == "BBBBBB"])]),
])

# --- Numeric fields of every width --------------------------------------------
WIDTHS = [1, 9, 10, 15, 16, 20, 99]
START = {}
column = 5
for w in WIDTHS:
    START[w] = column
    column += w
FIELD_SCRIPT = CONTROL + [
    "STARTDATA,",
    "RECORDLENGTH %d," % (column - 1),
    "SERIALNUMBER $1-4,",
    "DEFINE S $ALL = T: 'all',",
]
for w in WIDTHS:
    f = "$%d-%d" % (START[w], START[w] + w - 1) if w > 1 else "$%d" % START[w]
    FIELD_SCRIPT += [
        "DEFINE S $N%d = %s/5: 'five', %s/7..9: 'r79', %s.EQ.3: 'eq3', %s.GT.10: 'gt10',"
        " %s.LT.2: 'lt2', %s.NE.4: 'ne4'," % ((w,) + (f,) * 6),
        "DEFINE M $R%d = %s/2-4: 'v2;v3;v4'," % (w, f),
    ]
FIELD_SCRIPT += ["WRITE,", "FINISHDATA,", "STARTTABLES,"]
FIELD_SCRIPT += ["TABULATE #N%d = $N%d * $ALL, TABULATE #R%d = $R%d * $ALL," % (w, w, w, w)
                 for w in WIDTHS]
FIELD_SCRIPT += ["FINISHTABLES,"]

field_records = []
for serial in range(1, 121):
    field_records.append({"serial": serial,
                          "values": {w: rng.randint(0, 9 if w == 1 else 12) for w in WIDTHS}})
ok, log, tables = run_job(FIELD_SCRIPT, [
    "%04d" % r["serial"] + "".join("%0*d" % (w, r["values"][w]) for w in WIDTHS)
    for r in field_records])
check("the job with numeric fields runs", ok, log)
for w in WIDTHS:
    check_tables(tables, field_records, [
        ("N%d" % w, "a field of %d columns tested by value, range and comparison" % w,
         ["five", "r79", "eq3", "gt10", "lt2", "ne4"],
         lambda r, w=w: [first_code([r["values"][w] == 5, 7 <= r["values"][w] <= 9,
                                     r["values"][w] == 3, r["values"][w] > 10,
                                     r["values"][w] < 2, r["values"][w] != 4])]),
        ("R%d" % w, "a field of %d columns giving codes by a shorter range" % w,
         ["v2", "v3", "v4"],
         lambda r, w=w: [r["values"][w] - 1] if 2 <= r["values"][w] <= 4 else []),
    ])

print("%d check(s) failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)

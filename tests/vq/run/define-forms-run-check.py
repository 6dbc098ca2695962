#!/usr/bin/python3
"""Column-binary and card jobs through the headless run program whose
DEFINE lists make several codes an element: a whole variable, shorter
ranges a-b of single- and multi-coded variables, integers, fields, repeated
fields and punch columns (in reverse too), and, under ORDER, punch ranges
and punch lists that follow the declared order.  The tables are read from
Tables.csv with Python's csv and compared with counts worked out here from
the same records.

    define-forms-run-check.py Tavir64Run.exe wine-run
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

# Punch rows of a column-binary column, top first.
PUNCHES = "VX0123456789"
MASK = {ch: 0x8000 >> i for i, ch in enumerate(PUNCHES)}
WIDTH = 30


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else "\n" + str(detail)))
    if not ok:
        failures.append(name)


def cba_line(columns):
    """One record of a .cba file: each column two characters, 0x20 plus
    the upper six rows, then 0x20 plus the lower six.  Column 1 is always
    punched: a blank line is no record."""
    columns = {**columns, 1: "1"}
    out = []
    for column in range(1, WIDTH + 1):
        code = 0
        for ch in columns.get(column, ""):
            code |= MASK[ch]
        out.append(chr(0x20 + (code >> 10)) + chr(0x20 + ((code >> 4) & 0x3F)))
    return "".join(out) + "\r\n"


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


def run_job(script, records):
    """Runs the script over the records; the log and the tables by name."""
    work = tempfile.mkdtemp(prefix="defineforms")
    try:
        with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
            f.write("\r\n".join(script + [""]))
        with open(os.path.join(work, "JOB.CBA"), "w", newline="") as f:
            f.write("".join(cba_line(r) for r in records))
        path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
        result = programs.run([WINE_RUN, PROGRAM, path], timeout=120)
        log = result.stdout.decode("utf-8", "replace").replace("\r", "")
        csv_path = os.path.join(work, "Job Tables.csv")
        tables = read_csv_tables(csv_path) if os.path.exists(csv_path) else {}
        return result.returncode, log, tables
    finally:
        shutil.rmtree(work, ignore_errors=True)


def counts(records, labels, codes_of):
    """A table of the variable by the one-code column ALL: the total row
    and one row per label, each [total, all]."""
    rows = {"Total": [0, 0]}
    for label in labels:
        rows[label] = [0, 0]
    for record in records:
        rows["Total"] = [v + 1 for v in rows["Total"]]
        for code in codes_of(record):
            rows[labels[code - 1]] = [v + 1 for v in rows[labels[code - 1]]]
    return rows


def punched(record, column):
    return [ch for ch in PUNCHES if ch in record.get(column, "")]


CONTROL = ["STARTCONTROL,", "BINARYDATA,", "C(A)=JOB.CBA,", "CSV2,", "FINISHCONTROL,"]

# --- Whole variables and shorter ranges, in the natural punch order -------
rng = random.Random(53)
records = []
for serial in range(60):
    record = {5: rng.choice(["", "1", "2", "3", "4", "9"]),
              6: "".join(rng.sample(PUNCHES, rng.randint(0, 3)))}
    number = rng.choice([None, 3, 5, 6, 7, 12])
    if number is not None:
        record[10], record[11] = "%02d" % number
    records.append(record)

Q = "1234"  # the codes of $Q: punches 1 to 4 of column 5
ROWS = ["r" + ch for ch in PUNCHES]
script = CONTROL + [
    "STARTDATA,",
    "RECORDLENGTH %d," % WIDTH,
    "DEFINE S $ALL = T: 'All',",
    "DEFINE S $Q = $5/1: 'a', $5/2: 'b', $5/3: 'c', $5/4: 'd',",
    "DEFINE M $WHOLEQ = $Q: 'qa;qb;qc;qd',",
    "DEFINE M $BACKQ = $Q/4-2: 'bd;bc;bb',",
    "DEFINE M $ROWS = $6: '%s'," % ";".join(ROWS),
    "DEFINE M $UP = $6/1-4: 'u1;u2;u3;u4',",
    "DEFINE M $DOWN = $6/3-X: 'd3;d2;d1;d0;dX',",
    "DEFINE M $SLICE = $UP/2-3, $6/B: 's2;s3;sB',",
    "DEFINE M $FIELD = $10-11/5-7: 'f5;f6;f7',",
    "DEFINE I $K = $10-11,",
    "DEFINE M $BACKK = $K/12-11, $K/3-3: 'k12;k11;k3',",
    "WRITE,",
    "FINISHDATA,",
    "STARTTABLES,",
] + ["TABULATE #%s = $%s * $ALL," % (name, name)
     for name in ("WHOLEQ", "BACKQ", "ROWS", "UP", "DOWN", "SLICE", "FIELD", "BACKK")] + [
    "FINISHTABLES,",
]


def q_code(r):
    return [Q.index(r[5]) + 1] if r.get(5, "") in Q and r.get(5) else []


def number(r):
    return int(r[10] + r[11]) if 10 in r else None


want = {
    "WHOLEQ": counts(records, ["qa", "qb", "qc", "qd"], q_code),
    "BACKQ": counts(records, ["bd", "bc", "bb"],
                    lambda r: [5 - c for c in q_code(r) if c >= 2]),
    "ROWS": counts(records, ROWS, lambda r: [PUNCHES.index(ch) + 1 for ch in punched(r, 6)]),
    "UP": counts(records, ["u1", "u2", "u3", "u4"],
                 lambda r: ["1234".index(ch) + 1 for ch in punched(r, 6) if ch in "1234"]),
    "DOWN": counts(records, ["d3", "d2", "d1", "d0", "dX"],
                   lambda r: ["3210X".index(ch) + 1 for ch in punched(r, 6) if ch in "3210X"]),
    "SLICE": counts(records, ["s2", "s3", "sB"],
                    lambda r: [c - 1 for c in ("1234".index(ch) + 1 for ch in punched(r, 6)
                                               if ch in "1234") if c in (2, 3)] +
                    ([3] if not punched(r, 6) else [])),
    "FIELD": counts(records, ["f5", "f6", "f7"],
                    lambda r: [number(r) - 4] if number(r) in (5, 6, 7) else []),
    "BACKK": counts(records, ["k12", "k11", "k3"],
                    lambda r: {12: [1], 11: [2], 3: [3]}.get(number(r), [])),
}
status, log, tables = run_job(script, records)
check("the job of whole variables and shorter ranges runs",
      status == 0 and "VQ run completed" in log and ">>F" not in log, log)
for name, table in want.items():
    check("#%s counts as Python does" % name, tables.get(name) == table,
          (tables.get(name), table))

# --- ORDER: punch ranges and punch lists in the declared order ------------
ORDER = "V0123456789X"
records = [{5: "".join(rng.sample(PUNCHES, rng.randint(0, 2))),
            6: "".join(rng.sample(PUNCHES, rng.randint(0, 2)))} for _ in range(60)]
script = CONTROL + [
    "STARTDATA,",
    "RECORDLENGTH %d," % WIDTH,
    "ORDER %s," % ORDER,
    "DEFINE S $ALL = T: 'All',",
    "DEFINE M $RUN = $5/8-X: 'o8;o9;oX',",
    "DEFINE S $HIT = $6/9..X: 'hit', E: 'miss',",
    "WRITE,",
    "FINISHDATA,",
    "STARTTABLES,",
    "TABULATE #RUN = $RUN * $ALL,",
    "TABULATE #HIT = $HIT * $ALL,",
    "FINISHTABLES,",
]
want = {
    "RUN": counts(records, ["o8", "o9", "oX"],
                  lambda r: ["89X".index(ch) + 1 for ch in punched(r, 5) if ch in "89X"]),
    "HIT": counts(records, ["hit", "miss"],
                  lambda r: [1] if set(punched(r, 6)) & set("9X") else [2]),
}
status, log, tables = run_job(script, records)
check("the job under ORDER runs", status == 0 and "VQ run completed" in log and ">>F" not in log,
      log)
for name, table in want.items():
    check("#%s under ORDER counts as Python does" % name, tables.get(name) == table,
          (tables.get(name), table))

# --- A card job of character data: ranges of fields and whole variables --
def card(serial, number, columns):
    line = [" "] * 80
    line[0:4] = "%04d" % serial
    for column, text in columns.items():
        line[column - 1:column - 1 + len(text)] = text
    line[78:80] = "%02d" % number
    return "".join(line)


cards, people = [], []
for serial in range(1, 41):
    person = {"g": rng.choice("123 "), "age": rng.randint(15, 70), "n": rng.choice("0123456789 "),
              "rep": [rng.choice([None, 5, 7, 9, 10, 11, 12, 20]) for _ in range(3)]}
    repeated = "".join("  " if v is None else "%2d" % v for v in person["rep"])
    cards.append(card(serial, 1, {10: person["g"], 20: "%02d" % person["age"], 30: repeated}))
    cards.append(card(serial, 2, {5: person["n"]}))
    people.append(person)
script = ["STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2,", "FINISHCONTROL,",
          "STARTDATA,",
          "SERIALNUMBER $1-4,",
          "CARDNUMBERS 1,2 INCOLUMNS 79-80,",
          "DEFINE S $ALL = T: 'All',",
          "DEFINE S $G = $110/1: 'g1', $110/2: 'g2', $110/3: 'g3',",
          "DEFINE M $BANDS = $120-121/15-17, $120-121/70-68: 'a15;a16;a17;a70;a69;a68',",
          "DEFINE M $DIGIT = $205/3-5, $G: 'n3;n4;n5;G1;G2;G3',",
          "DEFINE M $REP = $130-131*3/5, $130-131*3/7..9, $130-131*3/10-12:"
          " 'r5;r7-9;r10;r11;r12',",
          "WRITE,",
          "FINISHDATA,",
          "STARTTABLES,",
          "TABULATE #BANDS = $BANDS * $ALL,",
          "TABULATE #DIGIT = $DIGIT * $ALL,",
          "TABULATE #REP = $REP * $ALL,",
          "FINISHTABLES,"]
work = tempfile.mkdtemp(prefix="defineforms")
try:
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(script + [""]))
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in cards))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, PROGRAM, path], timeout=120)
    log = result.stdout.decode("utf-8", "replace").replace("\r", "")
    csv_path = os.path.join(work, "Job Tables.csv")
    tables = read_csv_tables(csv_path) if os.path.exists(csv_path) else {}
finally:
    shutil.rmtree(work, ignore_errors=True)
ages = {15: 1, 16: 2, 17: 3, 70: 4, 69: 5, 68: 6}
want = {
    "BANDS": counts(people, ["a15", "a16", "a17", "a70", "a69", "a68"],
                    lambda p: [ages[p["age"]]] if p["age"] in ages else []),
    "DIGIT": counts(people, ["n3", "n4", "n5", "G1", "G2", "G3"],
                    lambda p: ([int(p["n"]) - 2] if p["n"] in "345" else []) +
                    ([3 + int(p["g"])] if p["g"] != " " else [])),
    "REP": counts(people, ["r5", "r7-9", "r10", "r11", "r12"],
                  lambda p: ([1] if 5 in p["rep"] else []) +
                  ([2] if set(p["rep"]) & {7, 8, 9} else []) +
                  sorted({v - 7 for v in p["rep"] if v in (10, 11, 12)})),
}
check("the card job runs", result.returncode == 0 and "VQ run completed" in log and
      ">>F" not in log, log)
for name, table in want.items():
    check("#%s of the card job counts as Python does" % name, tables.get(name) == table,
          (tables.get(name), table))

print("%d check(s) failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)

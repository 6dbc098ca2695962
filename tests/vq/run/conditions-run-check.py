#!/usr/bin/python3
"""Conditions on column-binary and card data, run whole through the headless
run program, against counts worked out here from the same data:

- column-binary records: a punch test after a block some records skip, or
  after FILTER's own column test, reads the column it names; a record of
  40,000 columns tests a column past 32,767 twice in one condition;
- numbered cards: a decimal constant equals the same decimal in the data;
  with SHORTCHARTEST a literal shorter than its field matches the field's
  text without its trailing blanks; a location of 100 or less reads card 0
  (warning 39) until SELECT BUFFER chooses a card.

The counts are read from Tables.csv with Python's csv.

    conditions-run-check.py Tavir64Run.exe wine-run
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

# Punch rows V X 0 1 .. 9 as the bits of a column's punch code.
ROWS = "VX0123456789"


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else "\n" + str(detail)))
    if not ok:
        failures.append(name)


def punch(rows):
    code = 0
    for row in rows:
        code |= 0x8000 >> ROWS.index(row)
    return code


def cba_line(columns, length):
    """A record of a .cba file: each column as 0x20 plus its upper six rows,
    then 0x20 plus its lower six."""
    out = []
    for k in range(1, length + 1):
        code = columns.get(k, 0)
        out.append(chr(0x20 + ((code >> 10) & 0x3F)) + chr(0x20 + ((code >> 4) & 0x3F)))
    return "".join(out)


def run(work, script):
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(script + [""]))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, PROGRAM, path], timeout=180)
    log = result.stdout.decode("utf-8", "replace").replace("\r", "")
    return result.returncode == 0 and "VQ run completed" in log, log


def read_csv_tables(path):
    """Each table's rows by label: the counts of its total and code columns."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    tables, current = [], None
    for record in records:
        if record[0] == "TB":
            current = {}
            tables.append(current)
        elif record[0] in ("RT", "RW") and current is not None:
            current[record[1]] = [int(float(v)) if v else 0 for v in record[2:]]
    return tables


def distribution(values, labels):
    """A table of the values by $ALL: the total row (every record) and one
    row per label, each with the total column and the one code column."""
    table = {"Total": [len(values)] * 2}
    for code, label in enumerate(labels, 1):
        table[label] = [sum(1 for v in values if v == code)] * 2
    return table


def first_code(record, tests):
    """The code of a single-coded DEFINE: the first test that holds."""
    for code, test in enumerate(tests, 1):
        if test(record):
            return code
    return None


def binary_job(work):
    rng = random.Random(53)
    wide = 40000
    records = []
    for _ in range(60):
        records.append({5: punch(rng.sample("1234", rng.randint(0, 2))),
                        6: punch(rng.sample("1", rng.randint(0, 1))),
                        7: punch(rng.sample("12", rng.randint(0, 2))),
                        33000: punch(rng.sample("123", rng.randint(0, 2)))})
    with open(os.path.join(work, "JOB.CBA"), "w", newline="") as f:
        f.write("".join(cba_line(r, wide) + "\r\n" for r in records))
    script = [
        "STARTCONTROL,", "C(A)=JOB.CBA,", "BINARYDATA,", "CSV2,", "FINISHCONTROL,",
        "STARTDATA,",
        "RECORDLENGTH %d," % wide,
        "DEFINE S $ALL = T: 'all',",
        "DEFINE S $A = $5/1: 'a1', $5/2: 'a2',",
        "IF $6/1, THEN,",
        "DEFINE S $B = $5/3: 'b3', $5/4: 'b4',",
        "ENDIF,",
        # The block's last test was of column 5; records that skipped it
        # last tested column 6.
        "DEFINE S $C = $5/2: 'c2', $5/4: 'c4',",
        # Column 33,000 twice in one condition.
        "DEFINE S $W = $33000/1+$33000/2: 'w12', $33000/3: 'w3',",
        "DEFINE S $D = $5/1: 'd1', $5/3: 'd3',",
        "FILTER $7/1,",
        # FILTER tested column 7 last.
        "DEFINE S $E = $5/1: 'e1', $5/3: 'e3',",
        "WRITE,",
        "FINISHDATA,",
        "STARTTABLES,",
        "TABULATE #T1 = $C * $ALL,",
        "TABULATE #T2 = $W * $ALL,",
        "TABULATE #T3 = $E * $ALL,",
        "FINISHTABLES,"]
    ok, log = run(work, script)
    check("the column-binary job runs", ok, log)

    def has(record, column, row):
        return record.get(column, 0) & punch(row) != 0

    written = [r for r in records if has(r, 7, "1")]
    c = [first_code(r, [lambda r: has(r, 5, "2"), lambda r: has(r, 5, "4")]) for r in written]
    w = [first_code(r, [lambda r: has(r, 33000, "1") or has(r, 33000, "2"),
                        lambda r: has(r, 33000, "3")]) for r in written]
    e = [first_code(r, [lambda r: has(r, 5, "1"), lambda r: has(r, 5, "3")]) for r in written]
    tables = read_csv_tables(os.path.join(work, "Job Tables.csv"))
    want = [distribution(c, ["c2", "c4"]), distribution(w, ["w12", "w3"]),
            distribution(e, ["e1", "e3"])]
    check("three tables are written", len(tables) == 3, tables)
    names = ("a test after a block some records skip",
             "a column past 32,767 tested twice",
             "a test after FILTER's own column test")
    for name, got, wanted in zip(names, tables, want):
        check(name + " reads its own column", got == wanted, (got, wanted))


def card(serial, number, fields):
    line = [" "] * 80
    line[0:4] = "%04d" % serial
    for column, text in fields.items():
        line[column - 1:column - 1 + len(text)] = text
    line[78:80] = "%02d" % number
    return "".join(line)


def card_job(work):
    rng = random.Random(39)
    decimals = ["7.69", "7.68", "7.70", "0.29", "1.15", "2.675"]
    texts = ["AB  ", "ABC ", "AB C", "    ", "XY  "]
    lines, records = [], []
    for serial in range(1, 51):
        price, text, punchcode = rng.choice(decimals), rng.choice(texts), rng.choice("12 ")
        lines += [card(serial, 1, {10: price, 20: text}), card(serial, 2, {5: punchcode})]
        records.append((price, text, punchcode))
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    script = [
        "STARTCONTROL,", "C(A)=JOB.ASC,", "SHORTCHARTEST,", "CSV2,", "FINISHCONTROL,",
        "STARTDATA,",
        "SERIALNUMBER $1-4,",
        "CARDNUMBERS 1,2 INCOLUMNS 79-80,",
        "FORMAT=ADF,",
        "DEFINE S $ALL = T: 'all',",
        "DEFINE W $P = $110-114,",
        "DEFINE S $Q = $P/7.69: 'equal', $P/<7.69: 'less', $P/>7.69: 'more',",
        "DEFINE S $N = $120-123.EQ.'AB': 'ab', $120-123.EQ.'ABC': 'abc',",
        # Card 0 (nothing is read there): no code.
        "DEFINE S $Z = $5-5.EQ.'1': 'one', $5-5.EQ.'2': 'two',",
        "SELECT BUFFER 2,",
        "DEFINE S $Y = $5-5.EQ.'1': 'one', $5-5.EQ.'2': 'two',",
        "WRITE,",
        "FINISHDATA,",
        "STARTTABLES,",
        "TABULATE #T1 = $Q * $ALL,",
        "TABULATE #T2 = $N * $ALL,",
        "TABULATE #T3 = $Z * $ALL,",
        "TABULATE #T4 = $Y * $ALL,",
        "FINISHTABLES,"]
    ok, log = run(work, script)
    check("the card job runs", ok, log)
    with open(os.path.join(work, "Job Listing.txt"), encoding="utf-8", errors="replace") as f:
        listing = f.read()
    check("each location on card 0 is warned of", listing.count("W 339 ") == 2, listing)

    def compare(price):
        value = float(price)
        return 1 if value == 7.69 else 2 if value < 7.69 else 3

    q = [compare(p) for p, _, _ in records]
    n = [first_code(t, [lambda t: t.rstrip() == "AB", lambda t: t.rstrip() == "ABC"])
         for _, t, _ in records]
    y = [{"1": 1, "2": 2}.get(k) for _, _, k in records]
    tables = read_csv_tables(os.path.join(work, "Job Tables.csv"))
    want = [distribution(q, ["equal", "less", "more"]), distribution(n, ["ab", "abc"]),
            distribution([None] * len(records), ["one", "two"]),
            distribution(y, ["one", "two"])]
    check("four tables are written", len(tables) == 4, tables)
    names = ("decimal constants against the same decimals in the data",
             "literals shorter than their field under SHORTCHARTEST",
             "a location of 100 or less without SELECT BUFFER (card 0)",
             "a location of 100 or less after SELECT BUFFER 2")
    for name, got, wanted in zip(names, tables, want):
        check(name, got == wanted, (got, wanted))


for job in (binary_job, card_job):
    work = tempfile.mkdtemp(prefix="condrun")
    try:
        job(work)
    finally:
        if not os.environ.get("KEEP_RUN"):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(work)

print("%d check(s) failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)

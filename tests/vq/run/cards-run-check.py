#!/usr/bin/python3
"""A job of two numbered cards a record, through the headless run program:
variables on each card are read from the card's own columns ($110 is card 1
column 10, $205 card 2 column 5).  The records come in either card order,
and one record lacks its second card.  The counts are read from Tables.csv
with Python's csv and compared with counts worked out here.

    cards-run-check.py Tavir64Run.exe wine-run
"""
import collections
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


SCRIPT = ["STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2,", "FINISHCONTROL,",
          "STARTDATA,",
          "SERIALNUMBER $1-4,",
          "CARDNUMBERS 1,2 INCOLUMNS 79-80,",
          "DEFINE S $G = $110/1: 'Male', $110/2: 'Female',",
          "DEFINE S $R = $205/1: 'Yes', $205/2: 'No', $205/3: 'Unsure',",
          "DEFINE S $A = $212/1: 'Often', $212/2: 'Seldom',",
          "WRITE,",
          "FINISHDATA,",
          "STARTTABLES,",
          "TABULATE #T1 = $R * $G,",
          "TABULATE #T2 = $A * $R,",
          "FINISHTABLES,"]


def card(serial, number, columns):
    line = [" "] * 80
    line[0:4] = "%04d" % serial
    for column, char in columns.items():
        line[column - 1] = char
    line[78:80] = "%02d" % number
    return "".join(line)


def make_data():
    rng = random.Random(7)
    lines, records = [], []
    for serial in range(1, 41):
        g, r, a = rng.choice("12"), rng.choice("123"), rng.choice("12")
        first, second = card(serial, 1, {10: g}), card(serial, 2, {5: r, 12: a})
        if serial == 17:  # no second card: R and A are empty
            lines.append(first)
            r = a = None
        elif serial % 5 == 0:
            lines += [second, first]
        else:
            lines += [first, second]
        records.append((g, r, a))
    return lines, records


def expected(records, row_of, column_of, rows, columns):
    table = collections.OrderedDict()
    table["Total"] = [0] * (len(columns) + 1)
    for label in rows:
        table[label] = [0] * (len(columns) + 1)
    for record in records:
        row, column = row_of(record), column_of(record)
        if row is None:
            continue
        cells = [0] + ([columns.index(column) + 1] if column in columns else [])
        for label in ("Total", rows[int(row) - 1]):
            for k in cells:
                table[label][k] += 1
    return {label: values for label, values in table.items()}


def read_csv_tables(path):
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


work = tempfile.mkdtemp(prefix="cardsrun")
try:
    lines, records = make_data()
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(SCRIPT + [""]))
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, PROGRAM, path], timeout=120)
    log = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check("the two-card job runs", result.returncode == 0 and "VQ run completed" in log, log)
    check("no card type is reported undeclared", " 414 " not in log, log)
    csv_path = os.path.join(work, "Job Tables.csv")
    tables = read_csv_tables(csv_path) if os.path.exists(csv_path) else []
    want = [
        expected(records, lambda x: x[1], lambda x: x[0], ["Yes", "No", "Unsure"], ["1", "2"]),
        expected(records, lambda x: x[2], lambda x: x[1], ["Often", "Seldom"], ["1", "2", "3"]),
    ]
    check("two tables are written", len(tables) == 2, tables)
    for name, got, wanted in zip(("card 2 by card 1", "card 2 by card 2"), tables, want):
        check("the table of " + name + " counts as Python does", got == wanted, (got, wanted))
finally:
    shutil.rmtree(work, ignore_errors=True)

print("%d check(s) failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)

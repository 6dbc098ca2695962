#!/usr/bin/python3
"""A card job through the headless run program whose variables take their
texts from GLOBAL statements (a DEFINE list, a "(n)" definition and a
GLOBAL title), and whose tables are filtered: a table under FILTER takes
the filter variable's text as its base text, and with BTR its total row
shows the filter's item.  Tables.csv is read with Python's csv; labels and
counts are compared with those worked out here.

    texts-run-check.py Tavir64Run.exe wine-run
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


SCRIPT = ["STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2,", "FINISHCONTROL,",
          "STARTDATA,",
          "SERIALNUMBER $1-4,",
          "CARDNUMBERS 1,2 INCOLUMNS 79-80,",
          "GLOBALX $='Yes;No',",
          "GLOBALVT $='Asked of all',",
          "DEFINE S FL V $SEX = $110/1, $110/2: 'Men;Women': 'Male;Female',",
          "DEFINE S $AGE = $112/1: 'Young', $112/2: 'Old',",
          "DEFINE M $Q1 = $111/1, $111/2,",
          "DEFINE S $Q2(2),",
          "DEFINE M $Q3 = $113/1, $113/2, $113/3,",
          "IF $205/1, MAKE $Q2/1,",
          "IF $205/2, MAKE $Q2/2,",
          "WRITE,",
          "FINISHDATA,",
          "STARTTABLES,",
          "FORMAT=BTR,",
          "FILTER $SEX/2,",
          "TABULATE #WOMEN = $Q1 * $Q2,",
          "FILTER $AGE/1,",
          "TABULATE #YOUNG = $Q1 * $Q2,",
          "FILTER OFF,",
          "TABULATE #ALL = $Q1 * $Q2,",
          "TABULATE #THREE = $Q3 * $Q2,",
          "FINISHTABLES,"]


def card(serial, number, columns):
    line = [" "] * 80
    line[0:4] = "%04d" % serial
    for column, char in columns.items():
        line[column - 1] = char
    line[78:80] = "%02d" % number
    return "".join(line)


def make_data():
    rng = random.Random(53)
    lines, records = [], []
    for serial in range(1, 51):
        r = {"sex": rng.choice("12"), "q1": rng.choice("12 "), "age": rng.choice("12"),
             "q3": rng.choice("123 "), "q2": rng.choice("12 ")}
        lines.append(card(serial, 1, {10: r["sex"], 11: r["q1"], 12: r["age"], 13: r["q3"]}))
        lines.append(card(serial, 2, {5: r["q2"]}))
        records.append(r)
    return lines, records


def expected(records, keep, rows, row_labels, total="Total"):
    """Rows by Q2 (columns Total, Yes, No), over the records kept."""
    table = {total: [0, 0, 0]}
    for label in row_labels:
        table[label] = [0, 0, 0]
    for r in records:
        if not keep(r):
            continue
        cells = [0] + ([int(r["q2"])] if r["q2"] != " " else [])
        for label in [total] + ([row_labels[int(r[rows]) - 1]] if r[rows] != " " else []):
            for k in cells:
                table[label][k] += 1
    return table


def read_csv_tables(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    tables, current = {}, None
    for record in records:
        if record[0] == "TB":
            current = tables.setdefault(record[1], {"rows": {}})
        elif current is None:
            continue
        elif record[0] in ("RT", "RW"):
            current["rows"][record[1]] = [int(float(v)) if v else 0 for v in record[2:]]
        elif record[0] in ("CL", "BT", "VT"):
            current[record[0]] = [v for v in record[1:] if v]
    return tables


work = tempfile.mkdtemp(prefix="textsrun")
try:
    lines, records = make_data()
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(SCRIPT + [""]))
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, PROGRAM, path], timeout=120)
    log = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check("the job runs", result.returncode == 0 and "VQ run completed" in log, log)
    csv_path = os.path.join(work, "Job Tables.csv")
    tables = read_csv_tables(csv_path) if os.path.exists(csv_path) else {}
    yes_no = ["Yes", "No"]
    want = {
        # The filter variable's FL text (not its V text): the item of the
        # filter's code.
        "WOMEN": expected(records, lambda r: r["sex"] == "2", "q1", yes_no, total="Women"),
        # A list's texts without kinds are its FL text too.
        "YOUNG": expected(records, lambda r: r["age"] == "1", "q1", yes_no, total="Young"),
        "ALL": expected(records, lambda r: True, "q1", yes_no),
        # Three codes match no GLOBAL text: the rows have no labels of theirs.
        "THREE": None,
    }
    for name in ("WOMEN", "YOUNG", "ALL"):
        got = tables.get(name, {})
        check("#%s has the GLOBAL labels and the counts Python finds" % name,
              got.get("rows") == want[name] and got.get("CL") == yes_no,
              (got, want[name]))
    check("the filtered tables carry the filter's text as base text",
          tables.get("WOMEN", {}).get("BT") == ["Men Women"] and
          tables.get("YOUNG", {}).get("BT") == ["Young Old"] and
          "BT" not in tables.get("ALL", {}), tables)
    three = tables.get("THREE", {}).get("rows", {})
    check("a variable of three codes takes no two-item text",
          "Yes" not in three and "No" not in three, three)
    check("every table takes the GLOBAL title",
          all(t.get("VT") == ["Asked of all"] for t in tables.values()) and len(tables) == 4,
          tables)
finally:
    shutil.rmtree(work, ignore_errors=True)

print("%d check(s) failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)

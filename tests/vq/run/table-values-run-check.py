#!/usr/bin/python3
"""A job through the headless run program whose second tables stage weighs
its records by values of a table counted in the first: the cell a
single-coded value names ($S(#CNT)) and the sum and the largest of the
table's cells (%TSUM, %TMAX).  The weighted tables are read from
Tables.csv with Python's csv and compared with Python's own sums.

    table-values-run-check.py Tavir64Run.exe wine-run
"""
import csv
import math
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
          "DEFINE S $ALL = T: 'All',",
          "DEFINE S $S = $5/1: 'a', $5/2: 'b', $5/3: 'c',",
          "WRITE,",
          "FINISHDATA,",
          "STARTTABLES,",
          "TABULATE #CNT = $S * $ALL,",
          "FINISHTABLES,",
          "STARTTABLES,",
          "DEFINE W $SHARE = $S(#CNT) / %TSUM(#CNT(C1,R1-3)),",
          "DEFINE W $MX = %TMAX(#CNT(C1,R1-3)) - %TMIN(#CNT(E3-7)),",
          "TABULATE #SHARE = $S * $ALL + $SHARE,",
          "TABULATE #SPREAD = $S * $ALL + $MX,",
          "FINISHTABLES,"]


def read_csv_tables(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    tables, current = {}, None
    for record in records:
        if record[0] == "TB":
            current = tables.setdefault(record[1], {})
        elif record[0] in ("RT", "RW") and current is not None:
            current[record[1]] = [float(v) if v else 0.0 for v in record[2:]]
    return tables


def close(got, want):
    return got is not None and set(got) == set(want) and all(
        len(got[k]) == len(want[k]) and
        all(math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-9) for a, b in zip(got[k], want[k]))
        for k in want)


rng = random.Random(53)
codes = [rng.choice("11123  ") for _ in range(80)]
work = tempfile.mkdtemp(prefix="tablevalues")
try:
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(SCRIPT + [""]))
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join("%04d%s\r\n" % (i + 1, code) for i, code in enumerate(codes)))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, PROGRAM, path], timeout=120)
    log = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check("the job runs", result.returncode == 0 and "VQ run completed" in log, log)
    csv_path = os.path.join(work, "Job Tables.csv")
    tables = read_csv_tables(csv_path) if os.path.exists(csv_path) else {}

    n = {label: codes.count(code) for label, code in zip("abc", "123")}
    coded = sum(n.values())
    # A record without a code has no cell: its weight is missing and it
    # counts nowhere.
    share = {label: n[label] * n[label] / coded for label in "abc"}
    want = {label: [share[label]] * 2 for label in "abc"}
    want["Total"] = [sum(share.values())] * 2
    check("cells looked up by code weigh the records as Python finds", close(
        tables.get("SHARE"), want), (tables.get("SHARE"), want))
    # Elements 3 to 7 are the coded rows' cells after the first row's: each
    # row's two columns hold the same count.
    spread = max(n.values()) - min(n.values())
    want = {label: [n[label] * spread] * 2 for label in "abc"}
    want["Total"] = [len(codes) * spread] * 2
    check("the largest and smallest cells weigh the records as Python finds", close(
        tables.get("SPREAD"), want), (tables.get("SPREAD"), want))
finally:
    shutil.rmtree(work, ignore_errors=True)

print("%d check(s) failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)

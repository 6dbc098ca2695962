#!/usr/bin/python3
"""Runs that build on earlier runs, through the headless run program: two
DATA-only jobs write their intermediate data files; a TABLES job reads both
through an IDF= list; run again with ADDTAB it adds to its tables file
instead of starting it anew; run with P alone it prints the same tables
again from its run files; a job naming the first one's tables with ITF=
carries its tables over beside its own.  The counts are read from
Tables.csv with Python's csv and compared with counts worked out here; the
last job's Tables.txt, where the labels of both its own and the carried
tables are read from its labels file, is compared with its golden text.

    earlier-runs-check.py Tavir64Run.exe wine-run [--update]

--update rewrites the golden Tables.txt from the run (look at the diff).
"""
import csv
import difflib
import os
import shutil
import sys
import tempfile
sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
import programs  # noqa: E402

PROGRAM, WINE_RUN = sys.argv[1], sys.argv[2]
UPDATE = "--update" in sys.argv[3:]
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                      "carried-tables.txt")
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else " " + str(detail)))
    if not ok:
        failures.append(name)


DATA = {"A": "12112", "B": "2212"}  # one code of G a record
DATA_JOB = ("STARTCONTROL,\r\nC(A)={name}.asc,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n"
            "DEFINE S $G = $1/1: 'One', $1/2: 'Two',\r\nWRITE,\r\nFINISHDATA,\r\n")
TABLES_JOB = ("STARTCONTROL,\r\nIDF=A;B,\r\n{extra}FINISHCONTROL,\r\nSTARTTABLES,\r\n"
              "%DAT='Run date',\r\n"
              "TABULATE #{table} = $G * $G,\r\nVT #{table}='G by G, job {table}',\r\nFINISHTABLES,\r\n"
              "STARTPRINT,\r\n{prints}FINISHPRINT,\r\n")


def expected(codes, times=1):
    ones, twos = codes.count("1") * times, codes.count("2") * times
    return {"Total": [ones + twos, ones, twos], "One": [ones, ones, 0], "Two": [twos, 0, twos]}


def tables_of(path):
    tables, current = {}, None
    with open(path, encoding="utf-8-sig", newline="") as f:
        for record in csv.reader(f):
            if record[0] == "TB":
                current = tables.setdefault(record[1], {})
            elif record[0] in ("RT", "RW") and current is not None:
                current[record[1]] = [int(float(v)) if v else 0 for v in record[2:]]
    return tables


work = tempfile.mkdtemp(prefix="earlier")
try:
    def run(name, text):
        with open(os.path.join(work, name + ".stp"), "w", newline="") as f:
            f.write(text)
        script = "Z:" + work.replace("/", "\\") + "\\" + name + ".stp"
        result = programs.run([WINE_RUN, PROGRAM, script], timeout=120)
        return result.returncode, result.stdout.decode("utf-8", "replace").replace("\r", "")

    for name, codes in DATA.items():
        with open(os.path.join(work, name + ".asc"), "w", newline="") as f:
            f.write("".join(code + "\r\n" for code in codes))
        status, log = run(name, DATA_JOB.format(name=name))
        check("DATA job %s writes its IDF" % name,
              os.path.exists(os.path.join(work, "kfile", name + ".idf")) and
              "IDF data records %d" % len(codes) in log, log[-600:])

    both = DATA["A"] + DATA["B"]
    tables_job = TABLES_JOB.format(extra="CSV2,\r\n", table="T", prints="PRINTTABLE #T,\r\n")
    status, log = run("T", tables_job)
    check("the IDF= list is read file after file",
          status == 0 and "Records to be read %d" % len(DATA["A"]) in log and
          "Records to be read %d" % len(both) in log, log[-800:])
    got = tables_of(os.path.join(work, "T Tables.csv")).get("T")
    check("the table counts the records of both files", got == expected(both), got)

    # The same job again with ADDTAB: the tables file keeps its counts.
    status, log = run("T", tables_job.replace("CSV2,", "CSV2,\r\nADDTAB,"))
    check("ADDTAB leaves the tables file's counts in place",
          status == 0 and "Tables not zeroed (ADDTAB)" in log, log[-800:])
    got = tables_of(os.path.join(work, "T Tables.csv")).get("T")
    check("ADDTAB adds this run's counts to the earlier ones", got == expected(both, 2), got)

    # A print-only rerun of job T lays out the same tables from its files.
    with open(os.path.join(work, "T Tables.txt"), "rb") as f:
        pages = f.read()
    with open(os.path.join(work, "T Tables.csv"), "rb") as f:
        rows = f.read()
    status, log = run("T", tables_job.replace("CSV2,", "CSV2,\r\nP,"))
    with open(os.path.join(work, "T Tables.txt"), "rb") as f:
        pages_again = f.read()
    with open(os.path.join(work, "T Tables.csv"), "rb") as f:
        rows_again = f.read()
    check("a print-only rerun writes the same Tables.txt and Tables.csv",
          status == 0 and "execution phase" not in log and pages_again == pages and
          rows_again == rows, (status, len(pages), len(pages_again), log[-600:]))

    # ITF=: the tables of job T come over beside the new job's own table.
    status, log = run("U", TABLES_JOB.format(extra="CSV2,\r\nITF=T,\r\n", table="U",
                                             prints="PRINTTABLE #T,\r\nPRINTTABLE #U,\r\n"))
    tables = tables_of(os.path.join(work, "U Tables.csv")) if status == 0 else {}
    check("ITF= carries the earlier tables over with their counts",
          tables.get("T") == expected(both, 2), (status, tables.get("T")))
    new = tables.get("U", {})
    check("the new job's own table counts this run",
          [new.get(label) for label in ("One", "Two")] ==
          [expected(both)[label] for label in ("One", "Two")], new)

    # Both tables print with their labels: the carried one's through its
    # label base, the new one's special texts (its Total row among them)
    # through the special texts record written when the labels came over.
    with open(os.path.join(work, "U Log.txt"), encoding="utf-8-sig", errors="replace") as f:
        faults = [line for line in f if "No reference for text" in line]
    check("no label of the ITF= job goes unread", not faults, "".join(faults[:4]))
    with open(os.path.join(work, "U Tables.txt"), encoding="utf-8-sig", newline="") as f:
        got = f.read().replace("\r\n", "\n").rstrip("\n")
    if UPDATE:
        with open(GOLDEN, "w", encoding="utf-8", newline="") as f:
            f.write(got + "\n")
    with open(GOLDEN, encoding="utf-8") as f:
        golden = f.read().rstrip("\n")
    check("the ITF= job's Tables.txt equals its golden text", got == golden,
          "\n" + "\n".join(difflib.unified_diff(golden.split("\n"), got.split("\n"),
                                                "golden", "run", lineterm="")))
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)

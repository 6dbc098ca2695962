#!/usr/bin/python3
"""Jobs through the headless run program for the steps a DATA stage takes
off its main path, each against counts worked out here from the same
records (read from Tables.csv with Python's csv):

- a DEFINE code list that tests "$$", the codes it has given so far;
- ZERO TOFINISH clearing the integer and real variables defined after it;
- the form specification files of the program folder and of the script
  folder, read in that order right after START DATA;
- a script whose last stage is a SHEETS stage still prints its tables;
- several codes stored into a single-coded variable make one report line.

    steps-run-check.py Tavir64Run.exe wine-run
"""
import csv
import os
import random
import re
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


def run(work, script, program=PROGRAM):
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(script + [""]))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, program, path], timeout=180)
    log = result.stdout.decode("utf-8", "replace").replace("\r", "")
    return result.returncode == 0 and "VQ run completed" in log, log


def read_csv_tables(path):
    """Each table by name: its rows by label, the counts of the total and
    code columns."""
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    tables, current = {}, None
    for record in records:
        if record[0] == "TB":
            current = tables.setdefault(record[1], {})
        elif record[0] in ("RT", "RW") and current is not None:
            current[record[1]] = [int(float(v)) if v else 0 for v in record[2:]]
    return tables


def write_data(work, records):
    """Records of a serial in columns 1-4 and one character each in
    columns 5, 6 and 7."""
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join("%04d%s\r\n" % (i + 1, r) for i, r in enumerate(records)))


def counted(labels, codes_of, records):
    """A table of a multi-coded variable by $ALL: the total row and a row
    per label, each the total and the one code column."""
    table = {"Total": [len(records)] * 2}
    for code, label in enumerate(labels, 1):
        n = sum(1 for r in records if code in codes_of(r))
        table[label] = [n] * 2
    return table


rng = random.Random(74)
RECORDS = ["".join(rng.choice("1 ") for _ in range(3)) for _ in range(60)]


def codes_so_far_job(work):
    write_data(work, RECORDS)
    script = [
        "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2,", "FINISHCONTROL,",
        "STARTDATA,",
        "SERIALNUMBER $1-4,",
        "DEFINE S $ALL = T: 'all',",
        "DEFINE M $CS = $5/1: 'a', $6/1: 'b', $7/1: 'c', $$/1..2: 'a or b', $$/3: 'c again',"
        " $$/C2: 'two so far', CT($$)/0: 'none so far',",
        # Several codes into a single-coded variable, checked as EMS asks.
        "DEFINE M $P = $5/1: 'p', $6/1: 'q',",
        "DEFINE S $Q(2),",
        "FORMAT=EMS,",
        "DEFINE S $Q = $P,",
        # Integer and real variables defined after ZERO TOFINISH are
        # cleared by it.
        "GOTO L2,",
        "@L1,",
        "ZERO TOFINISH,",
        "GOTO L3,",
        "@L2,",
        "DEFINE I $K = 7,",
        "DEFINE W $R = 2.5,",
        "GOTO L1,",
        "@L3,",
        "DEFINE S $KS = $K/0: 'k zero', $K/7: 'k seven',",
        "DEFINE S $RS = $R/0: 'r zero', $R/2.5: 'r kept',",
        "WRITE,",
        "FINISHDATA,",
        "STARTTABLES,",
        "TABULATE #CS = $CS * $ALL,",
        "TABULATE #ZK = $KS * $ALL,",
        "TABULATE #ZR = $RS * $ALL,",
        "FINISHTABLES,"]
    ok, log = run(work, script)
    check("the job with $$ and ZERO TOFINISH runs", ok, log)
    tables = read_csv_tables(os.path.join(work, "Job Tables.csv"))

    def x_codes(r):
        a, b, c = (ch == "1" for ch in r)
        codes = {k for k, on in ((1, a), (2, b), (3, c)) if on}
        if a or b:
            codes.add(4)
        if c:
            codes.add(5)
        if len(codes) == 2:
            codes.add(6)
        if not codes:
            codes.add(7)
        return codes

    want = counted(["a", "b", "c", "a or b", "c again", "two so far", "none so far"], x_codes,
                   RECORDS)
    check("$$ tests read the codes the list has given so far", tables.get("CS") == want,
          (tables.get("CS"), want))
    n = len(RECORDS)
    check("ZERO TOFINISH clears an integer defined after it",
          tables.get("ZK") == {"Total": [n, n], "k zero": [n, n], "k seven": [0, 0]},
          tables.get("ZK"))
    check("ZERO TOFINISH clears a real defined after it",
          tables.get("ZR") == {"Total": [n, n], "r zero": [n, n], "r kept": [0, 0]},
          tables.get("ZR"))

    report = ""
    path = os.path.join(work, "Job Report.txt")
    if os.path.exists(path):
        with open(path, encoding="utf-8-sig", errors="replace") as f:
            report = f.read()
    both = sum(1 for r in RECORDS if r[0] == "1" and r[1] == "1")
    line = re.compile(r"^ {20}More than one value in single coded question/variable \$Q set to +1\+2$",
                      re.M)
    check("several codes into a single-coded variable make a report line per record",
          len(line.findall(report)) == both, (both, report[:2000]))
    check("and no run-log message", "F 468" not in log and " 468 " not in log, log)


def sheets_last_job(work):
    write_data(work, RECORDS)
    script = [
        "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2,", "FINISHCONTROL,",
        "STARTDATA,",
        "SERIALNUMBER $1-4,",
        "DEFINE S $ALL = T: 'all',",
        "DEFINE S $A = $5/1: 'one', T: 'blank',",
        "WRITE,",
        "FINISHDATA,",
        "STARTTABLES,",
        "TABULATE #A = $A * $ALL,",
        "FINISHTABLES,",
        "STARTSHEETS,",
        "FINISHSHEETS,"]
    ok, log = run(work, script)
    check("the job ending in a SHEETS stage runs", ok, log)
    tables = read_csv_tables(os.path.join(work, "Job Tables.csv"))
    ones = sum(1 for r in RECORDS if r[0] == "1")
    n = len(RECORDS)
    want = {"Total": [n, n], "one": [ones, ones], "blank": [n - ones, n - ones]}
    check("a last SHEETS stage prints the tables before it", tables.get("A") == want,
          (tables, want, log))


def form_specification_job(work):
    # The program runs from a folder of its own, so that the folder can
    # hold a form specification without touching the build.
    folder = os.path.join(work, "program")
    os.mkdir(folder)
    program = os.path.join(folder, os.path.basename(PROGRAM))
    shutil.copy(PROGRAM, program)
    with open(os.path.join(folder, "formspec.stp"), "w", newline="") as f:
        f.write("SERIALNUMBER $1-4,\r\nDEFINE I $ORDER = 1,\r\n")
    with open(os.path.join(work, "formspec.stp"), "w", newline="") as f:
        f.write("DEFINE I $ORDER = 2,\r\n")
    write_data(work, RECORDS)
    script = [
        "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2,", "FINISHCONTROL,",
        "STARTDATA,",
        "DEFINE S $ALL = T: 'all',",
        "DEFINE S $O = $ORDER/1: 'program', $ORDER/2: 'script',",
        "WRITE,",
        "FINISHDATA,",
        "STARTTABLES,",
        "TABULATE #O = $O * $ALL,",
        "FINISHTABLES,"]
    ok, log = run(work, script, program)
    check("the job with two form specifications runs", ok, log)
    tables = read_csv_tables(os.path.join(work, "Job Tables.csv"))
    n = len(RECORDS)
    want = {"Total": [n, n], "program": [0, 0], "script": [n, n]}
    check("the script folder's form specification is read after the program folder's",
          tables.get("O") == want, (tables.get("O"), log))


def card(serial, number, text):
    line = [" "] * 80
    line[0:4] = "%04d" % serial
    line[9:9 + len(text)] = text
    line[78:80] = "%02d" % number
    return "".join(line)


def info_job(work):
    """The INFO lines of a card job's stages."""
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        for serial in range(1, 6):
            f.write(card(serial, 1, "1") + "\r\n" + card(serial, 2, "2") + "\r\n")
    script = [
        "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2,", "INFO,", "FINISHCONTROL,",
        "STARTDATA,",
        "SERIALNUMBER $1-4,",
        "CARDNUMBERS 1,2 INCOLUMNS 79-80,",
        "DEFINE S $ALL = T: 'all',",
        "DEFINE S $A = $110/1: 'one', T: 'other',",
        "DEFINE S $XTEMP = $210/2: 'two',",
        "WRITE,",
        "FINISHDATA,",
        "STARTTABLES,",
        "DEFINE S $B1 = $A/1: 'b',",
        "DEFINE S $B2 = $A/2: 'c',",
        "TABULATE #A = $A * $ALL,",
        "FINISHTABLES,"]
    ok, log = run(work, script)
    check("the INFO job runs", ok, log)
    lines = log.splitlines()
    entries = [int(m.group(1)) for m in (re.search(r"\tEntries (\d+)$", l) for l in lines) if m]
    check("both stages count the intermediate record's variables as their entries",
          len(entries) == 2 and entries[0] == entries[1], entries)
    for text in ("Card number location 79", "Card number columns 2",
                 "Bytes allocated to data index", "Bytes allocated to data (A) hold area 160",
                 "Tables pass 1 of 1", "Data lines 1"):
        check("the log has " + text, any(text in l for l in lines), log)


for job in (codes_so_far_job, sheets_last_job, form_specification_job, info_job):
    work = tempfile.mkdtemp(prefix="steps")
    try:
        job(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

print("%d check(s) failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)

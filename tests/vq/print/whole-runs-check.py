#!/usr/bin/python3
"""Whole runs of the headless run program that print tables: the compiled
job's DATA and TABLES stages run over a small card file and Tables.txt is
compared with its golden text; the counts of each stored value are also
recounted from the data here.

    whole-runs-check.py vq_run.exe wine-run fixtures-folder
"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile

PROGRAM, WINE_RUN, FIXTURES = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else "\n" + str(detail)))
    if not ok:
        failures.append(name)


def run_job(work, script, data):
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(script + [""]))
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in data))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = subprocess.run([WINE_RUN, PROGRAM, path], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=120)
    return result.returncode, result.stdout.decode("utf-8", "replace").replace("\r", "")


# Tables whose rows are the values met in the data: a text (6 characters,
# case-blind, room for 4 values, ranked by text ascending), a real (room for
# 3, two decimals) and an integer (room for 5, ranked by its counts).
VALUE_ROWS_SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE C$T(6) = $1-6,",
    "DEFINE S $G = $7/1: 'Male', $7/2: 'Female',",
    "DEFINE W $V = $8-10,",
    "DEFINE I $N = $8-10,",
    "WRITE,",
    "FINISHDATA,",
    "STARTTABLES,",
    "FORMAT=NDAT/NPGN,",
    "FORMAT=ICT 1,", "FORMAT=RNK 1,", "FORMAT=RNA,",
    "TABULATE #T1 = $T(4) * $G,",
    "FORMAT=ICT 0,", "FORMAT=RNK 0,", "FORMAT=DPW 2,",
    "TABULATE #T2 = $V(3) * $G,",
    "FORMAT=RNK 2,", "FORMAT=NRNA,",
    "TABULATE #T3 = $N(5) * $G,",
    "FINISHTABLES,",
]
VALUE_ROWS_DATA = ["pear  2  7", "apple 1  5", "apple 2  5", "plum  1 12", "kiwi  1  7",
                   "fig   2 12", "APPLE 1  9"]


def stored_counts(lines, room, key):
    """The values a list of `room` keeps (first met first) and their counts
    by sex, as Python counts them."""
    kept, counts = [], collections.defaultdict(lambda: [0, 0])
    for line in lines:
        value = key(line)
        if value not in kept:
            if len(kept) == room:
                continue
            kept.append(value)
        counts[value][int(line[6]) - 1] += 1
    return kept, counts


work = tempfile.mkdtemp(prefix="valuerows")
try:
    status, out = run_job(work, VALUE_ROWS_SCRIPT, VALUE_ROWS_DATA)
    check("the value-rows job runs", status == 0, out)
    tables = os.path.join(work, "Job Tables.txt")
    got = open(tables, "rb").read() if os.path.exists(tables) else b""
    want = open(os.path.join(FIXTURES, "value-rows-run.txt"), "rb").read()
    check("Tables.txt of the value-rows job is the golden text", got == want,
          got.decode("utf-8", "replace"))
    # Lists that overflowed: the execution phase asks once per table and the
    # print phase once per table again (the run answers every question Yes).
    check("each full list is reported by both phases", out.count("M00804 ") == 4, out)

    text = got.decode("utf-8-sig", "replace").replace("\r", "")
    pages = [p for p in text.split("\f") if p.strip()]
    kept, counts = stored_counts(VALUE_ROWS_DATA, 4, lambda line: line[:6].strip().lower())
    rows = {}
    for line in pages[0].split("\n") if pages else []:
        fields = line.split()
        if len(fields) == 4 and fields[0] in kept:
            rows[fields[0]] = [int(v) if v != "-" else 0 for v in fields[2:]]
    check("the text table counts each kept text as Python does",
          rows == {k: counts[k] for k in kept} and list(rows) == sorted(kept), (rows, kept))
    kept, counts = stored_counts(VALUE_ROWS_DATA, 5, lambda line: int(line[7:10]))
    rows = {}
    for line in pages[2].split("\n") if len(pages) > 2 else []:
        fields = line.split()
        if len(fields) == 4 and fields[0].isdigit():
            rows[int(fields[0])] = [int(v) if v != "-" else 0 for v in fields[2:]]
    check("the integer table counts each value as Python does",
          rows == {k: counts[k] for k in kept}, (rows, dict(counts)))
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)

#!/usr/bin/python3
"""A small job compiled and executed by the headless run program: the
intermediate data file its DATA stage writes is read back by a decoder of
this script's own (header fields, the run encoding of the records, the
values of each variable), and the file is exported as CSV and read back by
Python's csv.

    idf-run-check.py vq_run.exe wine-run
"""
import csv
import os
import shutil
import struct
import subprocess
import sys
import tempfile

PROGRAM, WINE_RUN = sys.argv[1], sys.argv[2]
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else " " + str(detail)))
    if not ok:
        failures.append(name)


# Columns 1-3 A, 4-6 B, 7 the code of G, 8 the code of M.  M gets code 3
# too when G is 2; W is worked out from G.
SCRIPT = "\r\n".join([
    "STARTCONTROL,",
    "C(A)=JOB.ASC,",
    "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE I $A = $1-3,",
    "DEFINE I $B = $4-6,",
    "DEFINE S $G = $7/1: 'Male', $7/2: 'Female',",
    "DEFINE M $M = $8/1: 'X', $8/2: 'Y', $8/3: 'Z',",
    "DEFINE W $W = 0.25 * $G + 1,",
    "IF $G/2, MAKE $M/3,",
    "WRITE,",
    "FINISHDATA,",
    "",
])
ROWS = ["00102011", "12345622", "00700812", "99900011"]
# A, B, G, set of M codes, W
EXPECTED = [
    (1, 20, 1, {1}, 1.25),
    (123, 456, 2, {2, 3}, 1.5),
    (7, 8, 1, {2}, 1.25),
    (999, 0, 1, {1}, 1.25),
]
# Record layout: A and B two words each, G (2 bits from the top) and M
# (one bit a code) share a word, W a real of four words.
RECORD_WORDS = 9


def decode(stored, previous, count):
    """Decodes one stored record (format 4) against the previous one."""
    out, i = [], 0
    while len(out) < count:
        control = stored[i]
        i += 1
        n = control & 0x1FFF
        if control & 0x4000 == 0:
            out += stored[i:i + n]
            i += n
        elif control & 0x2000:
            out += previous[len(out):len(out) + n]
        else:
            out += [0] * n
        if control & 0x8000:
            rest = count - len(out)
            out += stored[i:i + rest]
            i += rest
    if len(out) != count or i != len(stored):
        raise ValueError("record does not fill its length exactly")
    return out


work = tempfile.mkdtemp(prefix="idfrun")
try:
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write(SCRIPT)
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(row + "\r\n" for row in ROWS))
    script = "Z:" + work.replace("/", "\\") + "\\Job.stp"

    def run(*arguments):
        result = subprocess.run([WINE_RUN, PROGRAM, *arguments, script],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
        return result.returncode, result.stdout.decode("utf-8", "replace")

    status, out = run()
    path = os.path.join(work, "kfile", "Job.idf")
    check("the run writes its IDF", os.path.exists(path), out)
    data = open(path, "rb").read() if os.path.exists(path) else b""
    if len(data) >= 200:
        state, variables, old_length, version, end, records, _, length = struct.unpack_from(
            "<hhhhiiii", data, 100)
        check("the header is complete, format 4, one record a data line",
              (state, version, records) == (1, 4, len(ROWS)), (state, version, records))
        check("the header's record length is the words of the record",
              length == RECORD_WORDS and old_length == 0, (length, old_length))
        check("the header counts the variables of the record", variables == 5, variables)
        check("end of data is the file's length in words", end * 2 == len(data), (end, len(data)))
        position, previous, decoded = 200, [0] * RECORD_WORDS, []
        try:
            while position < len(data):
                (n,) = struct.unpack_from("<i", data, position)
                stored = list(struct.unpack_from("<%dH" % n, data, position + 4))
                previous = decode(stored, previous, max(length, 0))
                decoded.append(previous)
                position += 4 + 2 * n
        except (ValueError, struct.error, IndexError) as error:
            check("the records decode", False, error)
        check("every record is stored", len(decoded) == len(ROWS), len(decoded))
        for number, (words, (a, b, g, m, w)) in enumerate(zip(decoded, EXPECTED), 1):
            if len(words) != RECORD_WORDS:
                check("record %d holds the values the script gave" % number, False, words)
                continue
            raw = struct.pack("<%dH" % RECORD_WORDS, *words)
            got_a, got_b = struct.unpack_from("<ii", raw, 0)
            codes = words[4]
            got_g = codes >> 14
            got_m = {k for k in (1, 2, 3) if codes & (0x2000 >> (k - 1))}
            (got_w,) = struct.unpack_from("<d", raw, 10)
            check("record %d holds the values the script gave" % number,
                  (got_a, got_b, got_g, got_m, got_w) == (a, b, g, m, w),
                  (got_a, got_b, got_g, got_m, got_w))

    status, out = run("-x", "3,2")
    csv_path = os.path.join(work, "Job CSV.csv")
    check("the run's data export as CSV", status == 0 and os.path.exists(csv_path), out)
    if status == 0 and os.path.exists(csv_path):
        with open(csv_path, encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
        check("the CSV names the variables", rows[0] == ["A", "B", "G", "M_1", "M_2", "M_3", "W"],
              rows[0])
        check("the CSV has a line a record", len(rows) == len(ROWS) + 1, len(rows))
        for number, (row, (a, b, g, m, w)) in enumerate(zip(rows[1:], EXPECTED), 1):
            want = [str(a), str(b), str(g)] + ["1" if k in m else "0" for k in (1, 2, 3)]
            ok = row[:6] == want and abs(float(row[6]) - w) < 1e-9
            check("CSV line %d holds the record's values" % number, ok, row)
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)

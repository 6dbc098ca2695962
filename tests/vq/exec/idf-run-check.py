#!/usr/bin/python3
"""A small job compiled and executed by the headless run program: the
intermediate data file its DATA stage writes is read back by a decoder of
this script's own (header fields, the run encoding of the records, the
values of each variable), and the file is exported as CSV and read back by
Python's csv.  A second job rewrites buffered records with WRITE BACK
before they reach the file.

    idf-run-check.py Tavir64Run.exe wine-run
"""
import csv
import os
import shutil
import struct
import sys
import tempfile
sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
import programs  # noqa: E402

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


# WRITE BACK: a line with 1 in column 7 gives A of the records written
# since the last flush its own value, one with 2 gives them its G and B;
# either then flushes the buffer with WRITE MARK(0).  Lines: G, A, code, B.
WRITEBACK_SCRIPT = "\r\n".join([
    "STARTCONTROL,",
    "C(A)=JOB.ASC,",
    "FINISHCONTROL,",
    "STARTDATA,",
    "DEFINE I $G = $1-3,",
    "DEFINE I $A = $4-6,",
    "DEFINE I $B = $8-10,",
    "WRITE,",
    "IF $7/1, WRITE BACK(0) $A,",
    "IF $7/2, WRITE BACK(0) $G.$B,",
    "IF $7/1, WRITE MARK(0),",
    "IF $7/2, WRITE MARK(0),",
    "FINISHDATA,",
    "",
])
WRITEBACK_ROWS = ["0010020003", "0040050006", "0070081009", "0100110012", "0130142015",
                  "0160170018", "0190200021"]


def writeback_expected(rows):
    """G, A and B of each record as the file should hold them."""
    out, buffered = [], []
    for row in rows:
        g, a, code, b = int(row[0:3]), int(row[3:6]), row[6], int(row[7:10])
        buffered.append([g, a, b])
        if code == "1":
            for record in buffered:
                record[1] = a
        elif code == "2":
            for record in buffered:
                record[0], record[2] = g, b
        if code in "12":
            out += buffered
            buffered = []
    return [tuple(r) for r in out + buffered]


def stored_records(data, length):
    """The records of a format 4 file, decoded one after the other."""
    position, previous, decoded = 200, [0] * length, []
    while position < len(data):
        (n,) = struct.unpack_from("<i", data, position)
        stored = list(struct.unpack_from("<%dH" % n, data, position + 4))
        previous = decode(stored, previous, length)
        decoded.append(previous)
        position += 4 + 2 * n
    return decoded


work = tempfile.mkdtemp(prefix="idfrun")
try:
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write(SCRIPT)
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(row + "\r\n" for row in ROWS))
    script = "Z:" + work.replace("/", "\\") + "\\Job.stp"

    def run(*arguments):
        result = programs.run([WINE_RUN, PROGRAM, *arguments, script], timeout=120)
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
        decoded = []
        try:
            decoded = stored_records(data, max(length, 0))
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

    # The WRITE BACK job in a folder of its own.
    back = os.path.join(work, "back")
    os.mkdir(back)
    with open(os.path.join(back, "Job.stp"), "w", newline="") as f:
        f.write(WRITEBACK_SCRIPT)
    with open(os.path.join(back, "JOB.ASC"), "w", newline="") as f:
        f.write("".join(row + "\r\n" for row in WRITEBACK_ROWS))
    result = programs.run([WINE_RUN, PROGRAM, "Z:" + back.replace("/", "\\") + "\\Job.stp"],
                          timeout=120)
    path = os.path.join(back, "kfile", "Job.idf")
    data = open(path, "rb").read() if os.path.exists(path) else b""
    got = []
    try:
        for words in stored_records(data, 6):
            got.append(struct.unpack("<iii", struct.pack("<6H", *words)))
    except (ValueError, struct.error, IndexError) as error:
        got = [error]
    check("WRITE BACK gives the records since the mark the listed values, in order",
          got == writeback_expected(WRITEBACK_ROWS),
          (got, result.stdout.decode("utf-8", "replace")[-400:]))
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)

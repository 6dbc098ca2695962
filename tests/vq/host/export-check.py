#!/usr/bin/python3
"""Whole export runs through the headless run program, judged by outside
readers.  The run files of a small job are built here from known values
(the intermediate data file by an encoder of this script's own); the run
then only exports ("X" step), and every export is read back: delimited files
by Python's csv and pandas, fixed files by pandas.read_fwf and PSPP's DATA
LIST FIXED at the map file's locations.  All must equal the values this
script put in.

    export-check.py Tavir64Run.exe wine-run
"""
import csv
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal

import pandas

import jobfiles

PROGRAM, WINE_RUN = sys.argv[1], sys.argv[2]
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else " " + str(detail)))
    if not ok:
        failures.append(name)


# ---- The job: variables and their records ----------------------------------
# (name, type, count, word position, first bit, bits)
VARIABLES = [
    ("SERIAL", 8, 0, 1, 0, 64),
    ("GENDER", 1, 2, 5, 0, 2),
    ("AGEGRP", 1, 12, 5, 2, 4),
    ("BRANDS", 2, 5, 5, 6, 5),
    ("SPEND", 4, 0, 6, 0, 32),
    ("WEIGHT", 3, 0, 8, 0, 64),
    ("NAME", 7, 8, 12, 0, 72),
    ("MANY", 2, 12, 17, 0, 12),
]
RECORD_WORDS = 17
MISSING_REAL = -1.7976931348623157e308
rng = random.Random(35)


def make_records(count):
    records = []
    for r in range(count):
        brands = sorted(rng.sample(range(1, 6), rng.choice([0, 1, 2, 2, 3])))
        many = sorted(rng.sample(range(1, 13), rng.choice([0, 1, 3])))
        weight = rng.choice([MISSING_REAL, 0.5, 1.00005, -2.25, 123.45678,
                             rng.uniform(-1000, 1000), 2.5e-5])
        records.append({
            "SERIAL": 1000 + r if r % 9 else 10**12 + r,
            "GENDER": rng.choice([0, 1, 2]),
            "AGEGRP": rng.choice([0, 3, 12]),
            "BRANDS": brands,
            "SPEND": rng.choice([-2**31, 0, 7, -45, 99999]),
            "WEIGHT": weight,
            "NAME": rng.choice(["", "Ann", "Bo Li", 'say"hi', "Zoe,Ng", "12345678"]),
            "MANY": many,
        })
    return records


def record_words(values):
    return jobfiles.record_words(VARIABLES, values, RECORD_WORDS)


def encode(record, previous):
    """Control words of the record compression: literal, copy and zero runs
    in random lengths, the last run sometimes followed by a literal tail."""
    out = []
    p = 0
    n = len(record)
    while p < n:
        length = rng.randint(1, n - p)
        if rng.random() < 0.25:  # the tail: the rest literally
            out.append(0x8000 | length)
            out.extend(record[p:p + length])
            out.extend(record[p + length:])
            return out
        run = record[p:p + length]
        if all(w == 0 for w in run) and rng.random() < 0.7:
            out.append(0x4000 | length)
        elif run == previous[p:p + length] and rng.random() < 0.7:
            out.append(0x6000 | length)
        else:
            out.append(length)
            out.extend(run)
        p += length
    return out


def one_word_runs(record, previous):
    """The longest valid stored form: a literal run of one word per word."""
    out = []
    for w in record:
        out += [1, w]
    return out


def write_job(folder, records, idf_version=4, encoder=None):
    jobfiles.write_step_file(folder)
    jobfiles.write_run_file(folder, "icf",
                            jobfiles.code_file([jobfiles.variable_record(v) for v in VARIABLES]))
    # The labels file holds the run's description record, as every compiled
    # run's does (the batch export of the run describes it).
    jobfiles.write_run_file(folder, "ilf", jobfiles.labels_header() + jobfiles.DESCRIPTION)
    stored = []
    previous = [0] * RECORD_WORDS
    for values in records:
        words = record_words(values)
        stored.append((encoder or encode)(words, previous))
        previous = words
    jobfiles.write_run_file(folder, "idf", jobfiles.data_file(len(VARIABLES), RECORD_WORDS, stored,
                                                              idf_version))


def run(folder, *arguments, expect=(0,)):
    return jobfiles.run(WINE_RUN, PROGRAM, folder, *arguments, expect=expect)


# ---- Expected texts ---------------------------------------------------------
def fixed_real(v, decimals=4):
    return str(Decimal(v).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP))


def expected_fields(values, spread=False, one_column=False, slots=None):
    """The delimited fields of one record, as texts before trimming."""
    out = []
    for name, vtype, count, *_ in VARIABLES:
        v = values[name]
        if vtype == 1:
            out.append(str(v) if v else "")
        elif vtype == 2:
            if one_column:
                if not v:
                    out.append("")
                elif spread:
                    # each code right-aligned in the variable's width
                    width = len(str(count))
                    out.append('"' + ";".join(str(c).rjust(width) for c in v) + '"')
                else:
                    out.append('"' + "".join("1" if c in v else "0" for c in range(1, count + 1)) + '~"')
            elif spread:
                for s in range(1, slots[name] + 1):
                    out.append(str(v[s - 1]) if len(v) >= s else "")
            else:
                for c in range(1, count + 1):
                    out.append(("1" if c in v else "0") if v else "")
        elif vtype == 3:
            out.append("" if v == MISSING_REAL else fixed_real(v))
        elif vtype == 4:
            out.append("" if v == -2**31 else str(v))
        elif vtype == 8:
            out.append(str(v))
        elif vtype == 7:
            out.append('"' + v.replace('"', " ").rstrip() + '"')
    return out


def names(spread=False, one_column=False, slots=None):
    out = []
    for name, vtype, count, *_ in VARIABLES:
        if vtype == 2 and not one_column:
            n = slots[name] if spread else count
            out += ["%s_%d" % (name, i) for i in range(1, n + 1)]
        else:
            out.append(name)
    return out


def read_map(path):
    """Field name -> (kind letter, location, width, repeats) from a map file."""
    fields = {}
    with open(path, encoding="utf-8-sig", newline="") as f:
        lines = f.read().split("\r\n")
    start = lines.index("field name                            type location width repeats")
    for line in lines[start + 1:]:
        if not line:
            continue
        parts = line.split()
        fields[parts[1]] = (parts[2], int(parts[3]), int(parts[4]),
                            int(parts[5]) if len(parts) > 5 else 0)
    return fields


def fixed_value_text(values, name, kind, width):
    vtype = dict((v[0], v[1]) for v in VARIABLES)[name]
    v = values[name]
    if vtype == 1:
        return str(v) if v else ""
    if vtype == 3:
        return "" if v == MISSING_REAL else fixed_real(v)
    if vtype == 4:
        return "" if v == -2**31 else str(v)
    if vtype == 8:
        return str(v)
    if vtype == 7:
        return v
    return ""


# ---- The checks ---------------------------------------------------------------
records = make_records(40)
slots = {"BRANDS": max(len(r["BRANDS"]) for r in records),
         "MANY": max(len(r["MANY"]) for r in records)}
work = tempfile.mkdtemp()
write_job(work, records)

# The step file's X step leaves the type to the user: a background run
# exports the run's description (type 9) and shows no dialog.
status, out = run(work)
check("a batch export shows no dialog and describes the run",
      status == 0 and "box:" not in out and os.path.exists(os.path.join(work, "Job Balwent.krfx")),
      out[-400:])

# CSV with a header line: pandas with its defaults reads names and values,
# and Python's csv finds as many fields on each data line as in the header
# (a separator ending the data lines would make pandas take the first
# column as the index and shift every name by one).
status, out = run(work, "-x", "3,2")
check("csv run status", status == 0, out[-400:])
frame = pandas.read_csv(os.path.join(work, "Job CSV.csv"), encoding="utf-8-sig", dtype=str,
                        keep_default_na=False)
check("csv header names", list(frame.columns) == names(), list(frame.columns))
check("csv index is the row number", list(frame.index) == list(range(len(records))),
      list(frame.index)[:5])
with open(os.path.join(work, "Job CSV.csv"), encoding="utf-8-sig", newline="") as f:
    widths = {len(row) for row in csv.reader(f)}
check("csv lines all as wide as the header", widths == {len(names())}, widths)
expected = [[f.strip('"') for f in expected_fields(r)] for r in records]
got = [[c.strip() for c in row] for row in frame.values.tolist()]
check("csv values read by pandas", got == expected,
      next(((e, g) for e, g in zip(expected, got) if e != g), None))

# Without a header, ";" as the locale's separator, one column per
# multi-coded variable: Python's csv splits the lines.
status, out = run(work, "-s", ";", "-x", "3,1,onecolumn")
with open(os.path.join(work, "Job CSV.csv"), encoding="utf-8-sig", newline="") as f:
    rows = list(csv.reader(f, delimiter=";"))
expected = [[f.strip('"') for f in expected_fields(r, one_column=True)] for r in records]
got = [[c.strip() for c in row] for row in rows]
check("csv one column, ';' separator", status == 0 and got == expected,
      next(((e, g) for e, g in zip(expected, got) if e != g), status))
status, out = run(work, "-x", "3,1,onecolumn,spread")
with open(os.path.join(work, "Job CSV.csv"), encoding="utf-8-sig", newline="") as f:
    rows = list(csv.reader(f))
expected = [[f.strip('"').strip() for f in expected_fields(r, one_column=True, spread=True)]
            for r in records]
got = [[c.strip() for c in row] for row in rows]
check("csv one column spread", got == expected,
      next(((e, g) for e, g in zip(expected, got) if e != g), None))

# Spread fields measured: only as many slots as the records fill.
status, out = run(work, "-x", "3,2,spread")
frame = pandas.read_csv(os.path.join(work, "Job CSV.csv"), encoding="utf-8-sig", dtype=str,
                        keep_default_na=False)
check("spread slots measured", list(frame.columns) == names(spread=True, slots=slots),
      list(frame.columns))
expected = [[f.strip('"') for f in expected_fields(r, spread=True, slots=slots)] for r in records]
got = [[c.strip() for c in row] for row in frame.values.tolist()]
check("spread values", got == expected,
      next(((e, g) for e, g in zip(expected, got) if e != g), None))


def check_fixed(label, arguments, cards=False):
    status, out = run(work, "-x", arguments)
    suffix = "Fixed80" if cards else "Fixed"
    data = os.path.join(work, "Job %s.asc" % suffix)
    fields = read_map(os.path.join(work, "Job %s Map.txt" % suffix))
    with open(data, "rb") as f:
        lines = f.read().decode("cp1252").split("\r\n")[:-1]
    if cards:
        per = max(loc for _, loc, _, _ in fields.values()) // 100
        check(label + " card labels", all(
            lines[i * per + k][:7] == ("%05d%02d" % (i + 1, k + 1))[:7]
            for i in range(len(records)) for k in range(per)), lines[:2])
        lines = ["".join(lines[i * per + k].ljust(100) for k in range(per)).rjust(100 * (per + 1))
                 for i in range(len(records))]
    ok = status == 0 and len(lines) == len(records)
    specs, columns = [], []
    for name, (kind, location, width, repeats) in fields.items():
        if kind in "M":
            continue
        specs.append((location - 1, location - 1 + width))
        columns.append(name)
    frame = pandas.read_fwf(io.StringIO("\n".join(lines)), colspecs=specs, names=columns,
                            dtype=str, keep_default_na=False, header=None)
    bad = None
    for i, values in enumerate(records):
        for name in columns:
            kind, location, width, _ = fields[name]
            want = fixed_value_text(values, name, kind, width)
            if frame.at[i, name].strip() != want.strip():
                bad = bad or (i, name, frame.at[i, name], want)
        for name in ("BRANDS", "MANY"):
            kind, location, width, _ = fields[name]
            cell = lines[i][location - 1:location - 1 + width]
            count = width
            want = "".join("1" if c in values[name] else "0" for c in range(1, count + 1)) \
                if values[name] else " " * count
            if cell != want:
                bad = bad or (i, name, cell, want)
    check(label + " read by pandas at the map's locations", ok and bad is None, bad or out[-300:])
    return fields, data


fields, data = check_fixed("fixed measured", "2")
fields_max, _ = check_fixed("fixed maximum sizes", "2,1,max")
check("maximum sizes", fields_max["WEIGHT"][2] == 20 and fields_max["SPEND"][2] == 10 and
      fields_max["SERIAL"][2] == 15, fields_max)
check_fixed("fixed cards", "1", cards=True)

# PSPP reads the fixed export at the map's locations.
fields, data = check_fixed("fixed for PSPP", "2")
spec = " ".join("%s %d-%d%s" % (name, loc, loc + width - 1,
                                " (A)" if name == "NAME" else "")
                for name, (kind, loc, width, _) in fields.items() if kind != "M")
syntax = os.path.join(work, "read.sps")
listing = os.path.join(work, "pspp.csv")
with open(syntax, "w") as f:
    f.write("DATA LIST FIXED FILE='%s' /%s.\n" % (data, spec))
    f.write("SAVE TRANSLATE /OUTFILE='%s' /TYPE=CSV /FIELDNAMES /REPLACE.\n" % listing)
result = subprocess.run(["pspp", "-O", "format=txt", "-o", os.path.join(work, "pspp.txt"), syntax],
                        capture_output=True)
ok = result.returncode == 0 and os.path.exists(listing)
bad = None
if ok:
    frame = pandas.read_csv(listing, dtype=str, keep_default_na=False)
    for i, values in enumerate(records):
        for name in ("SERIAL", "GENDER", "AGEGRP", "SPEND", "WEIGHT"):
            want = fixed_value_text(values, name, "", 0)
            cell = frame.at[i, name].strip()
            if want == "":
                same = cell == ""
            else:
                same = cell != "" and abs(float(cell) - float(want)) <= 5e-5
            if not same:
                bad = bad or (i, name, cell, want)
check("PSPP DATA LIST FIXED reads the fixed export", ok and bad is None,
      bad or result.stdout[-300:])

# The DTV entry list as written, and read back in size modes 3 and 4.
status, out = run(work, "-x", "8")
with open(os.path.join(work, "Job.dtv"), "rb") as f:
    dtv = f.read().decode("cp1252")
expected_dtv = "".join(
    "%-30s,%s,%5d,%s,%5d,%5d,%5d,\r\n" % line for line in [
        ("SERIAL", "I", 0, "I", len(str(max(r["SERIAL"] for r in records))), 0, 1),
    ])
first = dtv.split("\r\n")[0] + "\r\n"
check("DTV line layout", status == 0 and first == expected_dtv and
      all(len(line) == 59 for line in dtv.split("\r\n")[:-1]), (first, expected_dtv))
# A list naming two entries, in another order and one unknown: only those
# two are written, in the list's order, with the list's sizes.
windows_dtv = "Z:" + os.path.join(work, "pick.dtv").replace("/", "\\")
with open(os.path.join(work, "pick.dtv"), "wb") as f:
    f.write(b"spend                         ,I,    0,I,    8,    0,    5,\r\n"
            b"GONE                          ,I,    0,I,    3,    0,    1,\r\n"
            b"GENDER                        ,S,    2,S,    2,    0,   20,\r\n")
for mode, option in (("3", "dtv"), ("4", "dtvcolumns")):
    status, out = run(work, "-x", "2,1,%s=%s" % (option, windows_dtv))
    with open(os.path.join(work, "Job Fixed.asc"), "rb") as f:
        lines = f.read().decode("cp1252").split("\r\n")[:-1]
    if mode == "3":
        want = ["%8s%2s" % ("" if r["SPEND"] == -2**31 else r["SPEND"],
                            r["GENDER"] or "") for r in records]
    else:
        want = [("%8s" % ("" if r["SPEND"] == -2**31 else r["SPEND"])).rjust(12) +
                " " * 7 + "%2s" % (r["GENDER"] or "") for r in records]
    check("DTV size mode " + mode, status == 0 and lines == want, (lines[:3], want[:3], out[-300:]))

# Map file of a CSV export, exact.
status, out = run(work, "-x", "3,2,onecolumn")
with open(os.path.join(work, "Job CSV Map.txt"), "rb") as f:
    text = f.read().decode("utf-8-sig")
serial_width = len(str(max(r["SERIAL"] for r in records)))
spend_width = max(len(str(r["SPEND"])) for r in records if r["SPEND"] != -2**31)
weight_width = max(len(fixed_real(r["WEIGHT"])) for r in records if r["WEIGHT"] != MISSING_REAL)
want = ("\r\nfield name                            type location width repeats\r\n" +
        "".join("%5d %-30s     %s   %6d %6d\r\n" % row for row in [
            (1, "SERIAL", "I", 1, serial_width), (2, "GENDER", "S", 2, 1),
            (3, "AGEGRP", "S", 3, 2), (4, "BRANDS", "M", 4, 5), (5, "SPEND", "I", 5, spend_width),
            (6, "WEIGHT", "W", 6, weight_width), (7, "NAME", "C", 7, 10),
            (8, "MANY", "M", 8, 12)]))
check("CSV map file", text == want, (text, want))

# A type-1 field wider than a card's 73 columns is refused with 756.
wide_vars = VARIABLES
VARIABLES = [("LONGTEXT", 7, 80, 1, 0, 648)]
RECORD_WORDS = 41
write_job(work, [{"LONGTEXT": "x" * 80}])
status, out = run(work, "-x", "1", expect=(5,))
check("a field wider than a card ends with 756", status == 5 and "M00756" in out and
      "LONGTEXT" in out, out[-400:])
VARIABLES, RECORD_WORDS = wide_vars, 17

# Another writer may store each word as a run of its own: twice the record's
# words, more than this system's encoder ever writes, and still sound.
write_job(work, records, encoder=one_word_runs)
status, out = run(work, "-x", "3,2")
got = None
if status == 0:
    frame = pandas.read_csv(os.path.join(work, "Job CSV.csv"), encoding="utf-8-sig", dtype=str,
                            keep_default_na=False)
    got = [[c.strip() for c in row] for row in frame.values.tolist()]
expected = [[f.strip('"') for f in expected_fields(r)] for r in records]
check("records stored as one-word runs", got == expected, out[-300:])

# IDFs of other versions and damaged ones: their message, status 5.
for version, message in ((5, "M00158"), (3, "M00159")):
    write_job(work, records[:3], idf_version=version)
    status, out = run(work, "-x", "3,2", expect=(5,))
    check("IDF version %d refused" % version, status == 5 and message in out, out[-300:])
write_job(work, records[:3])
path = os.path.join(work, "kfile", "Job.idf")
with open(path, "r+b") as f:
    f.seek(200)
    f.write(struct.pack("<i", 100000))
status, out = run(work, "-x", "3,2", expect=(5,))
check("damaged IDF record refused", status == 5 and "M00751" in out, out[-300:])

# A locked output: the file cannot be made, its message, status 5.
write_job(work, records[:3])
os.remove(os.path.join(work, "Job CSV.csv"))
os.mkdir(os.path.join(work, "Job CSV.csv"))
status, out = run(work, "-x", "3,2", expect=(5,))
check("an output that cannot be made fails the run", status == 5 and "Job CSV.csv" in out,
      out[-300:])

shutil.rmtree(work, ignore_errors=True)
print("export checks: %d failed" % len(failures))
sys.exit(1 if failures else 0)

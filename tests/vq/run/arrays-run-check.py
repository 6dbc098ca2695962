#!/usr/bin/python3
"""A job through the headless run program whose DATA stage keeps values in
arrays of every element type: it zeroes them, stores into I, W, J, S and M
elements (by constant and variable indexes, from expressions, code lists
and ORDEFINE), reads elements back in expressions, tests them in
conditions (values, ranges, B, comparisons with numbers and with other
elements on either side) and zeroes one again before testing it.  The
tables are read from Tables.csv with Python's csv and compared with counts
worked out here from the same records.

    arrays-run-check.py Tavir64Run.exe wine-run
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


# Record layout: serial 1-4, a code 0..3 in 5, an index 1..3 in 6, a
# number 00..99 in 7-8, a code 1..5 in 9.
SCRIPT = [
    "STARTCONTROL,", "C(A)=JOB.ASC,", "CSV2,", "FINISHCONTROL,",
    "STARTDATA,",
    "SERIALNUMBER $1-4,",
    "ARRAYTEMP I $IA(3),",
    "ARRAYTEMP W $WA(2,3),",
    "ARRAYTEMP J $JA(3),",
    "ARRAYTEMP S $SA(3)(4),",
    "ARRAYTEMP M $MA(2)(5),",
    # Array space outlives the record: every record starts from zero.
    "ZERO $IA.$WA.$JA.$SA.$MA,",
    "DEFINE S $ALL = T: 'all',",
    "DEFINE I $B = $6,",
    "DEFINE $IA($B) = $7-8,",
    "DEFINE $WA(2,$B) = $7-8 / 4,",
    "DEFINE $JA(3) = $IA($B) * 1000000 + 7,",
    # A code list whose conditions read other elements before the store.
    "DEFINE $SA($B) = $IA($B)/0..24, $IA($B)/25..49, $5/3, $9/5,",
    "DEFINE $MA(1) = $9/1, $9/2, $9/3..5, $5/3, $6/1,",
    "DEFINE $MA(2) = $5/1, $5/2, $5/3, $6/1, $6/2,",
    "ORDEFINE $MA(2) = $SA($B)/1, $9/1, $9/2, $9/3, $9/4,",
    "DEFINE I $SUM = $WA(2,$B) * 4 + $IA(1) + $IA(2) + $IA(3),",
    "DEFINE W $HALF = $JA(3) / 2,",
    "DEFINE S $T1 = $IA($B)/0..49: 'low', $IA($B)/50..99: 'high',",
    "DEFINE S $T2 = $SA($B)/1: 's1', $SA($B)/2: 's2', $SA($B)/3: 's3', $SA($B)/B: 'sb',",
    "DEFINE S $T3 = $MA(1)/1: 'm1', $MA(1)/3..5: 'm35', $MA(1)/B: 'mb',",
    "DEFINE S $T4 = $WA(2,$B).GT.12.5: 'wgt', $WA(2,$B).LE.12.5: 'wle',",
    "DEFINE S $T5 = $IA(1).GT.$IA(2): 'gt', $IA(1).EQ.$IA(2): 'eq', $IA(1).LT.$IA(2): 'lt',",
    # An element on the right of a comparison, against a field.
    "DEFINE S $T6 = $7-8.GT.$IA(1): 'fgt', $7-8.EQ.$IA(1): 'feq', $7-8.LT.$IA(1): 'flt',",
    "DEFINE S $T7 = $SUM/0..99: 'lt100', $SUM/100..198: 'ge100', $SUM/199..999: 'more',",
    "DEFINE S $T8 = $JA(3)/7..25000007: 'jlow', $JA(3)/25000008..99000007: 'jhigh',",
    "DEFINE S $T9 = $HALF.GT.25000000: 'hbig', $HALF.LE.25000000: 'hsmall',",
    "DEFINE M $T10 = $MA(2): 'o1;o2;o3;o4;o5',",
    "DEFINE M $T11 = $MA(1)/2-4, $SA($B): 'a2;a3;a4;b1;b2;b3;b4',",
    # The codes of an M element counted, alone and in a list that is
    # building its own codes meanwhile.
    "DEFINE S $T13 = $MA(2)/M: 'many', $MA(2)/S: 'one', $MA(2)/C0: 'none',",
    "DEFINE M $T14 = $5/1, $MA(2)/C2..3, $MA(1)/S, $6/2, $MA(2)/C1-3: 'a1;c23;s;b2;n1;n2;n3',",
    "ZERO $IA,",
    "DEFINE S $T12 = $IA($B)/0: 'zeroed', $IA($B)/1..99: 'kept',",
    "WRITE,",
    "FINISHDATA,",
    "STARTTABLES,",
] + ["TABULATE #T%d = $T%d * $ALL," % (k, k) for k in range(1, 15)] + ["FINISHTABLES,"]


def read_csv_tables(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    tables, current = {}, None
    for record in records:
        if record[0] == "TB":
            current = tables.setdefault(record[1], {})
        elif record[0] in ("RT", "RW") and current is not None:
            current[record[1]] = [int(float(v)) if v else 0 for v in record[2:]]
    return tables


def first_code(tests):
    for code, test in enumerate(tests, 1):
        if test:
            return code
    return 0


def table(records, labels, codes_of):
    rows = {"Total": [len(records)] * 2}
    for label in labels:
        rows[label] = [0, 0]
    for r in records:
        for code in codes_of(r):
            rows[labels[code - 1]] = [v + 1 for v in rows[labels[code - 1]]]
    return rows


rng = random.Random(74)
records = []
for serial in range(1, 121):
    records.append({"serial": serial, "a": rng.randint(0, 3), "b": rng.randint(1, 3),
                    "n": rng.choice([0, 1, 12, 13, 24, 25, 49, 50, 51, 77, 99] +
                                    [rng.randint(0, 99)] * 4),
                    "m": rng.randint(1, 5)})

# The model of one record's arrays after the statements above.
for r in records:
    a, b, n, m = r["a"], r["b"], r["n"], r["m"]
    ia = [0, 0, 0]
    ia[b - 1] = n
    wa = n / 4
    ja3 = n * 1000000 + 7
    sa = first_code([0 <= n <= 24, 25 <= n <= 49, a == 3, m == 5])
    ma1 = {c for c, t in enumerate([m == 1, m == 2, 3 <= m <= 5, a == 3, b == 1], 1) if t}
    ma2 = {c for c, t in enumerate([a == 1, a == 2, a == 3, b == 1, b == 2], 1) if t}
    ma2 |= {c for c, t in enumerate([sa == 1, m == 1, m == 2, m == 3, m == 4], 1) if t}
    total = wa * 4 + sum(ia)
    r["codes"] = {
        1: [first_code([n <= 49, n >= 50])],
        2: [first_code([sa == 1, sa == 2, sa == 3, sa == 0])],
        3: [first_code([1 in ma1, bool(ma1 & {3, 4, 5}), not ma1])],
        4: [first_code([wa > 12.5, wa <= 12.5])],
        5: [first_code([ia[0] > ia[1], ia[0] == ia[1], ia[0] < ia[1]])],
        6: [first_code([n > ia[0], n == ia[0], n < ia[0]])],
        7: [first_code([total <= 99, 100 <= total <= 198, 199 <= total <= 999])],
        8: [first_code([7 <= ja3 <= 25000007, 25000008 <= ja3 <= 99000007])],
        9: [first_code([ja3 / 2 > 25000000, ja3 / 2 <= 25000000])],
        10: sorted(ma2),
        11: sorted([c - 1 for c in ma1 if 2 <= c <= 4] + ([3 + sa] if sa else [])),
        12: [1],
        13: [first_code([len(ma2) > 1, len(ma2) == 1, not ma2])],
        14: sorted([c for c, t in enumerate([a == 1, 2 <= len(ma2) <= 3, len(ma1) == 1, b == 2],
                                            1) if t] + ([4 + len(ma2)] if 1 <= len(ma2) <= 3 else [])),
    }

LABELS = {
    1: ["low", "high"], 2: ["s1", "s2", "s3", "sb"], 3: ["m1", "m35", "mb"],
    4: ["wgt", "wle"], 5: ["gt", "eq", "lt"], 6: ["fgt", "feq", "flt"],
    7: ["lt100", "ge100", "more"], 8: ["jlow", "jhigh"], 9: ["hbig", "hsmall"],
    10: ["o1", "o2", "o3", "o4", "o5"], 11: ["a2", "a3", "a4", "b1", "b2", "b3", "b4"],
    12: ["zeroed", "kept"], 13: ["many", "one", "none"],
    14: ["a1", "c23", "s", "b2", "n1", "n2", "n3"],
}
WHAT = {
    1: "an I element stored at a variable index, tested by ranges",
    2: "an S element stored from a code list that reads another element",
    3: "an M element tested for a code, a range of codes and B",
    4: "a W element of two dimensions compared with a real number",
    5: "two I elements compared with each other",
    6: "a field compared with an element on the right",
    7: "elements of two types read in an expression",
    8: "a J element of a large value tested by ranges",
    9: "a J element read in an expression",
    10: "an M element stored and ORDEFINEd, taken whole",
    11: "a slice of an M element and a whole S element as codes",
    12: "an array zeroed again",
    13: "an M element's codes counted by M, S and C",
    14: "an M element's codes counted inside a list building its own",
}

work = tempfile.mkdtemp(prefix="arrays")
try:
    with open(os.path.join(work, "Job.stp"), "w", newline="") as f:
        f.write("\r\n".join(SCRIPT + [""]))
    with open(os.path.join(work, "JOB.ASC"), "w", newline="") as f:
        f.write("".join("%04d%d%d%02d%d\r\n" % (r["serial"], r["a"], r["b"], r["n"], r["m"])
                        for r in records))
    path = "Z:" + work.replace("/", "\\") + "\\Job.stp"
    result = programs.run([WINE_RUN, PROGRAM, path], timeout=120)
    log = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check("the job with arrays runs", result.returncode == 0 and "VQ run completed" in log
          and "faulty" not in log.lower(), log)
    csv_path = os.path.join(work, "Job Tables.csv")
    tables = read_csv_tables(csv_path) if os.path.exists(csv_path) else {}
    for k in range(1, 15):
        want = table(records, LABELS[k], lambda r: [c for c in r["codes"][k] if c])
        got = tables.get("T%d" % k)
        check(WHAT[k], got == want, (got, want))
finally:
    shutil.rmtree(work, ignore_errors=True)

print("%d check(s) failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)

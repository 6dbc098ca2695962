#!/usr/bin/python3
"""Writes demo/Demo.asc, the records of the demonstration survey, at the
columns its master file gives (Demo.kdf):

    1-5    serial, zero-filled
    10     Q1   shop used most, code 1-5
    11-14  Q2   bought last week, codes 1-4 one a column, ascending
    20-21  Q3   visits last month, 0-99
    22-28  Q4   spend last month, two decimals, zero-filled
    30-37  Q5   last visit, YYYYMMDD
    40-59  Q6   first name
    60-62  V1   visits including this one (Q3 + 1)
    70-72  G1A  staff rating (1 good, 2 fair, 3 poor) of the corner shop,
                the supermarket and the market

Every record is one line of 100 characters (the job's record length) and
CR LF.  The seed is fixed, so the file only changes when this script does.

    make-demo-data.py [records] [output]
"""
import random
import sys

RECORD_LENGTH = 100
NAMES = ["Anna", "Ben", "Clara", "David", "Emma", "Farid", "Grace", "Hugo", "Ines", "Jamal",
         "Kate", "Liam", "Maria", "Noah", "Olga", "Pavel", "Rosa", "Sam", "Tara", "Yusuf"]


def record(serial, rng):
    line = [" "] * RECORD_LENGTH

    def put(column, text):
        line[column - 1:column - 1 + len(text)] = list(text)

    put(1, "%05d" % serial)
    shop = rng.choices([1, 2, 3, 4, 5], weights=[20, 40, 15, 15, 10])[0]
    put(10, str(shop))
    bought = [code for code, share in ((1, 0.7), (2, 0.6), (3, 0.35), (4, 0.45))
              if rng.random() < share]
    put(11, "".join(str(code) for code in bought))
    visits = min(99, int(rng.expovariate(1 / 6)))
    put(20, "%02d" % visits)
    spend = round(rng.uniform(0, 60) * (visits + 1), 2) if visits else 0.0
    put(22, "%07.2f" % min(spend, 5000))
    put(30, "2026%02d%02d" % (rng.randint(9, 11), rng.randint(1, 28)))
    put(40, rng.choice(NAMES).ljust(20))
    put(60, "%03d" % (visits + 1))
    # The supermarket's staff are rated a little lower than the others.
    for element, good in enumerate((0.6, 0.4, 0.55)):
        draw = rng.random()
        put(70 + element, "1" if draw < good else "2" if draw < good + 0.3 else "3")
    return "".join(line)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    output = sys.argv[2] if len(sys.argv) > 2 else "Demo.asc"
    rng = random.Random(20261215)
    with open(output, "w", newline="") as f:
        for serial in range(1, count + 1):
            f.write(record(serial, rng) + "\r\n")


if __name__ == "__main__":
    main()

"""Reads the sample copies written by raw_sample_program and PSPP's reading
of them, and compares every column with the records the program wrote.

The punch rows of the characters come from the card code itself (zones
12, 11 and 0 over the digit rows), not from the program's tables.
"""
import csv
import sys
from pathlib import Path

ROWS = ["12", "11", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"]
ROW_OF = {"&": "12", "-": "11"}  # the digits stand for their own rows


def card_rows(ch):
    """The punch rows of a character in the card code."""
    if ch == " ":
        return set()
    if ch.isdigit():
        return {ch}
    for first, zones in (("A", {"12"}), ("J", {"11"}), ("a", {"12", "0"}), ("j", {"12", "11"})):
        if first <= ch < chr(ord(first) + 9):
            return zones | {str(ord(ch) - ord(first) + 1)}
    for first, zones in (("S", {"0"}), ("s", {"11", "0"})):
        if first <= ch <= chr(ord(first) + 7):
            return zones | {str(ord(ch) - ord(first) + 2)}
    raise ValueError(f"no card code for {ch!r}")


def expected_records():
    records = []
    for serial in range(1, 31):
        text = "%04d%d%02d %c%c%c%c" % (serial, 1 + serial % 2, 18 + serial * 7 % 60,
                                         chr(ord("A") + serial % 26), chr(ord("B") + serial % 25),
                                         chr(ord("a") + serial % 26), chr(ord("0") + serial % 10))
        text = text.ljust(79) + "X"
        rows = [card_rows(ch) for ch in text]
        rows[7] = {"1", "3"} if serial % 2 == 0 else {"5"}
        chars = text[:7] + ("?" if serial % 2 == 0 else "5") + text[8:]
        records.append((serial, text, rows, chars))
    return records


def six_rows(value, first):
    return {ROWS[first + bit] for bit in range(6) if value & (0x20 >> bit)}


def coded_rows(line):
    """Columns of a .cbc line: blanks, row characters, /rows/ groups, characters."""
    columns, i = [], 0
    while i < len(line):
        ch = line[i]
        if ch == "/":
            end = line.index("/", i + 1)
            columns.append({ROW_OF.get(c, c) for c in line[i + 1:end] if c != " "})
            i = end + 1
        else:
            columns.append({ROW_OF[ch]} if ch in ROW_OF else card_rows(ch))
            i += 1
    return columns


def quantum_rows(line):
    """Columns of a .cbe line: characters up to DEL, "*" columns from the byte pairs after it."""
    text, _, pairs = line.partition(b"\x7f")
    columns, pair = [], 0
    for byte in text:
        if byte == ord("*"):
            columns.append(six_rows(pairs[pair] - 0x40, 0) | six_rows(pairs[pair + 1] - 0x40, 6))
            pair += 2
        else:
            columns.append(card_rows(chr(byte)))
    return columns


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def main(folder):
    folder = Path(folder)
    records = expected_records()

    asc = (folder / "sample.asc").read_bytes()
    if not asc.endswith(b"\r\n"):
        fail("sample.asc does not end its lines with CR LF")
    lines = asc.decode("ascii").split("\r\n")[:-1]
    if lines != [chars for _, _, _, chars in records]:
        fail("sample.asc differs from the records written")

    cbd = (folder / "sample.cbd").read_bytes().decode("ascii")
    if [cbd[i:i + 80] for i in range(0, len(cbd), 80)] != lines:
        fail("sample.cbd differs from the records written")

    coded = (folder / "sample.cbc").read_bytes().decode("ascii").split("\r\n")[:-1]
    quantum = (folder / "sample.cbe").read_bytes().split(b"\r\n")[:-1]
    for (serial, _, rows, _), cbc_line, cbe_line in zip(records, coded, quantum, strict=True):
        for name, columns in (("cbc", coded_rows(cbc_line)), ("cbe", quantum_rows(cbe_line))):
            columns += [set()] * (80 - len(columns))
            if columns != rows:
                bad = next(i for i in range(80) if columns[i] != rows[i])
                fail(f"sample.{name} record {serial} column {bad + 1}: {columns[bad]} not {rows[bad]}")

    for name in ("asc.csv", "cbd.csv"):
        with open(folder / name, newline="") as source:
            read = list(csv.DictReader(source))
        if len(read) != 30:
            fail(f"PSPP read {len(read)} records from {name}")
        for (serial, text, _, _), row in zip(records, read):
            want = {"serial": serial, "sex": int(text[4]), "age": int(text[5:7]),
                    "letters": text[8:12], "last": "X"}
            got = {"serial": int(row["serial"]), "sex": int(row["sex"]), "age": int(row["age"]),
                   "letters": row["letters"], "last": row["last"]}
            if got != want:
                fail(f"PSPP's {name} record {serial}: {got} not {want}")
    print("Python and PSPP read 30 records of .asc, .cbd, .cbc and .cbe as written")


if __name__ == "__main__":
    main(sys.argv[1])

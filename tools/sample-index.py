#!/usr/bin/env python3
"""Builds a sample index file (.ksp, version 3) from a sample file of
card-image lines, so that a telephone job's index can be made from text.

usage: sample-index.py SAMPLE.asc OUT.ksp --serial 1-5 --telnum 10-25
                       [--point NAME:COLUMN ...] [--done SERIAL ...]

Every line of the sample is one sample.  A sample point's code is the
digit punched in its column (blank: 0).  The telephone-number key is the
number's digits behind a leading 1.  --done marks a sample as done (state
1, one try) for a demonstration of the counts.
"""
import argparse
import struct


def columns(text):
    first, last = (int(x) for x in text.split("-"))
    return first - 1, last


def number_key(text):
    digits = "".join(c for c in text if c.isdigit())[:17]
    return int("1" + digits) if digits else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sample")
    parser.add_argument("out")
    parser.add_argument("--serial", required=True)
    parser.add_argument("--telnum", required=True)
    parser.add_argument("--point", action="append", default=[])
    parser.add_argument("--done", action="append", type=int, default=[])
    args = parser.parse_args()

    data = open(args.sample, "rb").read()
    serial_at = columns(args.serial)
    telnum_at = columns(args.telnum)
    points = []
    for spec in args.point[:4]:
        name, column = spec.split(":")
        points.append((name, int(column) - 1))

    positions, statuses, fixed = [], [], []
    offset = 0
    for line in data.split(b"\r\n")[:-1] if data.endswith(b"\r\n") else data.split(b"\r\n"):
        length = len(line) + 2
        text = line.decode("ascii")
        serial = int(text[serial_at[0]:serial_at[1]])
        codes = []
        for _, column in points:
            c = text[column] if column < len(text) else " "
            codes.append(int(c) if c.isdigit() else 0)
        codes += [0] * (4 - len(codes))
        key = number_key(text[telnum_at[0]:telnum_at[1]])
        positions.append(struct.pack("<ii", offset, offset + length - 1))
        done = serial in args.done
        statuses.append(bytes([1 if done else 0, 1 if done else 0, 1 if done else 0, 0]))
        fixed.append(struct.pack("<q4h3q", serial, *codes, key, 0, 0))
        offset += length

    header = bytearray(160)
    struct.pack_into("<9i", header, 0, 160, 3, len(positions), 8, 4, 40, len(points), 1, 0)
    for i, (name, _) in enumerate(points):
        header[36 + i * 31:36 + i * 31 + len(name)] = name.encode("ascii")
    with open(args.out, "wb") as out:
        out.write(bytes(header) + b"".join(positions) + b"".join(statuses) + b"".join(fixed))


if __name__ == "__main__":
    main()

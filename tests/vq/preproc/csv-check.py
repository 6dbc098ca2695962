#!/usr/bin/env python3
"""Python's csv reader against the data set items of fixtures/csv-cases.txt:
the "same" rows must split alike, the "differs" rows (the intended
differences of the preprocessor's own rules) must not."""
import csv
import io
import pathlib
import sys

here = pathlib.Path(__file__).resolve().parent
failures = 0
for line in (here / "fixtures" / "csv-cases.txt").read_text(encoding="utf-8").splitlines():
    if not line or line.startswith("#"):
        continue
    kind, text, items = line.split("\t")
    text = text.replace("\\r", "\r").replace("\\n", "\n")
    python = "|".join(f for row in csv.reader(io.StringIO(text, newline="")) for f in row)
    if (python == items) != (kind == "same"):
        failures += 1
        print(f"{kind}: {text!r} python {python!r} data set {items!r}")
sys.exit(1 if failures else 0)

#!/usr/bin/env bash
# The quota file the program rewrites must read back in Python's csv
# module: a header of eleven fields, then one row of eleven per cell, the
# commas of a description inside its field, every line ended by CR LF.
# Usage: quota-csv-check.sh <telephone_tests.exe>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
source "$here/../support/programs.sh"
program_expect "[  PASSED  ] 1 test" env TAVIR_QUOTA_CSV_FOLDER="Z:$(echo "$out" | tr '/' '\\')" \
    "$here/../../tools/wine-run" "$1" --gtest_filter=QuotaTest.WritesAFileThatCsvReadersRead
python3 - "$out/written Quota.csv" <<'PY'
import csv, sys
with open(sys.argv[1], newline="", encoding="cp1252") as f:
    rows = list(csv.reader(f))
expected = [
    ["Quota V2", "Entry", "Response", "Description", "Wanted", "Saved", "Rejected",
     "Finished", "Finished %", "Progress", "Progress %"],
    ["TARGET", "Q1", "1", "Men, 18-34", "10", "6", "1", "2", "80", "1", "50"],
    ["ALL", "Q1", "2", 'Say "yes" now', "", "0", "0", "0", "0", "0", "0"],
]
if rows != expected:
    sys.exit(f"csv read {rows!r}, expected {expected!r}")
with open(sys.argv[1], "rb") as f:
    data = f.read()
if data.count(b"\r\n") != 3 or not data.endswith(b"\r\n"):
    sys.exit(f"lines must end in CR LF: {data!r}")
print("Python's csv module reads the quota file:", rows)
PY

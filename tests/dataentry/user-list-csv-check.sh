#!/usr/bin/env bash
# The user list the program appends to must read back in Python's csv
# module: one row per user, two fields, names with commas and quotes whole.
# Usage: user-list-csv-check.sh <dataentry_tests.exe>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
source "$here/../support/programs.sh"
program_expect "[  PASSED  ] 1 test" env TAVIR_USER_LIST_FOLDER="Z:$(echo "$out" | tr '/' '\\')" \
    "$here/../../tools/wine-run" "$1" --gtest_filter=UserListTest.WritesAListThatCsvReadersRead
python3 - "$out/User Numbers.csv" <<'PY'
import csv, sys
with open(sys.argv[1], newline="", encoding="cp1252") as f:
    rows = list(csv.reader(f))
expected = [["10", "Anne"], ["11", "Smith, J"], ["12", 'O"Brien'], ["13", "Zoë"]]
if rows != expected:
    sys.exit(f"csv read {rows!r}, expected {expected!r}")
with open(sys.argv[1], "rb") as f:
    data = f.read()
if data.count(b"\r\n") != 4 or not data.endswith(b"\r\n"):
    sys.exit(f"lines must end in CR LF: {data!r}")
print("Python's csv module reads the user list:", rows)
PY

#!/usr/bin/env bash
# Writes the sample records with the program (raw_sample_program, given as
# the first argument), then lets Python and PSPP read the character and
# coded-text copies and compare every value with what was written.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
windows_out="Z:$(echo "$out" | tr '/' '\\')"
"$top/tools/wine-run" "$1" "$windows_out" >"$out/program.txt" 2>&1 || true
if ! grep -q "^written" "$out/program.txt"; then
    cat "$out/program.txt"
    echo "the sample program did not write its files" >&2
    exit 1
fi
# PSPP reads the ASCII lines and the fixed 80-byte records at the columns
# of the layout and writes what it read as CSV for the comparison.
cat >"$out/read.sps" <<SPS
DATA LIST FILE='$out/sample.asc' FIXED /serial 1-4 sex 5 age 6-7 letters 9-12 (A) last 80 (A).
SAVE TRANSLATE /OUTFILE='$out/asc.csv' /TYPE=CSV /FIELDNAMES /REPLACE.
FILE HANDLE cards /NAME='$out/sample.cbd' /MODE=IMAGE /LRECL=80.
DATA LIST FILE=cards FIXED /serial 1-4 sex 5 age 6-7 letters 9-12 (A) last 80 (A).
SAVE TRANSLATE /OUTFILE='$out/cbd.csv' /TYPE=CSV /FIELDNAMES /REPLACE.
SPS
pspp -o "$out/pspp.txt" "$out/read.sps" 2>"$out/pspp-err.txt"
if grep -qiE "error|warning" "$out/pspp-err.txt" "$out/pspp.txt"; then
    cat "$out/pspp-err.txt" "$out/pspp.txt"
    echo "PSPP reported a problem" >&2
    exit 1
fi
python3 "$here/outside-check.py" "$out"

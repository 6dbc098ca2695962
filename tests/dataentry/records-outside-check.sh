#!/usr/bin/env bash
# Outside readers of what the record store writes: PSPP reads a character
# data file with DATA LIST FIXED and finds the values stored, and Python's
# csv module reads the verbatim and history files.
# Usage: records-outside-check.sh <dataentry_tests.exe>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
source "$here/../support/programs.sh"
keep="Z:$(echo "$out" | tr '/' '\\')"
program_expect "[  PASSED  ] 2 tests" env TAVIR_DATA_KEEP="$keep" "$here/../../tools/wine-run" "$1" \
    --gtest_filter='RecordStoreTest.WrittenRecordsReadBack:RecordStoreTest.CardRecordsAreOneLinePerCard'
program_expect "[  PASSED  ] 1 test" env TAVIR_CSV_KEEP="$keep" "$here/../../tools/wine-run" "$1" \
    --gtest_filter=DataFilesTest.VerbatimAndHistoryFilesOpenWriteAndClose

cat >"$out/read.sps" <<SPS
DATA LIST FIXED FILE="$out/data.asc" /serial 1-5 i1 10-12 c1 14-19 (A).
LIST.
SPS
pspp -o "$out/list.txt" "$out/read.sps" 2>"$out/err.txt"
if grep -qiE "error|warning" "$out/err.txt" "$out/list.txt"; then
    cat "$out/err.txt" "$out/list.txt"
    echo "PSPP reported a problem" >&2
    exit 1
fi
for row in '|     1|11|x"y|' '|     2|22|two|' '|     3|33|x"y|'; do
    if ! grep -qF "$row" "$out/list.txt"; then
        cat "$out/list.txt"
        echo "PSPP did not read the row $row" >&2
        exit 1
    fi
done
echo "PSPP read the data file's three records"

# A record of the card layout: three lines, one per card.
cat >"$out/cards.sps" <<SPS
DATA LIST FIXED FILE="$out/cards.asc" RECORDS=3
  /1 serial 1-5 card1 6-7 i1 10-12
  /2 card2 6-7 i2 10-12
  /3 card3 6-7 c3 15-20 (A).
LIST.
SPS
pspp -o "$out/cards.txt" "$out/cards.sps" 2>"$out/err.txt"
if grep -qiE "error|warning" "$out/err.txt" "$out/cards.txt" \
        || ! grep -qF '|     7|    1|12|    2|345|    3|abc|' "$out/cards.txt"; then
    cat "$out/err.txt" "$out/cards.txt"
    echo "PSPP did not read the card record" >&2
    exit 1
fi
echo "PSPP read the card record"

python3 - "$out/verbatim.csv" "$out/history.csv" <<'PY'
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f))
if rows[0] != ["Serial", "<Date>", "<Time>", "<User>", "<Which>", "Entry", "Value", "<Verbatim>",
               "<VerbatimEntry>"]:
    sys.exit(f"verbatim header {rows[0]!r}")
if len(rows) != 2 or len(rows[1]) != 9:
    sys.exit(f"verbatim rows {rows!r}")
row = rows[1]
if row[0] != "00042" or row[5] != "V1" or row[6] != " " or row[8] != "V1" \
        or row[7] != 'She said "fine", then "été"':
    sys.exit(f"verbatim row {row!r}")
with open(sys.argv[2], newline="", encoding="cp1252") as f:
    rows = list(csv.reader(f))
if rows[0] != ["Date", "Time", "User", "Action", "Serial", "Value", "Extra1", "Extra2", "Extra3"]:
    sys.exit(f"history header {rows[0]!r}")
if [r[3] for r in rows[1:]] != ["Data open", "Data close"] or any(len(r) != 9 for r in rows):
    sys.exit(f"history rows {rows!r}")
if not rows[2][5].isdigit() or rows[2][6:9] != ["3", "0", "0"]:
    sys.exit(f"data close line {rows[2]!r}")
print("Python's csv module reads the verbatim and history files")
PY

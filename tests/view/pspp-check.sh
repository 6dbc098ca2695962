#!/usr/bin/env bash
# Runs the SPSS syntax that the view window copies from the fixture
# Tables.csv (the expected text of the copy test) through PSPP: it must run
# without an error or warning.  PSPP comes from apt-get install pspp.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
pspp -o "$out/out.txt" "$here/fixtures/tables.sps" 2>"$out/err.txt"
if grep -qiE "error|warning" "$out/err.txt" "$out/out.txt"; then
    cat "$out/err.txt" "$out/out.txt"
    echo "PSPP reported a problem" >&2
    exit 1
fi
grep -c "crosstabs" "$here/fixtures/tables.sps" | xargs echo "tables run:"
echo "PSPP ran the syntax without errors"

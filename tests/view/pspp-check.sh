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
# The crosstabulations hold the cells of the RW and RS rows of Tables.csv.
for cells in "|40.00|20.00|10.00| 70.00|" "|20.00|25.00|15.00| 60.00|" "| 1.90| 2.20| 2.50|  6.60|" \
             "|25.00|35.00| 60.00|" "|20.00|20.00| 40.00|"; do
    if ! grep -qF "$cells" "$out/out.txt"; then
        cat "$out/out.txt"
        echo "PSPP's tables lack the cells $cells" >&2
        exit 1
    fi
done
grep -c "crosstabs" "$here/fixtures/tables.sps" | xargs echo "tables run:"
echo "PSPP ran the syntax without errors"

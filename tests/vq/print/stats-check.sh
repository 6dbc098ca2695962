#!/usr/bin/env bash
# Writes the check's tables, runs the statistics over them under Wine and
# has scipy and numpy judge every figure.  Python's own packages come from
# apt-get install python3-scipy python3-numpy, so the system's python3 runs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
program="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
/usr/bin/python3 "$here/stats-check.py" cases >"$out/cases.txt"
source "$here/../../support/programs.sh"
program_run "$out/figures.txt" "$here/../../../tools/wine-run" "$program" <"$out/cases.txt"
/usr/bin/python3 "$here/stats-check.py" check "$out/cases.txt" "$out/figures.txt"

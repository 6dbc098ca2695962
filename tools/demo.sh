#!/usr/bin/env bash
# Builds the program and opens the demonstration job in it (edition 31).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/tools/setup.sh"
"$top/tools/build.sh"
source "$top/tools/display.sh"
cd "$top/demo"
echo "TAVIR 64 runs on display $DISPLAY; close its window to end"
/usr/lib/wine/wine64 "$top/build/src/Tavir64.exe" "$top/demo/Demo.kif"
code=$?
echo "TAVIR 64 ended with exit code $code"
exit $code

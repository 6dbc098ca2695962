#!/usr/bin/env bash
# Builds the program and opens the demonstration job in it (edition 31).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/tools/setup.sh"
"$top/tools/build.sh"
source "$top/tools/display.sh"
# The job is opened from a working copy in build/, so that the records keyed
# and the serials issued stay out of the source tree; remove build/demo-job
# to start again from the job as it stands in demo/.
job="$top/build/demo-job"
[ -d "$job" ] || cp -r "$top/demo" "$job"
cd "$job"
echo "TAVIR 64 runs on display $DISPLAY; close its window to end"
code=0
/usr/lib/wine/wine64 "$top/build/src/Tavir64.exe" "$job/Demo.kif" || code=$?
if [ "$code" -eq 0 ]; then
    echo "TAVIR 64 ended normally (exit code 0)"
else
    echo "TAVIR 64 could not start or failed (exit code $code)"
fi
exit $code

#!/usr/bin/env bash
# Checks the include directions, builds everything and runs every test
# under Wine and Xvfb.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/tools/check-layers"
"$top/tools/setup.sh"
"$top/tools/build.sh"
TAVIR_FORCE_XVFB=1
source "$top/tools/display.sh"
cd "$top/build"
ctest --output-on-failure -j "$(nproc)"

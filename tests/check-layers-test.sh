#!/usr/bin/env bash
# tools/check-layers passes on the tree and fails, naming the file and the
# include, on a small tree holding one fault at a time.
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
check="$top/tools/check-layers"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

if ! out="$("$check" 2>&1)"; then
    echo "FAIL: the tree itself is refused:"; echo "$out"; failures=$((failures + 1))
fi

# file | its include line | what the report must hold ("" = passes)
cases=(
    'src/core/Fault.cpp|#include "view/Viewed.h"|src/core/Fault.cpp:1: #include "view/Viewed.h": core may not include view'
    'src/project/Fault.cpp|#include "vq/host/Hosted.h"|project may not include vq/host'
    'src/vq/host/Fault.cpp|#include "vq/run/Driver.h"|vq/host may not include vq/run'
    'src/view/Fault.cpp|#include "../core/Base.h"|#include "../core/Base.h": write project includes from src/'
    'src/core/Fault.cpp|#include "Base.h"|#include "Base.h": no such file under src/'
    'tests/core/FaultTests.cpp|#include "view/Viewed.h"|tests/core/FaultTests.cpp:1: #include "view/Viewed.h": core may not include view'
    'src/vq/host/Fine.cpp|#include "project/Projected.h"|'
    'src/app/Fine.cpp|#include "vq/run/Driver.h"|'
    'tests/view/FineTests.cpp|#include "support/Helper.h"|'
)
for row in "${cases[@]}"; do
    IFS='|' read -r file line expected <<<"$row"
    rm -rf "$scratch/tree"
    for header in src/core/Base.h src/view/Viewed.h src/project/Projected.h src/vq/host/Hosted.h \
                  src/vq/run/Driver.h tests/support/Helper.h; do
        mkdir -p "$scratch/tree/$(dirname "$header")"
        : >"$scratch/tree/$header"
    done
    mkdir -p "$scratch/tree/$(dirname "$file")"
    printf '%s\n' "$line" >"$scratch/tree/$file"
    out="$("$check" --root "$scratch/tree" 2>&1)"
    status=$?
    if [[ -z "$expected" ]]; then
        if [[ $status -ne 0 ]]; then
            echo "FAIL: $file with $line refused: $out"; failures=$((failures + 1))
        fi
    elif [[ $status -eq 0 || "$out" != *"$expected"* ]]; then
        echo "FAIL: $file with $line: status $status, report: $out"; failures=$((failures + 1))
    fi
done

if [[ $failures -eq 0 ]]; then echo "check-layers: all cases pass"; fi
exit $((failures > 0))

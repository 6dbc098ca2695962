#!/bin/bash
# Times PSPP on the whole-run benchmark's job: the same data file (made by
# whole_run_bench in its folder) and the same 45 weighted 5x5 tables, as
# CROSSTABS with WEIGHT.  PSPP_OUTPUT names a file to keep its output in.
# Usage: pspp-crosstabs.sh path/to/bench.asc
set -e
data=${1:?the benchmark data file}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    echo "DATA LIST FILE='$data' FIXED /v1 1 v2 2 v3 3 v4 4 v5 5 v6 6 v7 7 v8 8 v9 9 v10 10 wt 11-14."
    echo "COMPUTE wt = wt / 1000."
    echo "WEIGHT BY wt."
    echo "CROSSTABS"
    for i in $(seq 1 10); do
        for j in $(seq $((i + 1)) 10); do
            echo "  /TABLES=v$i BY v$j"
        done
    done
    echo "  /CELLS=COUNT."
} > "$work/job.sps"
start=$(date +%s.%N)
pspp -o "$work/out.txt" "$work/job.sps"
end=$(date +%s.%N)
[ -z "$PSPP_OUTPUT" ] || cp "$work/out.txt" "$PSPP_OUTPUT"
echo "PSPP CROSSTABS, 45 weighted tables: $(echo "$end - $start" | bc) s"

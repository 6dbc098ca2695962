#!/usr/bin/env bash
# Runs every command of the README's sh blocks as a user would, so that the
# README cannot go stale: a program that opens a window is closed by the
# window closer once its start-up has settled (the closer prints what the
# user saw), and must end with exit code 0 with no catalogue message shown
# (an "M00nnn" box means the start-up met a fault, as message 107 did for a
# relative job name); a table run must end with status 0 and write its
# files.  The test command itself is not run again.  The working copies the
# commands make under build/ are moved aside first and put back after.
set -uo pipefail
closer="$1"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
source "$top/tests/support/programs.sh"
kept="$(mktemp -d)"
copies=(build/demo-job build/phone-job build/demo-project build/demo-copy build/demo-run)
for copy in "${copies[@]}"; do
    [ -e "$copy" ] && mv "$copy" "$kept/"
done
restore() {
    for copy in "${copies[@]}"; do
        rm -rf "$copy"
        [ -e "$kept/$(basename "$copy")" ] && mv "$kept/$(basename "$copy")" "$copy"
    done
    rm -rf "$kept"
}
trap restore EXIT

commands="$(awk '/^```sh$/ {inside = 1; next} /^```/ {inside = 0} inside && NF && !/^#/' README.md)"
[ -n "$commands" ] || { echo "FAILED: no commands found in README.md"; exit 1; }
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

while IFS= read -r command; do
    echo "=== $command"
    case "$command" in
    "bash tools/test.sh"*)
        echo "(the test command: it is what runs this check)"
        continue ;;
    esac
    program="$(grep -o 'Tavir64[_0-9A-Za-z]*\.exe' <<<"$command" | head -1)"
    [ "$command" != "${command#bash tools/demo.sh}" ] && program=Tavir64.exe
    if [ -z "$program" ]; then
        fail "no program named in: $command"
        continue
    fi
    if [ "$program" = Tavir64Run.exe ]; then
        status=0
        bash -c "$command" >"$kept/run.out" 2>"$kept/run.err" </dev/null || status=$?
        if [ "$status" -ne 0 ]; then
            fail "exit code $status: $command"
            program_show "the table run ended with status $status" "$kept/run.out" "$kept/run.err"
        fi
        for file in "Demo Tables.txt" "Demo Tables.csv" "Demo Tables.xml" "Demo Log.txt"; do
            [ -s "build/demo-run/$file" ] || fail "no $file after: $command"
        done
        if grep -q -- "-x 3,2" <<<"$command"; then
            for file in "Demo CSV.csv" "Demo SPSS.sps" "Demo SPSS.txt"; do
                [ -s "build/demo-run/$file" ] || fail "no $file after: $command"
            done
        fi
        sed 's/^/  /' "$kept/run.err"
        continue
    fi
    # A job that records its interviewer asks the user's number first.
    "$top/tools/wine-run" "$closer" "$program" 150 --answer "TAVIR - user number=7|anna" \
        >"$kept/closer.out" 2>&1 &
    closing=$!
    status=0
    timeout 240 bash -c "$command" >"$kept/command.out" 2>&1 </dev/null || status=$?
    wait "$closing" 2>/dev/null
    tr -d '\r' <"$kept/closer.out" | sed 's/^/  /'
    [ "$status" -eq 0 ] || { fail "exit code $status: $command"; tail -5 "$kept/command.out"; }
    grep -q '^main: ' "$kept/closer.out" || fail "no main window seen: $command"
    if grep -q '^box: #32770 "M[0-9]' "$kept/closer.out"; then
        fail "a catalogue message was shown: $command"
    fi
done <<<"$commands"

[ "$failures" -eq 0 ] || exit 1
echo "every README command ran"

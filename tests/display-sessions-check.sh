#!/usr/bin/env bash
# tools/display.sh as several scripts of one build use it at once.  A
# script that ends while another still runs (a README command inside the
# tests, a test group beside a whole run) must leave the other's programs
# running: ending the prefix's server ends them with status 1 and nothing
# printed.  The server a script leaves must be persistent even when a plain
# Wine start had begun one, which would shut down whenever its last program
# ended.  Scripts beside each other share one X display, and scripts
# starting their own Xvfb at the same moment get displays of their own.
# The check ends the prefix's server on purpose, so it runs alone.
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="$top/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_run="$top/tools/wine-run"
window_program="$1" # a test program whose splash test makes windows
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
check() { # what, then "ok" or what went wrong
    if [ "$2" = ok ]; then
        echo "passed: $1"
    else
        echo "FAILED: $1: $2"
        failures=$((failures + 1))
    fi
}

# The process id of the prefix's server (it works in a folder named by the
# prefix's device and inode), or nothing.
server_pid() {
    local place pid
    place="server-$(stat -c '%d %i' "$WINEPREFIX" | awk '{printf "%x-%x", $1, $2}')"
    for pid in $(pgrep -x wineserver64); do
        if [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$place" ]; then
            echo "$pid"
            return
        fi
    done
}

# A script inside another, and one beside it, end while the first script's
# program still runs.
result="$(
    source "$top/tools/display.sh" >/dev/null 2>&1
    "$wine_run" cmd.exe /c "ping -n 8 127.0.0.1" >/dev/null 2>&1 &
    long=$!
    sleep 1
    (source "$top/tools/display.sh"; "$wine_run" cmd.exe /c echo) >/dev/null 2>&1
    (source "$top/tools/display.sh"; "$wine_run" cmd.exe /c echo) >/dev/null 2>&1 &
    wait $!
    status=0
    wait "$long" || status=$?
    echo "$status"
)"
check "a script ending inside or beside another leaves its programs running" \
    "$([ "$result" = 0 ] && echo ok || echo "the other script's program ended with status $result")"

# A plain Wine start leaves a server that is not persistent; a script
# started while it runs must end up with a persistent one.
/usr/lib/wine/wineserver64 -k 2>/dev/null
/usr/lib/wine/wineserver64 -w 2>/dev/null
"$wine_run" cmd.exe /c echo >/dev/null 2>&1
result="$(
    source "$top/tools/display.sh" >/dev/null 2>&1
    pid="$(server_pid)"
    if [ -z "$pid" ]; then
        echo "no server runs"
    elif ! tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qx -- '-p'; then
        echo "the server runs as: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
    else
        echo ok
    fi
)"
check "a script started after a plain Wine start has a persistent server" "$result"

# Two scripts beside each other that would each start Xvfb (as tools/test.sh
# has them do) share one display: the prefix's Wine desktop is a window on
# one display, and a window of the prefix on another ends its program with
# an X error.
result="$(
    export TAVIR_FORCE_XVFB=1
    (source "$top/tools/display.sh"; echo "$DISPLAY" >"$scratch/first"; sleep 6) >/dev/null 2>&1 &
    for _ in $(seq 300); do [ -s "$scratch/first" ] && break; sleep 0.1; done
    (
        source "$top/tools/display.sh"
        echo "$DISPLAY" >"$scratch/second"
        "$wine_run" "$window_program" --gtest_filter=SplashTest.ThePictureWindowTellsItsOwnerWhenItGoes
    ) >"$scratch/window.out" 2>&1
    status=$?
    wait
    if [ "$(cat "$scratch/first")" != "$(cat "$scratch/second")" ]; then
        echo "displays $(cat "$scratch/first") and $(cat "$scratch/second")"
    elif [ "$status" -ne 0 ]; then
        echo "the window program ended with status $status: $(tail -5 "$scratch/window.out" | tr '\n' ' ')"
    else
        echo ok
    fi
)"
check "scripts beside each other share one display" "$result"

# Scripts that start their own Xvfb at the same moment.
for n in 1 2 3 4; do
    (
        source "$top/tools/private-display.sh" 2>/dev/null
        sleep 2
        if kill -0 "$TAVIR_XVFB_PID" 2>/dev/null && xdpyinfo >/dev/null 2>&1; then
            echo "$DISPLAY"
        else
            echo "lost $DISPLAY"
        fi
        kill "$TAVIR_XVFB_PID" 2>/dev/null
    ) >"$scratch/display$n" &
done
wait
displays="$(cat "$scratch"/display*)"
check "scripts starting Xvfb at once get displays of their own" "$(
    if grep -q lost <<<"$displays" || [ "$(sort -u <<<"$displays" | wc -l)" -ne 4 ]; then
        echo "$displays" | tr '\n' ' '
    else
        echo ok
    fi)"

[ "$failures" -eq 0 ] || exit 1
echo "display sessions passed"

# Sourced by the run scripts: an X display and a persistent wineserver for
# the build's prefix.  The scripts of one prefix that run at the same time
# share both: the first starts them (Xvfb when there is no X display, or
# when TAVIR_FORCE_XVFB=1) and the last to finish ends them.
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="$top/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# Each running script of the prefix leaves a file named by its process id,
# holding the process's start time (so that a reused id does not count), in
# this folder, and the file "display" there holds the shared display and
# its Xvfb ("-" when the display is not ours to end).  The folder's lock is
# held while a script comes or goes.
tavir_sessions="$top/build/wineprefix-sessions"
tavir_session="$BASHPID"
tavir_started() { # pid: its start time, or nothing when no such process runs
    sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20
}
tavir_others_run() { # true while another script of the prefix runs; drops ended ones
    local file others=1
    for file in "$tavir_sessions"/[0-9]*; do
        [ -e "$file" ] && [ "${file##*/}" != "$tavir_session" ] || continue
        if [ "$(tavir_started "${file##*/}")" = "$(cat "$file")" ]; then
            others=0
        else
            rm -f "$file"
        fi
    done
    return "$others"
}
tavir_display_end() { # ends the shared Xvfb, if it is ours
    local pid
    [ -s "$tavir_sessions/display" ] || return 0
    read -r pid _ <"$tavir_sessions/display"
    if [ "$pid" != - ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
        kill "$pid" 2>/dev/null || true
    fi
    rm -f "$tavir_sessions/display"
}
mkdir -p "$WINEPREFIX" "$tavir_sessions"
exec {tavir_lock}>"$tavir_sessions/lock"
flock "$tavir_lock"
# The prefix's Wine desktop is a window on one X display, and a program of
# the prefix that makes a window on another display ends at once with an X
# error (status 1, nothing printed): a script joining others takes their
# display, even over a display of its own.
if tavir_others_run && [ -s "$tavir_sessions/display" ]; then
    read -r _ DISPLAY <"$tavir_sessions/display"
    export DISPLAY
else
    tavir_display_end
    if [ -z "${DISPLAY:-}" ] || [ "${TAVIR_FORCE_XVFB:-}" = 1 ]; then
        source "$top/tools/private-display.sh"
        echo "$TAVIR_XVFB_PID $DISPLAY" >"$tavir_sessions/display"
    else
        echo "- $DISPLAY" >"$tavir_sessions/display"
    fi
fi
tavir_started "$tavir_session" >"$tavir_sessions/$tavir_session"
flock -u "$tavir_lock"
exec {tavir_lock}>&-

tavir_cleanup() {
    # Ending the server ends every program of the prefix, with status 1 and
    # nothing printed, and ending the display ends every window: both are
    # ended only by the last script to finish, so that a script run inside
    # another (the README commands inside the tests) or beside it leaves the
    # other's programs running.
    (
        flock 9
        rm -f "$tavir_sessions/$tavir_session"
        tavir_others_run && exit 0
        /usr/lib/wine/wineserver64 -k 2>/dev/null || true
        /usr/lib/wine/wineserver64 -w 2>/dev/null || true
        tavir_display_end
    ) 9>"$tavir_sessions/lock"
}
trap tavir_cleanup EXIT

# The server of the prefix must be persistent.  One that a plain Wine start
# began (tools/wine-run, or a program run before this script) shuts down as
# soon as its last program ends, and a program starting at that moment is
# ended with it (status 1, nothing printed) or waits seconds for a new
# server.  "wineserver -p" cannot make a running server persistent, so a
# server that is not is waited out first.
tavir_server_is_persistent() {
    local place pid
    place="server-$(stat -c '%d %i' "$WINEPREFIX" | awk '{printf "%x-%x", $1, $2}')"
    for pid in $(pgrep -x wineserver64); do
        if [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$place" ]; then
            tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qx -- '-p'
            return
        fi
    done
    return 1
}
tavir_persistent_server() {
    for _ in $(seq 30); do
        /usr/lib/wine/wineserver64 -p 2>/dev/null && return
        tavir_server_is_persistent && return
        timeout 2 /usr/lib/wine/wineserver64 -w 2>/dev/null || true
    done
    echo "warning: the Wine server of $WINEPREFIX is not persistent" >&2
}

tavir_persistent_server
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix (once)"
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
fi
# The prefix's settings are checked every time, not only when it is made: a
# prefix first made by a plain Wine start (tools/wine-run) lacks them, and
# without the desktop every window test is several times slower.
if ! grep -q '"Default"="1280x1024"' "$WINEPREFIX/user.reg" 2>/dev/null ||
   ! grep -q '"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" 2>/dev/null; then
    # A crashing program must end, not wait for someone to close Wine's
    # crash dialog.
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
        /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
    # Windows live in a Wine desktop of their own, so that they get frames and
    # can be maximised with no window manager on the display.
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Explorer' /v Desktop \
        /t REG_SZ /d Default /f >/dev/null 2>&1 || true
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
        /t REG_SZ /d 1280x1024 /f >/dev/null 2>&1 || true
    # The desktop that the prefix's creation started predates these
    # settings: end it, so that the next start takes them.
    /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    /usr/lib/wine/wineserver64 -w 2>/dev/null || true
    tavir_persistent_server
fi
# Wine's own fonts (the caption-button glyphs among them) are not found in
# Debian's data folder by this Wine; the prefix's Fonts folder serves them.
if [ -d /usr/share/wine/fonts ] && [ -d "$WINEPREFIX/drive_c/windows/Fonts" ]; then
    cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi
# Print styles start with "Courier New", which the prefix lacks: it is
# replaced by the metric-compatible fixed face of fonts-liberation, so that
# printed pages keep their columns.
if ! grep -q '"Courier New"="Liberation Mono"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "Courier New" \
        /t REG_SZ /d "Liberation Mono" /f >/dev/null 2>&1 || true
fi
# Start Wine's desktop process now, detached from our output: a test that
# started it would leave it holding the test runner's pipes open.
/usr/lib/wine/wine64 cmd.exe /c "echo" >/dev/null 2>&1 </dev/null || true
/usr/lib/wine/wine64 explorer.exe /desktop >/dev/null 2>&1 </dev/null &
for _ in $(seq 50); do pgrep -f 'explorer.exe /desktop' >/dev/null && break; sleep 0.1; done

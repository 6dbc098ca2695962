# Sourced by the run scripts: starts Xvfb on a free display when there is no
# X display, and a wineserver for the build's prefix; both end with the script.
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="$top/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8
tavir_cleanup() {
    /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    [ -n "${TAVIR_XVFB_PID:-}" ] && kill "$TAVIR_XVFB_PID" 2>/dev/null || true
}
trap tavir_cleanup EXIT
if [ -z "${DISPLAY:-}" ] || [ "${TAVIR_FORCE_XVFB:-}" = 1 ]; then
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        TAVIR_XVFB_PID=$!
        export DISPLAY=":$n"
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        break
    done
fi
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
/usr/lib/wine/wineserver64 -p 2>/dev/null || true
# Start Wine's desktop process now, detached from our output: a test that
# started it would leave it holding the test runner's pipes open.
/usr/lib/wine/wine64 cmd.exe /c "echo" >/dev/null 2>&1 </dev/null || true
/usr/lib/wine/wine64 explorer.exe /desktop >/dev/null 2>&1 </dev/null &
for _ in $(seq 50); do pgrep -f 'explorer.exe /desktop' >/dev/null && break; sleep 0.1; done

# Sourced by tools/display.sh: starts Xvfb on a display of its own and
# exports DISPLAY; TAVIR_XVFB_PID is the Xvfb to end afterwards.
#
# Xvfb picks a free display itself and writes its number once it listens.
# Scripts that looked for a free number themselves could pick the same one
# at once; the one whose Xvfb lost then ran its windows on the other's
# display, and lost them when the other script ended.
tavir_display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tavir_display_file" >/dev/null 2>&1 &
TAVIR_XVFB_PID=$!
for _ in $(seq 100); do [ -s "$tavir_display_file" ] && break; sleep 0.1; done
DISPLAY=":$(head -n 1 "$tavir_display_file")"
export DISPLAY
rm -f "$tavir_display_file"
[ "$DISPLAY" != ":" ] || echo "warning: Xvfb did not start" >&2

#!/usr/bin/env bash
# The window shell under Xvfb: opens the window, an X click (xdotool) reaches the button, and the
# snapshot it writes equals the headless one. Exit 77 (skipped) without Xvfb, xauth or xdotool.
# Usage: window_click_test.sh REELGATE_EXECUTABLE
set -u
app=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xauth xdotool; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SDL_VIDEODRIVER DISPLAY WAYLAND_DISPLAY

cat >"$work/headless.txt" <<'STEPS'
tap 选座购票
snapshot clicked
STEPS
cat >"$work/window.txt" <<'STEPS'
expect 请点按上面的按钮
waitfor 已点击 30
snapshot clicked
quit
STEPS

headless() {
  timeout 60 "$app" --headless --script "$work/headless.txt" --snapshots "$work/$1" || { echo "headless run failed"; exit 1; }
}
headless headless1

# Inside the X server: start the application, find its window, click the button's middle
# (15 + 145, 372 + 22 points = 320, 788 pixels), wait for the script to finish.
cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
app=$1 work=$2
# The X and D-Bus libraries keep a few blocks to the end of the process; leaks are checked in
# the headless runs and the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$app" --script "$work/window.txt" --snapshots "$work/window" >"$work/app.log" 2>&1 &
pid=$!
# A click that comes while the window is still settling may be lost; the button does the same on
# a second click, so click again until the application's script sees the result and ends. Each
# click moves the pointer a pixel: a --sync move to where it already is waits (some 15 s). A
# minute at most: a sanitizer build among a full test run can take seconds to show its window.
clicks=0
while ((SECONDS < 60)); do
  kill -0 "$pid" 2>/dev/null || break
  id=$(xdotool search --onlyvisible --name '^reelgate$' 2>/dev/null | tail -n1)
  if [[ -n "$id" ]] && xdotool mousemove --window "$id" --sync 320 $((788 + clicks % 2)) 2>/dev/null && xdotool click 1 2>/dev/null; then
    clicks=$((clicks + 1))
    for _ in $(seq 1 10); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.3
    done
  else
    sleep 0.3
  fi
done
echo "clicks sent: $clicks"
if kill -0 "$pid" 2>/dev/null; then echo "the application did not finish"; kill "$pid"; cat "$work/app.log"; exit 1; fi
wait "$pid"
status=$?
cat "$work/app.log"
exit $status
INSIDE
chmod +x "$work/inside.sh"
timeout 90 "$here/with-xserver" "$work/inside.sh" "$app" "$work" || { echo "window run failed"; exit 1; }
[[ -f "$work/window/clicked.png" ]] || { echo "no window snapshot"; exit 1; }

same() { cmp -s "$1" "$2"; }
if same "$work/window/clicked.png" "$work/headless1/clicked.png"; then echo "window snapshot equals the headless one"; exit 0; fi
# The status bar's clock may have turned a minute between the runs: compare with a fresh one.
headless headless2
if same "$work/window/clicked.png" "$work/headless2/clicked.png"; then echo "window snapshot equals the headless one"; exit 0; fi
echo "window and headless snapshots differ"
exit 1

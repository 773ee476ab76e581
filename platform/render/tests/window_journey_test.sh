#!/usr/bin/env bash
# The purchase journey in the window under Xvfb, with real X pointer and key events (xdotool):
# guide, sign-in typed on the keyboard (Return signs in), a film, tomorrow's show, two seats,
# "下一步", cash at the cinema, pay, the paid ticket. Its snapshots must equal those of the same
# journey tapped headless (journey/headless.txt), except where a run's own moment shows: the
# status-bar clock, the count-down of the confirmation and the pickup code the sandbox draws at
# random are masked.
# Exit 77 (skipped) without Xvfb, xauth, xdotool or ImageMagick.
# Usage: window_journey_test.sh REELGATE_EXECUTABLE SANDBOX_EXECUTABLE
set -u
app=$1 sandbox=$2
for tool in Xvfb xauth xdotool compare convert; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=$(mktemp -d)
spid=""
# A failed run's logs and snapshots, kept beside the build for a look at what the window showed.
keep_failure() {
  local kept
  kept="$(cd "$(dirname "$sandbox")/.." && pwd)/window-journey-failure"
  rm -rf "$kept" && cp -r "$work" "$kept" && echo "kept in $kept"
}
stop_sandbox() {
  if [[ -n "$spid" ]]; then
    kill "$spid" 2>/dev/null
    wait "$spid" 2>/dev/null
    spid=""
  fi
}
trap 'stop_sandbox; rm -rf "$work"' EXIT
unset SDL_VIDEODRIVER DISPLAY WAYLAND_DISPLAY
# The test run's keyring is shared by every program of the run, and other runs of the application
# (a first run clears the signed-in user's secrets) would take this one's away: credentials go to
# the encrypted file in this run's own data folder instead. The bus is switched off rather than
# left unset: unset, the D-Bus library would start a bus of its own in a forked child, which can
# hang in a sanitizer build.
export DBUS_SESSION_BUS_ADDRESS=disabled:

port=8765  # the address the resources name, replaced by each run's own
cp -r "$root/resources" "$work/resources"
export REELGATE_RESOURCES="$work/resources"

# A fresh sandbox per run, so both runs find the same seats free. Each run takes a port found free
# just before: one given back between the runs may meanwhile be held by another test's program.
start_sandbox() {
  local old=$port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  sed -i "s#127\.0\.0\.1:$old#127.0.0.1:$port#g" "$work/resources/AppConfig.plist"
  rm -f "$work/sandbox.sqlite"
  "$sandbox" --port "$port" --data "$work/sandbox.sqlite" >"$work/sandbox.log" 2>&1 &
  spid=$!
  for _ in $(seq 1 50); do
    if (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      # Ours that answers, not another program on the port while ours gives up.
      sleep 0.2
      kill -0 "$spid" 2>/dev/null && return 0
      break
    fi
    sleep 0.1
  done
  echo "the sandbox did not start"; cat "$work/sandbox.log"; exit 1
}

start_sandbox
mkdir -p "$work/data-headless"
XDG_DATA_HOME="$work/data-headless" timeout 180 "$app" --headless --script "$here/journey/headless.txt" \
  --snapshots "$work/headless" >"$work/headless.log" 2>&1 || {
  echo "headless journey failed"; cat "$work/headless.log"; keep_failure; exit 1
}
stop_sandbox
start_sandbox

# Inside the X server: the application in its window runs journey/window.txt; each click or typed
# text is sent once the script's "ready-N" snapshot shows the application waits for it. Window
# pixels are points times two.
cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
app=$1 script=$2 work=$3
# The X and D-Bus libraries keep a few blocks to the end of the process; leaks are checked in
# the headless runs and the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$work/data-window"
XDG_DATA_HOME="$work/data-window" "$app" --script "$script" --snapshots "$work/window" >"$work/app.log" 2>&1 &
pid=$!
id="" wx="" wy=""
ready() {
  for _ in $(seq 1 600); do
    [[ -f "$work/window/ready-$1.png" ]] && break
    kill -0 "$pid" 2>/dev/null || { echo "the application ended before step $1"; return 1; }
    sleep 0.1
  done
  [[ -f "$work/window/ready-$1.png" ]] || { echo "step $1 never became ready"; return 1; }
  # The window, once mapped and answering.
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name '^reelgate$' 2>/dev/null | tail -n1)
    if [[ -n "$id" ]] && geometry=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null); then
      wx=$(sed -n 's/^X=//p' <<<"$geometry") wy=$(sed -n 's/^Y=//p' <<<"$geometry")
      [[ -n "$wx" && -n "$wy" ]] && return 0
    fi
    sleep 0.1
  done
  echo "no window"
  return 1
}
# Screen coordinates: the window's place plus the point in it.
click() { xdotool mousemove --sync $((wx + $1)) $((wy + $2)) && xdotool click 1 && sleep "${3:-0.2}"; }
# The guide pages by its dots, then starts; a click while the window still settles may be lost, so
# both are clicked in turn until the main screen says it is there. The start button lies on the
# last of four pages, three dot clicks away: the first two rounds cannot reach it, so they need no
# look for the main screen. (Each round moves the pointer: a --sync move to where it already is
# would wait.)
guide() {
  for _ in 1 2; do click 600 1116 0.5 && click 310 1056 0.1 || return 1; done
  for _ in $(seq 1 12); do
    click 600 1116 0.5 && click 310 1056 0.1 || return 1
    # No further click on the dots once the main screen came (its menu button lies there).
    for _ in $(seq 1 25); do
      [[ -f "$work/window/ready-02.png" ]] && return 0
      sleep 0.1
    done
  done
  return 1
}
keys() { xdotool type --delay 40 "$1" && sleep 0.3; }
journey() {
  ready 01 && guide &&
    ready 03 && click 587 1099 &&
    ready 04 && click 424 992 &&
    ready 05 && click 400 212 && keys testuser &&
    ready 06 && click 400 320 && keys abc123 && xdotool key Return && sleep 0.3 &&
    ready 07 && click 587 1099 &&
    ready 08 && click 589 881 &&
    ready 09 && click 320 568 &&
    ready 10 && click 320 542 &&
    ready 11 && click 240 156 &&
    ready 12 && click 164 357 &&
    ready 13 && click 455 734 &&
    ready 14 && click 254 328 0.5 && click 298 328 &&
    ready 15 && click 320 1052 &&
    ready 16 && click 320 590 &&
    ready 17 && click 480 307 &&
    ready 18 && click 308 391 0.5 && click 320 1076 &&
    ready 19 && click 320 1082
}
journey
driven=$?
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then echo "the application did not finish"; kill "$pid"; fi
wait "$pid"
status=$?
cat "$work/app.log"
((driven == 0)) || exit 1
exit $status
INSIDE
chmod +x "$work/inside.sh"
timeout 240 "$here/with-xserver" "$work/inside.sh" "$app" "$here/journey/window.txt" "$work" ||
  { echo "window journey failed"; keep_failure; exit 1; }

# Masks, in pixels: the status bar (its clock), the count-down, the pickup code.
mask() {
  local name=$1 file=$2
  local rects=("0,0 640,40")
  [[ "$name" == w04-confirmation-cash ]] && rects+=("440,140 640,220")
  [[ "$name" == w05-paid-ticket ]] && rects+=("360,690 640,780")
  local draw=""
  for r in "${rects[@]}"; do draw+="rectangle ${r} "; done
  convert "$file" -fill magenta -draw "$draw" "$work/masked-$3-$name.png"
}
failed=0
for name in w01-main w02-user-centre w03-seats-chosen w04-confirmation-cash w05-paid-ticket; do
  h="$work/headless/$name.png" w="$work/window/$name.png"
  [[ -f "$h" && -f "$w" ]] || { echo "$name: missing snapshot"; failed=1; continue; }
  mask "$name" "$h" h
  mask "$name" "$w" w
  diff=$(compare -metric AE "$work/masked-h-$name.png" "$work/masked-w-$name.png" null: 2>&1)
  if [[ "$diff" == 0 ]]; then
    echo "$name: the window's snapshot equals the headless one"
  else
    echo "$name: $diff pixels differ"
    failed=1
  fi
done
exit $failed

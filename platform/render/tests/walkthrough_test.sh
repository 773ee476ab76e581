#!/usr/bin/env bash
# `make run` where no display answers: both headless walk-throughs run against a fresh sandbox on
# a free port, end well, and leave the snapshots of their key steps. The display variables name
# servers that are not there (no variable at all takes the same road, without the check).
# Usage: walkthrough_test.sh BUILD_FOLDER
set -u
build=$1
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SDL_VIDEODRIVER
# Far above the numbers X servers of other tests take (the lowest free one).
export DISPLAY=":$((4000 + $$ % 1000))" WAYLAND_DISPLAY="reelgate-none-$$"
# The test run's keyring is shared by every program of the run, and other runs of the application
# (a first run clears the signed-in user's secrets) would take this one's away: credentials go to
# the encrypted file in this run's own data folder instead. The bus is switched off rather than
# left unset: unset, the D-Bus library would start a bus of its own in a forked child, which can
# hang in a sanitizer build.
export DBUS_SESSION_BUS_ADDRESS=disabled:
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
REELGATE_SANDBOX_PORT=$port REELGATE_SNAPSHOTS="$work/snapshots" "$root/scripts/run-app" "$build" >"$work/run.log" 2>&1
status=$?
grep -E '^(run|reelgate):' "$work/run.log"
if ((status != 0)); then
  echo "the walk-through failed (exit $status); its output:"
  cat "$work/run.log"
  # Kept beside the build for a look at what the window showed.
  rm -rf "$build/walkthrough-failure" && mkdir -p "$build/walkthrough-failure" &&
    cp -r "$work/run.log" "$work/snapshots" "$build/walkthrough-failure/" &&
    echo "kept in $build/walkthrough-failure"
  exit 1
fi
missing=0
for name in 03-main 06-user-centre 07b-card-application 10-wallet-confirmation 11-top-up-done \
  11c-card-balance 14-seat-map 17-confirmation 19-confirmation-cash 20-paid-ticket \
  22-offline-orders 23-ticket-help 25-cinema-schedule 26-seat-map-from-cinema 31-operator-home \
  33-operator-magazines 34-magazine-open 35-operator-ranking; do
  f="$work/snapshots/$name.png"
  # A drawn phone screen (640 x 1136 pixels) is far larger than an empty picture.
  if [[ ! -s "$f" ]] || (($(stat -c %s "$f") < 10000)); then
    echo "missing or empty snapshot: $name.png"
    missing=1
  fi
done
grep -q 'every expect and waitfor step held' "$work/run.log" || { echo "no closing line"; missing=1; }
grep -q "^run: no display answers at DISPLAY=$DISPLAY WAYLAND_DISPLAY=$WAYLAND_DISPLAY (.*); walking headless instead" \
  "$work/run.log" || { echo "no word of why the run walked headless"; missing=1; }
exit $missing

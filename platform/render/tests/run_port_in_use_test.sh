#!/usr/bin/env bash
# `make run` on a port another sandbox holds: it stops with the reason before the application
# starts, rather than walking against the other sandbox, and leaves that sandbox running.
# Usage: run_port_in_use_test.sh BUILD_FOLDER
set -u
build=$1
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
other=""
cleanup() {
  if [[ -n "$other" ]]; then
    kill "$other" 2>/dev/null
    wait "$other" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
export DBUS_SESSION_BUS_ADDRESS=disabled:
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$build/sandbox/reelgate-sandbox" --port "$port" --data "$work/other.sqlite" 2>"$work/other.log" &
other=$!
for ((i = 0; ; i++)); do
  (: <>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  if ! kill -0 "$other" 2>/dev/null || ((i >= 1200)); then
    echo "the first sandbox did not start:"
    cat "$work/other.log"
    exit 1
  fi
  sleep 0.1
done

REELGATE_SANDBOX_PORT=$port REELGATE_SNAPSHOTS="$work/snapshots" \
  timeout 240 "$root/scripts/run-app" "$build" >"$work/run.log" 2>&1
status=$?
cat "$work/run.log"
failed=0
if ((status == 0)); then
  echo "make run ended well on a port in use"
  failed=1
fi
if ! grep -q "^run: the sandbox did not start: port $port is in use" "$work/run.log"; then
  echo "no word that the sandbox did not start and why"
  failed=1
fi
if grep -qE "^run: (walking|every expect)|^run: sandbox back-end on" "$work/run.log"; then
  echo "the run went on against the other sandbox"
  failed=1
fi
if ! kill -0 "$other" 2>/dev/null; then
  echo "the other sandbox was stopped"
  failed=1
fi
exit $failed

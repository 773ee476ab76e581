#!/usr/bin/env bash
# scripts/run-tests runs as many test programs at once as JOBS says, and one per processor without
# it, so that `make test JOBS=N` limits the tests as it limits the build.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/build"
# Stand-ins for the session bus, the keyring and ctest; ctest writes down the jobs it was given.
cat >"$work/bin/dbus-run-session" <<'SH'
#!/bin/sh
[ "$1" = "--" ] && shift
exec "$@"
SH
cat >"$work/bin/gnome-keyring-daemon" <<'SH'
#!/bin/sh
cat >/dev/null
SH
cat >"$work/bin/ctest" <<'SH'
#!/bin/sh
jobs=none
while [ $# -gt 0 ]; do
  [ "$1" = "-j" ] && jobs=$2
  shift
done
echo "$jobs" >"$CTEST_JOBS_SEEN"
SH
chmod +x "$work/bin/"*
build=$(realpath --relative-to="$root" "$work/build")
export CTEST_JOBS_SEEN="$work/seen" PATH="$work/bin:$PATH"

failed=0
check() { # NAME EXPECTED [JOBS]
  rm -f "$work/seen"
  if (($# > 2)); then
    JOBS=$3 "$root/scripts/run-tests" "$build" || { echo "$1: run-tests failed"; failed=1; }
  else
    (unset JOBS; "$root/scripts/run-tests" "$build") || { echo "$1: run-tests failed"; failed=1; }
  fi
  seen=$(cat "$work/seen" 2>/dev/null || echo "not run")
  if [[ "$seen" != "$2" ]]; then
    echo "$1: ctest ran with -j $seen, expected $2"
    failed=1
  fi
}
check "JOBS=1" 1 1
check "JOBS=3" 3 3
check "no JOBS" "$(nproc)"
exit $failed

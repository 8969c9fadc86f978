#!/usr/bin/env bash
# run-desktop-tests.sh never runs the windowed suites without the window manager it was asked for.
# On a virtual X display of its own, with a stand-in build whose one Desktop test passes, the runner
# must fail and say why when the manager is not installed, when it ends at once, and when it never
# takes the screen over while the readiness mark of a manager that was killed is still on the root;
# with the real manager it runs the suite. Prints each case that goes otherwise and exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
runner=$PWD/scripts/run-desktop-tests.sh

work=$(mktemp -d)
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The display: Xvfb picks a free number and writes it to the descriptor given. It keeps the root
# window's properties when its last client goes, as a desktop with other programs on it does.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "desktop runner check: Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

mkdir -p "$work/build" "$work/no-openbox" "$work/fake"
echo 'add_test([=[DesktopStandIn.Passes]=] "true")' >"$work/build/CTestTestfile.cmake"
# A PATH with every program but openbox.
for dir in /usr/bin /usr/local/bin; do
  [ -d "$dir" ] && find "$dir" -maxdepth 1 ! -type d ! -name openbox -exec ln -sf -t "$work/no-openbox" {} +
done

failures=0
# expect CASE STATUS TEXT [ENV...]: the runner (openbox, the stand-in build) exits with STATUS
# (0 or non-zero) and, when it fails, names TEXT on standard error.
expect() {
  local what=$1 status=$2 text=$3 rc=0
  shift 3
  env "$@" bash "$runner" "$work/build" openbox >"$work/out" 2>"$work/err" || rc=$?
  if [ "$status" = 0 ] && [ "$rc" != 0 ]; then
    echo "desktop runner check: $what: failed ($rc): $(cat "$work/err")"
    failures=$((failures + 1))
  elif [ "$status" != 0 ] && { [ "$rc" = 0 ] || ! grep -q "$text" "$work/err"; }; then
    echo "desktop runner check: $what: exit $rc, stderr \"$(cat "$work/err")\", wanted a failure naming \"$text\""
    failures=$((failures + 1))
  fi
}

expect "manager not installed" 1 "openbox is not installed" PATH="$work/no-openbox"

printf '#!/bin/sh\nexit 1\n' >"$work/fake/openbox"
chmod +x "$work/fake/openbox"
expect "manager that ends at once" 1 "openbox did not start" PATH="$work/fake:$PATH"

# A manager killed where it stood leaves its mark on the root window.
openbox >/dev/null 2>&1 &
killed=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
kill -9 "$killed"
wait "$killed" 2>/dev/null || true
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "desktop runner check: no mark left"; exit 1; }
printf '#!/bin/sh\nexec sleep 600\n' >"$work/fake/openbox"
expect "manager that never takes over, an earlier one's mark left" 1 "openbox did not take the screen over" \
  PATH="$work/fake:$PATH" QOKARI_WM_START_SECONDS=2

expect "openbox itself" 0 ""
exit $((failures > 0))

#!/usr/bin/env bash
# Runs the windowed tests of a build (suites named Desktop...) on the X display of $DISPLAY, under an
# openbox window manager started here, one test at a time, with SDL's sound naming no device.
set -euo pipefail
build=${1:-build/test}
[ -n "${DISPLAY:-}" ] || { echo "run-desktop-tests: no DISPLAY" >&2; exit 1; }
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
# openbox takes the screen over once it sets the EWMH check window on the root.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
SDL_AUDIODRIVER=qokari-no-such-device ctest --test-dir "$build" --output-on-failure --no-tests=error -R '^Desktop' --timeout 300

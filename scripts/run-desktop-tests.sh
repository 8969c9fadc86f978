#!/usr/bin/env bash
# Runs the windowed tests of a build (suites named Desktop...) on the X display of $DISPLAY, under a
# window manager started here, one test at a time, with SDL's sound naming no device.
#   run-desktop-tests.sh [BUILD [WM [SUITES]]]
# WM: openbox (the default), mutter, xfwm4 or metacity. SUITES: a pattern of test names (default every
# Desktop suite).
set -euo pipefail
build=${1:-build/test}
wm_name=${2:-openbox}
suites=${3:-^Desktop}
[ -n "${DISPLAY:-}" ] || { echo "run-desktop-tests: no DISPLAY" >&2; exit 1; }
case "$wm_name" in
  openbox) wm_command=(openbox) ;;
  # mutter wants a session bus of its own.
  mutter) wm_command=(dbus-run-session mutter --x11 --replace --sm-disable) ;;
  xfwm4) wm_command=(xfwm4 --compositor=off) ;;
  metacity) wm_command=(metacity --replace --sm-disable) ;;
  *) echo "run-desktop-tests: unknown window manager $wm_name" >&2; exit 1 ;;
esac
# Its own process group, so that the manager's children (mutter under its bus) end with it.
setsid "${wm_command[@]}" >/dev/null 2>&1 &
wm=$!
trap 'kill -- -$wm 2>/dev/null || true' EXIT
# The window manager takes the screen over once it sets the EWMH check window on the root.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
SDL_AUDIODRIVER=qokari-no-such-device ctest --test-dir "$build" --output-on-failure --no-tests=error -R "$suites" --timeout 300

#!/usr/bin/env bash
# Runs the windowed tests of a build (suites named Desktop...) on the X display of $DISPLAY, under a
# window manager started here, one test at a time, with SDL's sound naming no device.
#   run-desktop-tests.sh [BUILD [WM [SUITES]]]
# WM: openbox (the default), mutter, xfwm4 or metacity. SUITES: a pattern of test names (default every
# Desktop suite). Fails, saying why, when the window manager is not installed or does not take the
# screen over: the suites never run without the manager they were asked for. QOKARI_WM_START_SECONDS
# (default 30) is how long the manager has to start.
set -euo pipefail
build=${1:-build/test}
wm_name=${2:-openbox}
suites=${3:-^Desktop}
start_seconds=${QOKARI_WM_START_SECONDS:-30}
[ -n "${DISPLAY:-}" ] || { echo "run-desktop-tests: no DISPLAY" >&2; exit 1; }
# Each replaces a manager already on the display, so that the one asked for is the one that runs.
case "$wm_name" in
  openbox) wm_command=(openbox --replace) ;;
  # mutter wants a session bus of its own.
  mutter) wm_command=(dbus-run-session mutter --x11 --replace --sm-disable) ;;
  xfwm4) wm_command=(xfwm4 --compositor=off --replace) ;;
  metacity) wm_command=(metacity --replace --sm-disable) ;;
  *) echo "run-desktop-tests: unknown window manager $wm_name" >&2; exit 1 ;;
esac
for program in "${wm_command[0]}" "$wm_name" xprop; do
  command -v "$program" >/dev/null || {
    echo "run-desktop-tests: $program is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done

# The manager's readiness mark: the EWMH check window that the root names, alive and naming itself.
# A mark whose window is gone was left by a manager that has ended.
live_mark() {
  local id
  id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
  [ -n "$id" ] || return 1
  xprop -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id # $id\$" || return 1
  echo "$id"
}
# A mark still alive before the start is another manager's: ours must set a new one.
earlier_mark=$(live_mark || true)

# Its own process group, so that the manager's children (mutter under its bus) end with it.
setsid "${wm_command[@]}" >/dev/null 2>&1 &
wm=$!
trap 'kill -- -$wm 2>/dev/null || true' EXIT
ready=
for _ in $(seq $((start_seconds * 10))); do
  kill -0 "$wm" 2>/dev/null || break
  mark=$(live_mark || true)
  if [ -n "$mark" ] && [ "$mark" != "$earlier_mark" ]; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  if kill -0 "$wm" 2>/dev/null; then
    echo "run-desktop-tests: $wm_name did not take the screen over within $start_seconds s" >&2
  else
    echo "run-desktop-tests: $wm_name did not start (it ended at once)" >&2
  fi
  exit 1
fi
SDL_AUDIODRIVER=qokari-no-such-device ctest --test-dir "$build" --output-on-failure --no-tests=error -R "$suites" --timeout 300

#!/usr/bin/env bash
# Builds and runs every test: the libFuzzer targets replay their corpora (clang build), then the
# unit and end-to-end tests run in the Debug build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export QOKARI_HEADLESS=1
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j"$jobs"
ctest --test-dir build/fuzz --output-on-failure --no-tests=error -j"$jobs"

# Thread tests also run under ThreadSanitizer: suites named for pools, events, stops, thread mode or
# concurrency are picked by name.
cmake --preset tsan >/dev/null
cmake --build build/tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure --no-tests=error -j"$jobs" \
  -R 'WorkerPool|ThreadState|^Event\.|ServiceStop|ManyThreads|Concurrent|ThreadMode'

cmake --preset test >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure --no-tests=error -j"$jobs" -E '^Desktop'

# The windowed tests (suites named Desktop...) run one at a time on a virtual X display with a window
# manager, as a player's desktop has, and with no sound device whatever this machine has.
xvfb-run -a -s "-screen 0 1280x1024x24" scripts/run-desktop-tests.sh build/test openbox
# The tests of the main window's place and of the click that brings the game back run again under
# GNOME's and Xfce's window managers, which answer a program's sizes, moves and focus otherwise than
# openbox does.
for wm in mutter xfwm4; do
  xvfb-run -a -s "-screen 0 1280x1024x24" scripts/run-desktop-tests.sh build/test "$wm" '^Desktop(WindowPlace|Click)\.'
done

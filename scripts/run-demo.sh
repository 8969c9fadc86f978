#!/usr/bin/env bash
# Builds the release build and plays the demo game: in a window when a display exists, otherwise
# headless for ten seconds of game time (set QOKARI_MAX_FRAMES to choose another length).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] || [ "${QOKARI_HEADLESS:-0}" = 1 ]; then
  export QOKARI_MAX_FRAMES="${QOKARI_MAX_FRAMES:-600}"
  echo "No display: running the demo headless for $QOKARI_MAX_FRAMES frames."
fi
exec build/release/qokari build/release/demo-game "$@"

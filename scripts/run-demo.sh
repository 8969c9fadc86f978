#!/usr/bin/env bash
# Builds the release build and plays the demo game (headless when no display is present).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)"
exec build/release/qokari build/release/demo-game "$@"

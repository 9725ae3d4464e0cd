#!/usr/bin/env bash
# build.sh BUILD_DIR [extra cmake args...]: configures (once) and builds the tree.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="$1"; shift
JOBS="${ORVANE_JOBS:-$(nproc)}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${ORVANE_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
fi
# ORVANE_TARGETS: build only these targets (a stage that runs a few suites).
if [ -n "${ORVANE_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$BUILD_DIR" -j "$JOBS" --target ${ORVANE_TARGETS}
else
  cmake --build "$BUILD_DIR" -j "$JOBS"
fi

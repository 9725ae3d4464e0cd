#!/usr/bin/env bash
# build-windows.sh [BUILD_DIR]: the Windows programs (orvane.exe with Qt's
# DLLs beside it, orvane-cli.exe, the tests, the benchmarks), cross-built with
# MinGW-w64, and a fresh Wine prefix under BUILD_DIR (default build-win) to run
# them: headless, no Mono or Gecko prompts. Installs what it needs first, and
# Qt for Windows through scripts/build-qt-windows.sh (built once from Debian's
# sources, then taken from its cache). ORVANE_WINDOWS_GUI=0 leaves the window
# (and Qt) out.
#
# Run the tests afterwards with: scripts/build-windows.sh BUILD_DIR --test
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-build-win}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
JOBS="${ORVANE_JOBS:-$(nproc)}"

"$ROOT/scripts/install-deps.sh" --windows

# The end-to-end test compares with the Linux programs where a Linux build is.
LINUX_BUILD="${ORVANE_LINUX_BUILD:-$ROOT/build}"
[ -x "$LINUX_BUILD/src/cli/orvane-cli" ] || LINUX_BUILD=""
QT_PREFIX=""
if [ "${ORVANE_WINDOWS_GUI:-1}" != 0 ]; then
  QT_PREFIX="$("$ROOT/scripts/build-qt-windows.sh")"
fi
# Configured once, and again when the Qt to build against changes.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] ||
   ! grep -qxF "ORVANE_QT_PREFIX:PATH=$QT_PREFIX" "$BUILD_DIR/CMakeCache.txt"; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${ORVANE_BUILD_TYPE:-RelWithDebInfo}" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/mingw-w64-x86_64.cmake" -DORVANE_LINUX_BUILD="$LINUX_BUILD" \
    -DORVANE_QT_PREFIX:PATH="$QT_PREFIX" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$JOBS"

# A fresh prefix per build dir, made once; every later run uses it.
. "$ROOT/scripts/lib/wine-env.sh" "$BUILD_DIR"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w  # wineboot returns before the prefix is ready
fi
# Windows of our own (the single-instance window and its tests) need a display
# driver; without a display the null driver stands in. Prefixes made before
# this get it once.
if [ ! -f "$WINEPREFIX/.orvane-null-graphics" ]; then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  # Read when a server starts its desktop: a running one goes (saving it).
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  touch "$WINEPREFIX/.orvane-null-graphics"
fi

if [ "${2:-}" = "--test" ]; then
  wine_server_start
  trap wine_server_stop EXIT
  # Wine now and then fails to start a program at all (no output, exit in
  # 0.01 s, seen once in hundreds of runs): a failed test gets one more run.
  # A test that fails for a reason of its own fails both.
  (cd "$BUILD_DIR" && ctest --output-on-failure --no-tests=error -j 2 --repeat until-pass:2)
fi

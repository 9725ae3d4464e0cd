#!/usr/bin/env bash
# Sets up, builds and runs all tests: the full suite, then the core tests under
# AddressSanitizer + UBSan (with the GUI tests), then the threaded tests under ThreadSanitizer,
# then the Debian package, built, checked and test-installed, then the Windows
# programs cross-built and tested under Wine (Qt for Windows is built from
# Debian's sources on the first run, half an hour or more, then reused) and
# packed as the zip and the installer, which are tried in a fresh Wine prefix.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"

echo "== stage 1: all tests"
"$ROOT/scripts/build.sh" "$ROOT/build"
(cd "$ROOT/build" && ctest --output-on-failure --no-tests=error -j 2)

echo "== stage 2: core and GUI tests under AddressSanitizer + UBSan"
ORVANE_BUILD_TYPE=Debug "$ROOT/scripts/build.sh" "$ROOT/build-asan" -DORVANE_SANITIZE=address,undefined \
  -DORVANE_BUILD_BENCH=OFF
(cd "$ROOT/build-asan" && ctest --output-on-failure --no-tests=error -j 2 -L 'core|threads|gui')

echo "== stage 3: threaded tests under ThreadSanitizer"
# Only the two programs that hold the threaded suites.
ORVANE_BUILD_TYPE=Debug ORVANE_TARGETS="threads_tests window_tests" \
  "$ROOT/scripts/build.sh" "$ROOT/build-tsan" -DORVANE_SANITIZE=thread -DORVANE_BUILD_BENCH=OFF
(cd "$ROOT/build-tsan" && ctest --output-on-failure --no-tests=error -j 2 -L threads)

echo "== stage 4: the Debian package, checked and test-installed"
"$ROOT/scripts/package-test.sh" "$ROOT/build"

echo "== stage 5 (windows): Qt for Windows (or its cache), cross build, core, widget and orvane-cli.exe tests under Wine, the zip and the installer"
ORVANE_LINUX_BUILD="$ROOT/build" "$ROOT/scripts/build-windows.sh" "$ROOT/build-win" --test
# The zip and the installer, installed, run and uninstalled in a fresh prefix.
ORVANE_LINUX_BUILD="$ROOT/build" "$ROOT/scripts/package-windows.sh" "$ROOT/build-win" --test

#!/usr/bin/env bash
# bench_gui.exe under Wine: orvane.exe's start to first paint, its memory at
# rest, and an ~8 MiB update through the window against orvane-cli.exe at
# 1 ms per report. The window is drawn by Qt's Windows platform on a private
# X server (Xvfb), in the prefix of the window test (fonts mapped, made once).
# Run scripts/build-windows.sh first.
#   scripts/bench-gui-windows.sh [BUILD_DIR] [--quick]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build-win}"
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
shift || true
BENCH="$BUILD/bench/bench_gui.exe"
[ -f "$BENCH" ] || { echo "no $BENCH: run scripts/build-windows.sh first" >&2; exit 1; }
. "$ROOT/scripts/lib/x11.sh"
export WINEPREFIX="$BUILD/wineprefix-x11"
export WINE_WINDOW_EXE="$BUILD/src/gui/orvane.exe"
. "$ROOT/scripts/lib/wine_window.sh"
OUT="$(mktemp)"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  x11_stop
  rm -f "$OUT"
}
trap cleanup EXIT
x11_start
wine_window_prefix /usr/share/fonts/truetype/wqy/wqy-microhei.ttc framed
wine_window_dpi 96
# Output through a file: Wine's pipes are slow and late.
rc=0
wine "$BENCH" "$@" >"$OUT" 2>&1 </dev/null || rc=$?
tr -d '\r' <"$OUT" | grep -v '^[0-9a-f]*:err:'
exit "$rc"

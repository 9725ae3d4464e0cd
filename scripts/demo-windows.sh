#!/usr/bin/env bash
# The demo's online update in orvane.exe, the Windows program, under Wine:
# builds the Windows programs (scripts/build-windows.sh, Qt for Windows from
# its cache) and the local server, starts the server on 127.0.0.1 (a version
# file and a zip of the bundled sample, stopped when the script ends) and
# orvane.exe on a factory-fresh virtual device; it connects and finds the
# online version, and the user presses 更新.
#
# Wine has no tar.exe, the unpacker Windows brings: the archive is unpacked
# by a 7-Zip stand-in of the tests, found through 7-Zip's App Paths key as on
# a Windows machine with 7-Zip.
#
# Without a display (DISPLAY not set) the window runs on a private X server
# (Xvfb): the script presses 更新 itself, waits for the verdict, saves
# screenshots under build-win/demo/ and prints the verdict.
#
# scripts/demo-windows.sh (or scripts/demo.sh --windows)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-win"
"$ROOT/scripts/install-deps.sh"
# The server and the archive maker are Linux programs; orvane-cli lets the
# Windows build check against Linux as its tests do.
ORVANE_TARGETS="orvane-cli test_httpd orvane-make-archive" "$ROOT/scripts/build.sh" "$ROOT/build" >/dev/null
ORVANE_LINUX_BUILD="$ROOT/build" "$ROOT/scripts/build-windows.sh" "$BUILD" >/dev/null
. "$ROOT/scripts/lib/x11.sh"
. "$ROOT/scripts/lib/update_server.sh"
# The window test's prefix: fonts and frames set up for a window on X.
export WINEPREFIX="$BUILD/wineprefix-x11"
export WINE_WINDOW_EXE="$BUILD/src/gui/orvane.exe"
. "$ROOT/scripts/lib/wine_window.sh"
CLI_EXE="$BUILD/src/cli/orvane-cli.exe"
SEVENZIP="$BUILD/tests/sevenzip/7z.exe"
CJK_FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
IMAGE="$BUILD/demo-device.img"

WORK="$(mktemp -d)"
SERVER=""
trap 'wine_window_cleanup "$WORK" "$SERVER"' EXIT
trap 'exit 130' INT TERM
# The server listens on 127.0.0.1 only and ends by itself after ten minutes.
start_update_server "$WORK/www" "$ROOT/build/tests/cli/test_httpd" "$ROOT/build/tools/orvane-make-archive" \
  "$ROOT/res/samples/demo.qzv" 600
SERVER=$UPDATE_SERVER_PID
rm -f "$IMAGE" "$IMAGE.unplugged"  # a factory-fresh device each run

SHOTS=""
if [ -z "${DISPLAY:-}" ]; then
  SHOTS="$BUILD/demo"
  mkdir -p "$SHOTS"
  x11_start
  echo "demo: no display; running orvane.exe under Wine on Xvfb ($DISPLAY), screenshots in build-win/demo/"
fi
wine_window_prefix "$CJK_FONT" ${SHOTS:+framed}
wine_window_7zip "$SEVENZIP"
wine_window_dpi "${ORVANE_DEMO_DPI:-96}"
ARGS=(--virtual-device="$(winepath -w "$IMAGE" 2>/dev/null)" --virtual-latency=300 --version-url "$UPDATE_VERSION_URL")

BEFORE="$(wine_window_last_job "$CLI_EXE")"
if [ -z "$SHOTS" ]; then
  echo "demo: the window shows the device connecting and the online version; press 更新, then close it."
  wine "$WINE_WINDOW_EXE" "${ARGS[@]}" >"$WORK/orvane.log" 2>&1 </dev/null || true
else
  update_server_forget
  wine_window_start "$WORK/orvane.log" "${ARGS[@]}" || { echo "demo: the device did not connect" >&2; exit 1; }
  xdotool getwindowname "$WINE_WINDOW_ID"
  wine_window_online_road "$SHOTS/" "" || { echo "demo: $(ls "$SHOTS")" >&2; exit 1; }
  sleep 1
  wine_window_shot "$SHOTS/after.png"
  xdotool getwindowname "$WINE_WINDOW_ID"
  wine_window_stop || true
fi
echo
JOB="$(wine_window_last_job "$CLI_EXE")"
if [ -n "$JOB" ] && [ "$JOB" != "$BEFORE" ]; then
  echo "verdict: $(wine_window_verdict_of "$JOB")"
else
  echo "verdict: none (no update was sent)"
fi
"$ROOT/build/src/cli/orvane-cli" --virtual-device="$IMAGE" info | grep '^device_version'
[ -z "$SHOTS" ] || ls "$SHOTS"

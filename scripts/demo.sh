#!/usr/bin/env bash
# Sets up, builds and runs the main job: an online update of a factory-fresh
# virtual device in the desktop tool. A local server on 127.0.0.1, started
# here and stopped when the script ends (also on failure), serves a version
# file and a zip of the bundled sample; orvane finds the version when the
# device connects, and the user presses 更新 (the update is paced like a real
# USB link).
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) the same window
# runs on a private X server (Xvfb): the script presses 更新 itself, waits for
# the verdict, saves screenshots under build/demo/ and prints the verdict.
#
# scripts/demo.sh --cli: the same update from the command line instead.
# scripts/demo.sh --windows: the same window as the Windows program under Wine
# (scripts/demo-windows.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
MODE=window
case "${1:-}" in
  --cli) MODE=cli ;;
  --windows) exec "$ROOT/scripts/demo-windows.sh" ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--cli | --windows]" >&2; exit 2 ;;
esac
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" "$ROOT/build" >/dev/null
. "$ROOT/scripts/lib/x11.sh"
. "$ROOT/scripts/lib/update_server.sh"
CLI="$ROOT/build/src/cli/orvane-cli"
ORVANE="$ROOT/build/src/gui/orvane"
IMAGE="$ROOT/build/demo-device.img"

WORK="$(mktemp -d)"
SERVER="" APP=""
cleanup() {
  [ -n "$APP" ] && kill "$APP" 2>/dev/null || true
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null || true
  x11_stop
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run"  # the job's download and unpacking go here
# The server listens on 127.0.0.1 only and ends by itself after ten minutes.
start_update_server "$WORK/www" "$ROOT/build/tests/cli/test_httpd" "$ROOT/build/tools/orvane-make-archive" \
  "$ROOT/res/samples/demo.qzv" 600
SERVER=$UPDATE_SERVER_PID

rm -f "$IMAGE" "$IMAGE.unplugged"  # a factory-fresh device each run

if [ "$MODE" = cli ]; then
  "$CLI" --virtual-device="$IMAGE" info
  echo
  "$CLI" --virtual-device="$IMAGE" --virtual-latency=200 update --online --version-url "$UPDATE_VERSION_URL" --yes
  exit 0
fi

ARGS=(--virtual-device="$IMAGE" --virtual-latency=200 --version-url "$UPDATE_VERSION_URL")
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: the window shows the device connecting and the online version; press 更新, then close it."
  "$ORVANE" "${ARGS[@]}"
  echo
  "$CLI" --virtual-device="$IMAGE" info | grep '^device_version'
  exit 0
fi

# No display: the same window on a private X server, driven from here.
SHOTS="$ROOT/build/demo"
mkdir -p "$SHOTS"
x11_start
unset QT_QPA_PLATFORM
"$ORVANE" "${ARGS[@]}" >"$WORK/orvane.log" 2>&1 &
APP=$!
echo "demo: no display; running the window on Xvfb ($DISPLAY), screenshots in build/demo/"
WIN="$(x11_wait_window '连接成功' 30)" || { echo "demo: the device did not connect" >&2; exit 1; }
x11_wait_window '当前版本' 5 >/dev/null || true
sleep 1  # the online check fills the status line
xdotool getwindowname "$WIN"
x11_shot "$SHOTS/1-connected.png"
x11_key "$WIN" Return  # Send has the focus
sleep 1
x11_shot "$SHOTS/2-updating.png"
# The success box has the window's caption; a failure box has none of its own.
BOX="$(x11_wait_window '^(数据更新服务|orvane)$' 120)" || { echo "demo: no verdict" >&2; exit 1; }
sleep 0.3
x11_shot "$SHOTS/3-verdict.png"
VERDICT_TITLE="$(xdotool getwindowname "$BOX")"
x11_key "$BOX" Return
sleep 2.5  # the device is read again
x11_shot "$SHOTS/4-after.png"
xdotool getwindowname "$WIN"
x11_key "$WIN" Escape
for _ in $(seq 1 100); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
wait "$APP" 2>/dev/null || true
APP=""
if [ "$VERDICT_TITLE" = "数据更新服务" ]; then
  echo "verdict: 更新成功！"
else
  echo "verdict: 更新失败 (see build/demo/3-verdict.png)"
fi
"$CLI" --virtual-device="$IMAGE" info | grep '^device_version'
ls "$SHOTS"

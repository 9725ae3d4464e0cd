#!/usr/bin/env bash
# The real orvane binary on a real X server (Xvfb): it connects to a virtual
# device, finds the online version on a local server, and the keyboard
# presses 更新; a second Enter must not close the window, Escape during the
# write must ask, and its default answer (No) must let the job end: the
# verdict box must say so and the device must hold the new data. A second
# start must end at once and leave one window. Screenshots go to OUTDIR.
#
# x11_test.sh ORVANE ORVANE_CLI TEST_HTTPD MAKE_ARCHIVE SAMPLE OUTDIR
set -euo pipefail
ORVANE="$1" CLI="$2" HTTPD="$3" MAKE_ARCHIVE="$4" SAMPLE="$5" OUT="$6"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../../scripts/lib/x11.sh"
. "$HERE/../../scripts/lib/update_server.sh"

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
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -m 700 "$WORK/run"
mkdir -p "$OUT"
export XDG_RUNTIME_DIR="$WORK/run"
start_update_server "$WORK/www" "$HTTPD" "$MAKE_ARCHIVE" "$SAMPLE" 300
SERVER=$UPDATE_SERVER_PID

x11_start
unset QT_QPA_PLATFORM
# Paced so that the write lasts some seconds: the keys below come during it.
"$ORVANE" --virtual-device="$WORK/dev.img" --virtual-latency=600 --version-url "$UPDATE_VERSION_URL" \
  >"$WORK/orvane.log" 2>&1 &
APP=$!

WIN="$(x11_wait_window '连接成功.*当前版本：20250601' 30)" || fail "no connected title"
# The online check has filled the status line by now or soon after.
sleep 1
x11_shot "$OUT/x11-connected.png"

# A second start ends at once and leaves the one window.
timeout 10 "$ORVANE" --virtual-device="$WORK/dev.img" || fail "the second start did not end by itself"
[ "$(x11_count_windows '^数据更新服务')" -eq 1 ] || fail "a second window appeared"

# Send has the focus: Enter presses it. The disabled buttons do not hand the
# focus on to 关闭: a second Enter leaves the window and its job alone.
x11_key "$WIN" Return
sleep 0.5
x11_key "$WIN" Return
sleep 0.5
kill -0 "$APP" 2>/dev/null || fail "the second Enter ended the program"
[ "$(x11_count_windows '^数据更新服务$')" -eq 0 ] || fail "a box appeared after the second Enter"
x11_shot "$OUT/x11-updating.png"

# Escape during the write asks; Enter takes the default answer, No.
x11_key "$WIN" Escape
QUESTION="$(x11_wait_window '^数据更新服务$' 10)" || fail "Escape during the write asked nothing"
sleep 0.3
x11_shot "$OUT/x11-stop-question.png"
x11_key "$QUESTION" Return
kill -0 "$APP" 2>/dev/null || fail "the program ended although the answer was No"

# The verdict box: a new box of that title, once the question has gone.
BOX=""
for _ in $(seq 1 600); do
  BOX="$(xdotool search --onlyvisible --name '^数据更新服务$' 2>/dev/null | grep -vx "$QUESTION" | head -n 1 || true)"
  [ -n "$BOX" ] && break
  sleep 0.1
done
[ -n "$BOX" ] || fail "no verdict box"
sleep 0.3
x11_shot "$OUT/x11-verdict.png"
x11_key "$BOX" Return
x11_wait_window '当前版本：20261120' 20 >/dev/null || fail "the device was not read again"
x11_shot "$OUT/x11-after.png"

# Escape closes the window like Close; the program ends.
x11_key "$WIN" Escape
for _ in $(seq 1 100); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP" 2>/dev/null && fail "the program did not end after Escape"
wait "$APP" || fail "orvane exited with $?"
APP=""
"$CLI" --virtual-device="$WORK/dev.img" info | grep -q '^device_version: 20261120$' || fail "the device does not hold the update"
echo "x11: ok (screenshots in $OUT)"

#!/usr/bin/env bash
# orvane.exe, the window a user starts, under Wine on a real X server (Xvfb),
# driven with xdotool: it connects to a virtual device, finds the online
# version on a local server, and Enter sends the file it was started with; the
# verdict box comes and the device holds the new data. A second start ends by
# itself, leaves the one window and brings it up. Chinese text must render:
# the prefix maps the dialog fonts to a CJK font of Debian's. Screenshots at
# 100 % and 200 % (the prefix's LogPixels) go to OUTDIR.
#
# The test has a prefix of its own beside the build's (PREFIX, made once):
# the build's uses the null display driver.
#   window_wine_test.sh ORVANE_EXE LINUX_BUILD SAMPLE OUTDIR PREFIX
set -euo pipefail
EXE="$1"
LINUX_CLI="$2/src/cli/orvane-cli"
HTTPD="$2/tests/cli/test_httpd"
MAKE_ARCHIVE="$2/tools/orvane-make-archive"
SAMPLE="$3"
OUT="$4"
export WINEPREFIX="$5"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../../scripts/lib/x11.sh"
. "$HERE/../../scripts/lib/update_server.sh"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64

CJK_FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
[ -f "$CJK_FONT" ] || { echo "SKIP: no CJK font ($CJK_FONT, fonts-wqy-microhei)"; exit 0; }

WORK="$(mktemp -d)"
SERVER="" APP=""
cleanup() {
  [ -n "$APP" ] && kill "$APP" 2>/dev/null || true
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  x11_stop
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$WORK/orvane.log" ] && tr -d '\r' <"$WORK/orvane.log" >&2; exit 1; }
win() { winepath -w "$1" 2>/dev/null; }
reg() { wine reg add "$@" /f >/dev/null 2>&1; }

mkdir -p "$OUT"
# Room for the window at 200 %; the shots are cut to what is drawn.
X11_SCREEN=2048x1536 x11_start
shot() { x11_shot "$1" && mogrify -trim +repage "$1"; }

# The prefix: made once, fonts mapped to the CJK font (the dialog fonts and
# the ones Qt falls back to for Chinese).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w
fi
wineserver -p >/dev/null 2>&1 &
sleep 0.5
cp -f "$CJK_FONT" "$WINEPREFIX/drive_c/windows/Fonts/wqy-microhei.ttc"
for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Segoe UI" "Microsoft YaHei" "Microsoft YaHei UI" "SimSun" \
  "NSimSun" "MS Sans Serif" "Arial"; do
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "WenQuanYi Micro Hei"
done

# logpixels DPI: the screen's dots per inch for the next start.
logpixels() {
  reg 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1"
  reg 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1"
  # Read when the display driver starts: a fresh server for the new value.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p >/dev/null 2>&1 &
  sleep 0.5
}

start_update_server "$WORK/www" "$HTTPD" "$MAKE_ARCHIVE" "$SAMPLE" 300
SERVER=$UPDATE_SERVER_PID
mkdir -p "$WORK/更新 文件"
cp "$SAMPLE" "$WORK/更新 文件/新版 数据.qzv"
FILE="$(win "$WORK/更新 文件/新版 数据.qzv")"
IMAGE="$(win "$WORK/dev.img")"

# Connected, with the file chosen and the online version said; paced so the
# write takes a moment.
start_window() {
  wine "$EXE" --virtual-device="$IMAGE" --virtual-latency=300 --version-url "$UPDATE_VERSION_URL" "$FILE" \
    >"$WORK/orvane.log" 2>&1 </dev/null &
  APP=$!
  WIN="$(x11_wait_window '连接成功.*当前版本：' 90)" || fail "no connected title"
  sleep 2  # the online check and the first paint of everything
}

stop_window() {
  x11_key "$WIN" Escape
  for _ in $(seq 1 200); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP" 2>/dev/null && fail "orvane.exe did not end after Escape"
  wait "$APP" || fail "orvane.exe exited with $?"
  APP=""
}

logpixels 96
start_window
shot "$OUT/wine-connected@1x.png"

# The topmost of the tool's window and another program's, by X's stacking
# order (xwininfo lists the top first).
on_top() { xwininfo -root -children | grep -E '^ +0x[0-9a-f]+ "' | grep -E '"数据更新服务 |Notepad' | head -n 1; }

# Another program's window comes over it; a second start hands nothing over,
# ends by itself, leaves the one window and brings it up again.
wine notepad >/dev/null 2>&1 </dev/null &
NOTEPAD=$!
x11_wait_window 'Notepad' 60 >/dev/null || fail "no other window to cover it"
sleep 1
on_top | grep -q 'Notepad' || fail "the other window did not come over the tool's"
timeout 60 wine "$EXE" --virtual-device="$IMAGE" >"$WORK/second.log" 2>&1 </dev/null ||
  fail "the second start did not end by itself ($?)"
[ "$(x11_count_windows '^数据更新服务 ')" -eq 1 ] || fail "a second window appeared"
kill -0 "$APP" 2>/dev/null || fail "the first window ended"
sleep 1
on_top | grep -q '数据更新服务 ' || fail "the second start did not bring the window up"
shot "$OUT/wine-raised@1x.png"
kill "$NOTEPAD" 2>/dev/null || true
for _ in $(seq 1 100); do [ "$(x11_count_windows 'Notepad')" -eq 0 ] && break; sleep 0.1; done

# Send has the focus: Enter sends the chosen file.
x11_key "$WIN" Return
BOX="$(x11_wait_window '^数据更新服务$' 120)" || fail "no verdict box"
sleep 1
shot "$OUT/wine-verdict@1x.png"
x11_key "$BOX" Return
x11_wait_window '当前版本：20261120' 30 >/dev/null || fail "the device was not read again"
stop_window
"$LINUX_CLI" --virtual-device="$WORK/dev.img" info | grep -q '^device_version: 20261120$' ||
  fail "the device does not hold the update"

# The same window at 200 %.
logpixels 192
start_window
shot "$OUT/wine-connected@2x.png"
stop_window
logpixels 96

echo "wine window: ok (screenshots in $OUT)"

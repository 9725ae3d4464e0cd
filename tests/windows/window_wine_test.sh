#!/usr/bin/env bash
# orvane.exe, the window a user starts, under Wine on a real X server (Xvfb),
# driven with xdotool, on a virtual device and a local version server:
# - started without a file, it connects, finds the online version, and Enter
#   sends the online archive: downloaded, unpacked by 7-Zip (a stand-in found
#   through App Paths, as on a Windows machine with 7-Zip: Wine has no
#   tar.exe), written; the verdict "更新成功！" and the device holds the new data;
# - a second start ends by itself, leaves the one window and brings it up;
# - started with a file, Enter sends that file;
# - the online road again at 200 % (the prefix's LogPixels).
# Chinese text must render: the prefix maps the dialog fonts to a CJK font of
# Debian's. Screenshots of the states at 100 % and 200 % go to OUTDIR.
#
# The test has a prefix of its own beside the build's (PREFIX, made once):
# the build's uses the null display driver.
#   window_wine_test.sh ORVANE_EXE ORVANE_CLI_EXE SEVEN_Z_EXE LINUX_BUILD SAMPLE OUTDIR PREFIX
set -euo pipefail
export WINE_WINDOW_EXE="$1"
CLI_EXE="$2"
SEVENZIP="$3"
LINUX_CLI="$4/src/cli/orvane-cli"
HTTPD="$4/tests/cli/test_httpd"
MAKE_ARCHIVE="$4/tools/orvane-make-archive"
SAMPLE="$5"
OUT="$6"
export WINEPREFIX="$7"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../../scripts/lib/x11.sh"
. "$HERE/../../scripts/lib/update_server.sh"
. "$HERE/../../scripts/lib/wine_window.sh"

CJK_FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
[ -f "$CJK_FONT" ] || { echo "SKIP: no CJK font ($CJK_FONT, fonts-wqy-microhei)"; exit 0; }

WORK="$(mktemp -d)"
SERVER=""
trap 'wine_window_cleanup "$WORK" "$SERVER"' EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$WORK/orvane.log" ] && tr -d '\r' <"$WORK/orvane.log" >&2; exit 1; }
win() { winepath -w "$1" 2>/dev/null; }

mkdir -p "$OUT"
rm -f "$OUT"/wine-*.png
# Room for the window at 200 %; the shots are cut to what is drawn.
X11_SCREEN=2048x1536 x11_start
wine_window_prefix "$CJK_FONT" framed
wine_window_7zip "$SEVENZIP"

start_update_server "$WORK/www" "$HTTPD" "$MAKE_ARCHIVE" "$SAMPLE" 600
SERVER=$UPDATE_SERVER_PID
mkdir -p "$WORK/更新 文件"
cp "$SAMPLE" "$WORK/更新 文件/新版 数据.qzv"
FILE="$(win "$WORK/更新 文件/新版 数据.qzv")"

# start IMAGE [FILE]: a factory-fresh device; paced so the write takes a moment.
start() {
  local image="$1"
  shift
  update_server_forget
  wine_window_start "$WORK/orvane.log" --virtual-device="$(win "$WORK/$image")" --virtual-latency=300 \
    --version-url "$UPDATE_VERSION_URL" "$@" || fail "no connected title"
}
holds_update() {
  "$LINUX_CLI" --virtual-device="$WORK/$1" info | grep -q '^device_version: 20261120$' ||
    fail "$1: the device does not hold the update"
}

# The online road at 100 %, with the second start in the middle.
wine_window_dpi 96
start online.img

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
timeout 60 wine "$WINE_WINDOW_EXE" --virtual-device="$(win "$WORK/online.img")" >"$WORK/second.log" 2>&1 </dev/null ||
  fail "the second start did not end by itself ($?)"
[ "$(x11_count_windows '^数据更新服务 ')" -eq 1 ] || fail "a second window appeared"
kill -0 "$WINE_WINDOW_PID" 2>/dev/null || fail "the first window ended"
sleep 1
on_top | grep -q '数据更新服务 ' || fail "the second start did not bring the window up"
wine_window_shot "$OUT/wine-raised@1x.png"
kill "$NOTEPAD" 2>/dev/null || true
for _ in $(seq 1 100); do [ "$(x11_count_windows 'Notepad')" -eq 0 ] && break; sleep 0.1; done

wine_window_online_road "$OUT/wine-" @1x || fail "the online road"
[ "$WINE_WINDOW_VERDICT_TITLE" = "数据更新服务" ] || fail "the verdict box is not the success box"
wine_window_stop || fail "the end"
holds_update online.img
# The job as recorded: the archive from the server, the system's verdict.
JOB="$(wine_window_last_job "$CLI_EXE")"
[ "$(wine_window_verdict_of "$JOB")" = "更新成功！" ] || fail "history: $JOB"
grep -qF "\"archive_url\":\"${UPDATE_VERSION_URL%/ver.txt}/update.zip\"" <<<"$JOB" || fail "history: $JOB"

# A local file given at the start: Enter sends it.
start local.img "$FILE"
x11_key "$WINE_WINDOW_ID" Return
BOX="$(x11_wait_window '^数据更新服务$' 120)" || fail "no verdict box for the file"
x11_key "$BOX" Return
x11_wait_window '当前版本：20261120' 30 >/dev/null || fail "the device was not read again"
wine_window_stop || fail "the end"
holds_update local.img
JOB="$(wine_window_last_job "$CLI_EXE")"
grep -qF '"name":"新版 数据.qzv"' <<<"$JOB" || fail "history: $JOB"
grep -qF '"archive_url"' <<<"$JOB" && fail "history: a local file with an archive: $JOB"

# The online road at 200 %.
wine_window_dpi 192
start online2x.img
wine_window_online_road "$OUT/wine-" @2x || fail "the online road at 200 %"
[ "$WINE_WINDOW_VERDICT_TITLE" = "数据更新服务" ] || fail "the verdict box at 200 % is not the success box"
wine_window_stop || fail "the end at 200 %"
holds_update online2x.img
wine_window_dpi 96

echo "wine window: ok (screenshots in $OUT)"

#!/usr/bin/env bash
# orvane-cli.exe end to end under Wine (the Wine environment of the build is
# set by the caller): an update from a local file whose path holds Chinese
# characters, the image carried between the Linux and the Windows program
# both ways, the update history under %LOCALAPPDATA%, a second program
# refused while the first holds the device, and update --online against a
# local server (the Linux build's), unpacked by a 7-Zip stand-in found
# through App Paths.
#   cli_wine_test.sh ORVANE_CLI_EXE LINUX_BUILD SAMPLE STAND_IN_7Z_EXE
set -euo pipefail
EXE="$1"
LINUX_CLI="$2/src/cli/orvane-cli"
HTTPD="$2/tests/cli/test_httpd"
MAKE_ARCHIVE="$2/tools/orvane-make-archive"
SAMPLE="$3"
SEVENZIP="$4"
WORK="$(mktemp -d)"
PID=""
cleanup() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
win() { winepath -w "$1" 2>/dev/null; }
# Output through a file: Wine's pipes are slow and late.
run() {
  local rc=0
  wine "$EXE" "$@" > "$WORK/out" 2>&1 </dev/null || rc=$?
  tr -d '\r' < "$WORK/out" > "$WORK/out.txt"
  return $rc
}

mkdir -p "$WORK/升级 文件夹"
cp "$SAMPLE" "$WORK/升级 文件夹/新版 数据.qzv"

# A local file with Chinese characters and a blank in its path, into a new image.
run --virtual-device="$(win "$WORK/win.img")" update "$(win "$WORK/升级 文件夹/新版 数据.qzv")" --yes ||
  fail "update: $(cat "$WORK/out.txt")"
grep -qx "更新成功！" "$WORK/out.txt" || fail "update: $(cat "$WORK/out.txt")"
grep -qx "device_version: 20261120" "$WORK/out.txt" || fail "update: $(cat "$WORK/out.txt")"

# The same image format on both systems: what Windows wrote, Linux reads...
"$LINUX_CLI" --virtual-device="$WORK/win.img" info > "$WORK/linux-info" || fail "linux info"
grep -qx "device_version: 20261120" "$WORK/linux-info" || fail "linux reads: $(cat "$WORK/linux-info")"
# ...and the same update on Linux leaves the same bytes.
"$LINUX_CLI" --virtual-device="$WORK/linux.img" update "$SAMPLE" --yes >/dev/null 2>&1 || fail "linux update"
cmp -s "$WORK/win.img" "$WORK/linux.img" || fail "Windows and Linux updates left different images"
# What Linux made, Windows reads.
"$LINUX_CLI" --virtual-device="$WORK/fresh.img" info >/dev/null || fail "linux fresh image"
run --virtual-device="$(win "$WORK/fresh.img")" info || fail "windows info: $(cat "$WORK/out.txt")"
grep -qx "device_version: 20250601" "$WORK/out.txt" || fail "windows reads: $(cat "$WORK/out.txt")"

# The history of this user (%LOCALAPPDATA%) has the file's own name.
run history --json || fail "history: $(cat "$WORK/out.txt")"
grep -q '"name":"新版 数据.qzv"' "$WORK/out.txt" || fail "history: $(cat "$WORK/out.txt")"

# One program per device: while a watch holds the image, an update is refused
# and names the holder; unplugged from outside, the watch lets go.
wine "$EXE" --virtual-device="$(win "$WORK/win.img")" watch > "$WORK/watch.out" 2>&1 </dev/null &
WATCH=$!
for _ in $(seq 1 100); do grep -q "connected" "$WORK/watch.out" 2>/dev/null && break; sleep 0.1; done
rc=0
run --virtual-device="$(win "$WORK/win.img")" info || rc=$?
[ "$rc" -eq 1 ] || fail "second program gave $rc: $(cat "$WORK/out.txt")"
grep -q "in use by orvane-cli.exe (process " "$WORK/out.txt" || fail "busy: $(cat "$WORK/out.txt")"
run --virtual-device="$(win "$WORK/win.img")" unplug || fail "unplug"
for _ in $(seq 1 100); do grep -q "removed\|left\|disconnected" "$WORK/watch.out" 2>/dev/null && break; sleep 0.1; done
kill "$WATCH" 2>/dev/null || true
wait "$WATCH" 2>/dev/null || true
run --virtual-device="$(win "$WORK/win.img")" plug || fail "plug"
run --virtual-device="$(win "$WORK/win.img")" info || fail "info after the watch: $(cat "$WORK/out.txt")"
# update --online: the version file and a zip from a server on 127.0.0.1,
# unpacked by "7-Zip" (App Paths names its folder), written as from the file.
mkdir -p "$WORK/www"
"$MAKE_ARCHIVE" "$WORK/www/update.zip" "$SAMPLE" >/dev/null
"$HTTPD" "$WORK/www" 120 > "$WORK/port" &
PID=$!
for _ in $(seq 1 50); do [ -s "$WORK/port" ] && break; sleep 0.1; done
BASE="http://127.0.0.1:$(cat "$WORK/port")"
printf '20261120\r\n%s/update.zip\r\n' "$BASE" > "$WORK/www/ver.txt"
wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\7zFM.exe' /v Path /t REG_SZ \
  /d "$(win "$(dirname "$SEVENZIP")")" /f >/dev/null 2>&1 || fail "App Paths"
run --virtual-device="$(win "$WORK/online.img")" update --online --version-url "$BASE/ver.txt" --yes ||
  fail "online update: $(cat "$WORK/out.txt")"
grep -qx "更新成功！" "$WORK/out.txt" || fail "online update: $(cat "$WORK/out.txt")"
cmp -s "$WORK/online.img" "$WORK/linux.img" || fail "online and local updates left different images"
wine reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\7zFM.exe' /f >/dev/null 2>&1 || true
echo "cli under Wine: ok"

#!/usr/bin/env bash
# The real orvane binary killed (SIGKILL) in the middle of writing, on a real
# X server (Xvfb): the job's start was on disk before the first write, so
# `orvane-cli history` lists it as interrupted; the next start of the window
# says the last update did not finish. Screenshots go to OUTDIR.
#
# x11_kill_test.sh ORVANE ORVANE_CLI SAMPLE OUTDIR
set -euo pipefail
ORVANE="$1" CLI="$2" SAMPLE="$3" OUT="$4"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../../scripts/lib/x11.sh"

WORK="$(mktemp -d)"
APP=""
cleanup() {
  [ -n "$APP" ] && kill "$APP" 2>/dev/null || true
  x11_stop
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -m 700 "$WORK/run"
mkdir -p "$OUT"
export XDG_RUNTIME_DIR="$WORK/run" XDG_STATE_HOME="$WORK/state"
cp "$SAMPLE" "$WORK/update.qzv"
NOSERVER="http://127.0.0.1:1/version.txt"

x11_start
unset QT_QPA_PLATFORM
# The device's own count of reports: the connect sequence takes a few dozen,
# the update thousands; the process dies as report 1500 starts.
set +e
ORVANE_VIRTUAL_FAULTS="kill-host@1500" "$ORVANE" --virtual-device="$WORK/dev.img" --virtual-latency=200 \
  --version-url "$NOSERVER" "$WORK/update.qzv" >"$WORK/orvane.log" 2>&1 &
APP=$!
set -e
WIN="$(x11_wait_window '连接成功' 30)" || fail "no connected title"
# Send has the focus: Enter starts the update.
x11_key "$WIN" Return
rc=0
wait "$APP" || rc=$?
APP=""
[ "$rc" -eq 137 ] || fail "orvane was not killed mid-write (exit $rc): $(cat "$WORK/orvane.log")"

"$CLI" history --json >"$WORK/history" || fail "history failed"
[ "$(wc -l <"$WORK/history")" -eq 1 ] || fail "expected one job: $(cat "$WORK/history")"
grep -q '"outcome":"interrupted"' "$WORK/history" || fail "not interrupted: $(cat "$WORK/history")"
grep -q '"name":"update.qzv"' "$WORK/history" || fail "the file is not named: $(cat "$WORK/history")"
"$CLI" history | grep -q '中断' || fail "the text listing does not say interrupted"

# The next start: the window says the last update did not finish (the
# screenshot shows it), and the device takes the update again.
"$ORVANE" --virtual-device="$WORK/dev.img" --version-url "$NOSERVER" "$WORK/update.qzv" >"$WORK/orvane.log" 2>&1 &
APP=$!
WIN="$(x11_wait_window '连接成功' 30)" || fail "no connected title after the kill"
sleep 0.5
x11_shot "$OUT/x11-after-kill.png"
x11_key "$WIN" Return
BOX="$(x11_wait_window '^数据更新服务$' 60)" || fail "no verdict box"
x11_key "$BOX" Return
x11_wait_window '当前版本：' 20 >/dev/null || fail "the device was not read again"
x11_key "$WIN" Escape
for _ in $(seq 1 100); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
wait "$APP" || fail "orvane exited with $?"
APP=""
"$CLI" history --json | tail -n 1 | grep -q '"outcome":"success"' || fail "the repair is not recorded"
echo "x11 kill: ok (screenshots in $OUT)"

#!/usr/bin/env bash
# update and watch --update keep the machine from suspending while a job writes:
# a logind inhibitor lock, here granted by a stand-in for logind on a private
# system bus, taken when the job starts and let go when it ends, whatever the
# verdict, while the watch goes on serving devices.
set -u
CLI="$1"
LOGIND="$2"
SAMPLE="$3"
WORK="$(mktemp -d)"
LOGIND_PID=""
WATCH_PID=""
trap '[ -n "$WATCH_PID" ] && kill "$WATCH_PID" 2>/dev/null; [ -n "$LOGIND_PID" ] && kill "$LOGIND_PID" && wait "$LOGIND_PID"; rm -rf "$WORK"' EXIT
. "$(dirname "$0")/lib.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
wait_for() {  # wait_for NAME PATTERN FILE [COUNT]: at most 10 s
  local count="${4:-1}"
  for _ in $(seq 200); do
    [ "$(grep -c -- "$2" "$3")" -ge "$count" ] && return 0
    sleep 0.05
  done
  fail "$1: '$2' (x$count) not seen in:"; cat "$3"; return 1
}
LOG="$WORK/logind.log"
"$LOGIND" >"$LOG" 2>&1 &
LOGIND_PID=$!
for _ in $(seq 100); do
  grep -q "^bus: " "$LOG" && break
  if ! kill -0 "$LOGIND_PID" 2>/dev/null; then
    wait "$LOGIND_PID"; rc=$?; LOGIND_PID=""
    if [ $rc -eq 77 ]; then echo "skipped: no dbus-daemon"; exit 77; fi
    echo "FAIL: the stand-in for logind did not start:"; cat "$LOG"; exit 1
  fi
  sleep 0.05
done
export DBUS_SYSTEM_BUS_ADDRESS="$(sed -n 's/^bus: //p' "$LOG")"
[ -n "$DBUS_SYSTEM_BUS_ADDRESS" ] || { echo "FAIL: no bus address:"; cat "$LOG"; exit 1; }
GRANTED='^granted sleep:shutdown orvane-cli 正在写入设备数据 block$'
locks() { echo "$(grep -c "$GRANTED" "$LOG")/$(grep -c '^released$' "$LOG")"; }

# update: one lock for the job.
"$CLI" --virtual-device="$WORK/a.img" update --yes "$SAMPLE" >"$WORK/update.out" 2>&1
check "update" 0 $?
expect_in "update verdict" "^更新成功！" "$WORK/update.out"
wait_for "update released its lock" '^released$' "$LOG"
[ "$(locks)" = 1/1 ] || { fail "update: granted/released $(locks):"; cat "$LOG"; }

# A failed job lets go too (and a file that is no update still starts a job).
printf 'not an update' >"$WORK/bad.qzv"
"$CLI" --virtual-device="$WORK/a.img" update --yes "$WORK/bad.qzv" >"$WORK/bad.out" 2>&1
check "update of a bad file" 1 $?
wait_for "failed update released its lock" '^released$' "$LOG" 2
[ "$(locks)" = 2/2 ] || { fail "failed update: granted/released $(locks):"; cat "$LOG"; }

# watch --update: the lock ends with each job while the watch goes on: after
# a success, after a device pulled mid-job, and on Ctrl-C during a job.
OUT="$WORK/watch.out"
IMG="$WORK/w.img"
"$CLI" --virtual-device="$IMG" --virtual-latency=300 watch --update "$SAMPLE" --yes --connect-delay=50 >"$OUT" 2>&1 &
WATCH_PID=$!
wait_for "watch: verdict" "^更新成功！" "$OUT"
wait_for "watch: released after the job" '^released$' "$LOG" 3
kill -0 "$WATCH_PID" 2>/dev/null || fail "watch ended after its first job"
[ "$(locks)" = 3/3 ] || { fail "watch: granted/released $(locks):"; cat "$LOG"; }

"$CLI" --virtual-device="$IMG" unplug
wait_for "removal" "^device removed: " "$OUT"
"$CLI" --virtual-device="$IMG" plug
wait_for "second job holds a lock" "$GRANTED" "$LOG" 4
"$CLI" --virtual-device="$IMG" unplug
wait_for "pulled mid-job" "^更新失败！" "$OUT"
wait_for "released after the failed job" '^released$' "$LOG" 4
kill -0 "$WATCH_PID" 2>/dev/null || fail "watch ended after a failed job"

"$CLI" --virtual-device="$IMG" plug
wait_for "third job holds a lock" "$GRANTED" "$LOG" 5
kill -INT "$WATCH_PID"
wait "$WATCH_PID"; check "watch interrupted mid-job" 0 $?
WATCH_PID=""
wait_for "released on Ctrl-C" '^released$' "$LOG" 5
[ "$(locks)" = 5/5 ] || { fail "granted/released $(locks) at the end:"; cat "$LOG"; }

finish "inhibit"

#!/usr/bin/env bash
# The update history: update and watch --update record a job that wrote to
# the device (a "started" line before the first write, its end after), none
# for a refused file; `history` lists one record a job; a job killed mid-write
# is listed as interrupted; a history that cannot be written costs a warning,
# never the update.
set -u
CLI="$1"
MAKE_SAMPLE="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
. "$(dirname "$0")/lib.sh"
export XDG_STATE_HOME="$WORK/state"
HIST="$XDG_STATE_HOME/orvane/history"
IMG="$WORK/dev.img"
"$MAKE_SAMPLE" "$WORK/数据 更新.qzv" || { echo "FAIL: cannot make the sample"; exit 1; }

"$CLI" history >"$WORK/out" 2>&1; check "empty history" 0 $?
expect_in "empty" "no updates recorded" "$WORK/out"

records() { "$CLI" history --json 2>/dev/null | wc -l; }
"$CLI" --virtual-device="$IMG" update "$WORK/数据 更新.qzv" --yes >"$WORK/out" 2>&1; check "update" 0 $?
[ "$(records)" = 1 ] || { echo "FAIL: update did not record one job"; cat "$HIST"; fails=$((fails + 1)); }
[ "$(grep -c '"outcome":"started"' "$HIST")" = 1 ] || { echo "FAIL: no started line"; cat "$HIST"; fails=$((fails + 1)); }
sum=$(sha256sum "$WORK/数据 更新.qzv" | cut -d' ' -f1)
size=$(stat -c %s "$WORK/数据 更新.qzv")
"$CLI" history --json >"$WORK/out" 2>&1; check "history --json" 0 $?
expect_in "file name" '"name":"数据 更新.qzv"' "$WORK/out"
expect_in "sha256" "\"sha256\":\"$sum\"" "$WORK/out"
expect_in "size" "\"size\":$size" "$WORK/out"
expect_in "versions" '"version_before":20250601,"version_after":20261120' "$WORK/out"
expect_in "verdict" '"outcome":"success","verdict":"更新成功！"' "$WORK/out"
python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' "$WORK/out" \
  || { echo "FAIL: history --json is not JSON lines"; fails=$((fails + 1)); }
"$CLI" history >"$WORK/out" 2>&1; check "history" 0 $?
expect_in "text line" "20250601 -> 20261120  数据 更新.qzv" "$WORK/out"

# A refused file wrote nothing: no record.
printf 'junk' >"$WORK/junk.qzv"
"$CLI" --virtual-device="$IMG" update "$WORK/junk.qzv" --yes >/dev/null 2>&1; check "junk" 1 $?
[ "$(records)" = 1 ] || { echo "FAIL: a refused file was recorded"; fails=$((fails + 1)); }
lines=$(wc -l <"$HIST")

# A record cut short by a crash: skipped with a warning, the next one kept.
printf '{"time":"2026-' >>"$HIST"
"$CLI" --virtual-device="$IMG" update "$WORK/数据 更新.qzv" --yes >/dev/null 2>&1; check "update after a cut record" 0 $?
"$CLI" history --json >"$WORK/out" 2>"$WORK/err"; check "history with a cut record" 0 $?
[ "$(wc -l <"$WORK/out")" = 2 ] || { echo "FAIL: expected 2 records:"; cat "$WORK/out"; fails=$((fails + 1)); }
expect_in "warning" "line $((lines + 1)) is damaged" "$WORK/err"

# watch --update appends too.
"$CLI" --virtual-device="$IMG" unplug
"$CLI" --virtual-device="$IMG" watch --update "$WORK/数据 更新.qzv" --yes --connect-delay=50 >"$WORK/watch" 2>&1 &
wpid=$!
sleep 0.5
"$CLI" --virtual-device="$IMG" plug
wait_for "watch update" "更新成功！" "$WORK/watch"
kill -INT $wpid; wait $wpid 2>/dev/null
[ "$(records)" = 3 ] || { echo "FAIL: watch --update did not append"; cat "$HIST"; fails=$((fails + 1)); }

# Killed (SIGKILL) in the middle of writing: the job's start is on disk, its
# end never came: listed as interrupted, in the text and the JSON; the next
# update is listed after it.
{ ORVANE_VIRTUAL_FAULTS="kill-host@300" "$CLI" --virtual-device="$IMG" update "$WORK/数据 更新.qzv" --yes \
    >"$WORK/killed" 2>&1; } 2>/dev/null
check "killed mid-write" 137 $?
"$CLI" history --json >"$WORK/out" 2>&1; check "history after the kill" 0 $?
[ "$(records)" = 4 ] || { echo "FAIL: the killed job is not listed"; cat "$HIST"; fails=$((fails + 1)); }
expect_in "interrupted" '"outcome":"interrupted"' "$WORK/out"
"$CLI" history >"$WORK/out" 2>&1
expect_in "interrupted text" "中断" "$WORK/out"
"$CLI" --virtual-device="$IMG" update "$WORK/数据 更新.qzv" --yes >/dev/null 2>&1; check "update after the kill" 0 $?
"$CLI" history --json | tail -1 >"$WORK/out"
expect_in "after the kill" '"outcome":"success"' "$WORK/out"
"$CLI" history --json | sed -n 4p >"$WORK/out"
expect_in "still interrupted" '"outcome":"interrupted"' "$WORK/out"

# The device pulled mid-write: the job fails with why under the verdict, and
# is interrupted in the history.
"$CLI" --virtual-device="$IMG" --virtual-latency=200 update "$WORK/数据 更新.qzv" --yes >"$WORK/out" 2>&1 &
upid=$!
wait_for "writing" "已更新" "$WORK/out"
"$CLI" --virtual-device="$IMG" unplug
wait $upid; check "unplugged update" 1 $?
"$CLI" --virtual-device="$IMG" plug
expect_in "verdict" "^更新失败！$" "$WORK/out"
expect_in "reason" "时断开或没有回应" "$WORK/out"
"$CLI" history --json | tail -1 >"$WORK/last"
expect_in "unplug is interrupted" '"outcome":"interrupted"' "$WORK/last"

# A history of 3 GiB (sparse: a long line of zero bytes) with the newest jobs
# at its end, listed under a 1 GiB address-space limit: read from its end, the
# jobs are listed and the long line skipped; --last bounds the listing.
rm -rf "$XDG_STATE_HOME"; mkdir -p "${HIST%/*}"
truncate -s 3G "$HIST"
printf '\n' >>"$HIST"
for _ in 1 2; do
  "$CLI" --virtual-device="$IMG" update "$WORK/数据 更新.qzv" --yes >/dev/null 2>&1; check "update after a long line" 0 $?
done
(ulimit -v 1048576; "$CLI" history --json) >"$WORK/out" 2>"$WORK/err"; check "3 GiB history" 0 $?
[ "$(wc -l <"$WORK/out")" = 2 ] || { echo "FAIL: expected 2 records:"; cat "$WORK/out" "$WORK/err"; fails=$((fails + 1)); }
expect_in "long line" "line 1 is too long" "$WORK/err"
(ulimit -v 1048576; "$CLI" history --last 1) >"$WORK/out" 2>"$WORK/err"; check "--last 1" 0 $?
[ "$(wc -l <"$WORK/out")" = 1 ] || { echo "FAIL: --last 1 listed more:"; cat "$WORK/out"; fails=$((fails + 1)); }
expect_in "older not listed" "older ones are not" "$WORK/err"
for bad in 0 x 1000001; do
  "$CLI" history --last $bad >/dev/null 2>&1; check "--last $bad" 2 $?
done

# The history path is a folder, its folder is a file (as root, a read-only
# folder would not stop the write): the update succeeds with one warning.
for how in folder notafolder; do
  rm -rf "$XDG_STATE_HOME"
  if [ $how = folder ]; then mkdir -p "$HIST"; else mkdir -p "$XDG_STATE_HOME"; : >"$XDG_STATE_HOME/orvane"; fi
  "$CLI" --virtual-device="$IMG" update "$WORK/数据 更新.qzv" --yes >"$WORK/out" 2>"$WORK/err"; check "update, history $how" 0 $?
  expect_in "verdict stands ($how)" "^更新成功！$" "$WORK/out"
  expect_in "warning ($how)" "not kept in the update history" "$WORK/err"
  [ "$(grep -c 'not kept' "$WORK/err")" = 1 ] || { echo "FAIL: warned more than once"; fails=$((fails + 1)); }
done
# A history that cannot be read is a failure with its reason, not a crash.
rm -rf "$XDG_STATE_HOME"; mkdir -p "$HIST"
"$CLI" history >"$WORK/out" 2>&1; check "history of a folder" 1 $?
expect_in "reason" "not a regular file" "$WORK/out"
# Portable mode: a copy of the program with orvane.portable beside it keeps
# its history (and its virtual device) in orvane-data beside it and nothing in
# the user's folders; a folder of that name does not count.
rm -rf "$XDG_STATE_HOME"
PORT="$WORK/U盘 程序"
mkdir -p "$PORT"
cp "$CLI" "$PORT/orvane-cli"
mkdir "$PORT/orvane.portable"
"$PORT/orvane-cli" --virtual-device="$IMG" update "$WORK/数据 更新.qzv" --yes >/dev/null 2>&1; check "update, marker a folder" 0 $?
[ -f "$HIST" ] && [ ! -e "$PORT/orvane-data" ] || { echo "FAIL: a folder turned portable mode on"; fails=$((fails + 1)); }
rm -rf "$XDG_STATE_HOME" "$PORT/orvane.portable"
: >"$PORT/orvane.portable"
"$PORT/orvane-cli" --virtual-device update "$WORK/数据 更新.qzv" --yes >"$WORK/out" 2>&1; check "portable update" 0 $?
expect_in "portable verdict" "^更新成功！$" "$WORK/out"
[ -f "$PORT/orvane-data/history" ] && [ -f "$PORT/orvane-data/virtual-device.img" ] ||
  { echo "FAIL: portable data not beside the program:"; ls -R "$PORT"; fails=$((fails + 1)); }
[ ! -e "$XDG_STATE_HOME" ] || { echo "FAIL: portable mode wrote the user's history"; fails=$((fails + 1)); }
"$PORT/orvane-cli" history --json >"$WORK/out" 2>&1; check "portable history" 0 $?
expect_in "portable record" '"name":"数据 更新.qzv"' "$WORK/out"
finish "history"

#!/usr/bin/env bash
# orvane-cli info and update against the virtual device: the whole road from a
# factory device to the new version, and the refusals with their exit codes.
set -u
CLI="$1"
MAKE_SAMPLE="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
. "$(dirname "$0")/lib.sh"
IMG="$WORK/dev.img"
"$MAKE_SAMPLE" "$WORK/sample.qzv" || { echo "FAIL: cannot make the sample"; exit 1; }

"$CLI" --virtual-device="$IMG" info >"$WORK/out" 2>&1; check "info" 0 $?
expect_in "factory version" "^device_version: 20250601$" "$WORK/out"
expect_in "info_valid" "^info_valid: true$" "$WORK/out"
expect_in "area table" "^area4_start: 0x15B000$" "$WORK/out"
"$CLI" --virtual-device="$IMG" info --json >"$WORK/out" 2>&1; check "info --json" 0 $?
expect_in "json version" '"device_version": 20250601' "$WORK/out"

"$CLI" --virtual-device="$IMG" update "$WORK/sample.qzv" --yes >"$WORK/out" 2>&1; check "update" 0 $?
expect_in "success" "^更新成功！$" "$WORK/out"
expect_in "progress line" "已更新 100.00%" "$WORK/out"
expect_in "new version" "^device_version: 20261120$" "$WORK/out"
"$CLI" --virtual-device="$IMG" info >"$WORK/out" 2>&1
expect_in "version kept in the image" "^device_version: 20261120$" "$WORK/out"

# A question with nobody to answer it: No, nothing written, exit 1.
cp "$IMG" "$WORK/before.img"
"$MAKE_SAMPLE" "$WORK/big.qzv" 4 --without 4 || exit 1  # area 3 must grow and is not last
"$CLI" --virtual-device="$IMG" update "$WORK/big.qzv" </dev/null >"$WORK/out" 2>&1; check "declined" 1 $?
expect_in "question" "是否继续？" "$WORK/out"
expect_in "cancelled" "已取消更新" "$WORK/out"
cmp -s "$IMG" "$WORK/before.img" || { echo "FAIL: a declined update changed the device"; fails=$((fails + 1)); }

# A section 0 of 3 GiB (a hole in the file) for the 8 MiB device: refused at
# once with nothing written, even where the process may not map 2 GiB.
"$MAKE_SAMPLE" "$WORK/huge.qzv" --hollow-section0 3221225472 || exit 1
cp "$IMG" "$WORK/before.img"
limit=2097152
# A sanitized build reserves terabytes of address space and cannot run under the limit.
(ulimit -v $limit && exec "$CLI" --virtual-device="$IMG" info) >/dev/null 2>&1 || limit=unlimited
(ulimit -v $limit && exec "$CLI" --virtual-device="$IMG" update "$WORK/huge.qzv" --yes) >"$WORK/out" 2>&1
check "3 GiB section 0" 1 $?
expect_in "too large" "数据已超过长度！！！" "$WORK/out"
cmp -s "$IMG" "$WORK/before.img" || { echo "FAIL: a file too large for the device changed it"; fails=$((fails + 1)); }

# Refused files: exit 1 with the verdict.
printf 'not an update file' >"$WORK/junk.qzv"
"$CLI" --virtual-device="$IMG" update "$WORK/junk.qzv" --yes >"$WORK/out" 2>&1; check "junk" 1 $?
expect_in "format verdict" "更新文件格式出错！-1" "$WORK/out"
# 64 GiB of nothing (a hole): refused by its trailer before anything reads
# the rest; reading it all would take minutes of processor time.
truncate -s 64G "$WORK/hollow.qzv"
(ulimit -t 20 && exec "$CLI" --virtual-device="$IMG" update "$WORK/hollow.qzv" --yes) >"$WORK/out" 2>&1
check "64 GiB without a trailer" 1 $?
expect_in "hollow verdict" "更新文件格式出错！-1" "$WORK/out"
rm -f "$WORK/hollow.qzv"
"$CLI" --virtual-device="$IMG" update "$WORK/missing.qzv" --yes >"$WORK/out" 2>&1; check "missing" 1 $?
expect_in "choose verdict" "请选择正确的更新文件！" "$WORK/out"
mkfifo "$WORK/fifo.qzv"
timeout 10 "$CLI" --virtual-device="$IMG" update "$WORK/fifo.qzv" --yes >"$WORK/out" 2>&1; check "fifo" 1 $?
expect_in "fifo verdict" "请选择正确的更新文件！" "$WORK/out"
expect_in "fifo detail" "is not a regular file" "$WORK/out"
"$CLI" --virtual-device="$IMG" update >/dev/null 2>&1; check "no file" 2 $?
"$CLI" --virtual-device="$IMG" update a b >/dev/null 2>&1; check "two files" 2 $?

# One program per device: a second update while the first holds the device
# is refused at once, naming the holder; the first ends as if alone.
"$CLI" --virtual-device="$WORK/ref.img" update "$WORK/sample.qzv" --yes >/dev/null 2>&1; check "reference" 0 $?
IMG="$WORK/two.img"
"$CLI" --virtual-device="$IMG" --virtual-latency=100 update "$WORK/sample.qzv" --yes >"$WORK/first" 2>&1 &
FIRST=$!
wait_for "first update connected" "^device_version:" "$WORK/first"
started=$(date +%s%N)
"$CLI" --virtual-device="$IMG" update "$WORK/sample.qzv" --yes >"$WORK/second" 2>&1; check "second update" 1 $?
[ "$(ms_since "$started")" -lt 2000 ] || { echo "FAIL: the second update was not refused at once"; fails=$((fails + 1)); }
expect_in "holder named" "in use by orvane-cli (process $FIRST)" "$WORK/second"
grep -q "更新" "$WORK/second" && { echo "FAIL: the second update ran:"; cat "$WORK/second"; fails=$((fails + 1)); }
wait "$FIRST"; check "first update" 0 $?
expect_in "first success" "^更新成功！$" "$WORK/first"
cmp -s "$IMG" "$WORK/ref.img" || { echo "FAIL: two updates left another image"; fails=$((fails + 1)); }

# Unplugged from another terminal during an update: the update's link is cut
# as a pulled cable's; plugged again, the device is updated in full.
IMG="$WORK/pull.img"
"$CLI" --virtual-device="$IMG" --virtual-latency=100 update "$WORK/sample.qzv" --yes >"$WORK/pulled" 2>&1 &
PULLED=$!
wait_for "update connected" "^device_version:" "$WORK/pulled"
sleep 0.3
"$CLI" --virtual-device="$IMG" unplug; check "unplug" 0 $?
wait "$PULLED"; check "pulled update" 1 $?
expect_in "pulled verdict" "^更新失败！$" "$WORK/pulled"
"$CLI" --virtual-device="$IMG" info >"$WORK/out" 2>&1; check "info while unplugged" 1 $?
expect_in "not connected" "未连接硬件" "$WORK/out"
"$CLI" --virtual-device="$IMG" plug; check "plug" 0 $?
"$CLI" --virtual-device="$IMG" update "$WORK/sample.qzv" --yes >"$WORK/out" 2>&1; check "update after replug" 0 $?
cmp -s "$IMG" "$WORK/ref.img" || { echo "FAIL: the update after the pull left another image"; fails=$((fails + 1)); }

finish "update CLI"

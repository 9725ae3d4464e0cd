#!/usr/bin/env bash
# The host killed half-way through an update (SIGKILL, as a user's kill or a
# crash): the virtual device's image holds exactly what the device had taken
# by then, as flash would, and the same update run again succeeds with the
# image of a clean run. The points are fixed: in every phase of the update,
# at the command, in the middle of its data and at its reply.
set -u
CLI="$1"
MAKE_SAMPLE="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
. "$(dirname "$0")/lib.sh"
"$MAKE_SAMPLE" "$WORK/sample.qzv" || { echo "FAIL: cannot make the sample"; exit 1; }
ORIG="$WORK/orig.img"
FINAL="$WORK/final.img"
"$CLI" --virtual-device="$ORIG" probe >/dev/null 2>&1; check "factory image" 0 $?
cp "$ORIG" "$FINAL"
"$CLI" --virtual-device="$FINAL" --trace "$WORK/clean.trace" update "$WORK/sample.qzv" --yes >"$WORK/out" 2>&1
check "clean update" 0 $?
expect_in "clean success" "^更新成功！$" "$WORK/out"
[ $fails -eq 0 ] || exit 1
CAPACITY=$(( $(stat -c %s "$ORIG") / 2 - 32 ))  # the image: 64-byte header, two areas

# The commands of the clean run that change the device, with the number of
# the report that carried each (the device counts every report from the
# start of the process): "REPORT CODE PARAM0 PARAM1 AREA".
awk '
  function byte(h) { return (index("0123456789abcdef", substr(h, 1, 1)) - 1) * 16 + index("0123456789abcdef", substr(h, 2, 1)) - 1 }
  function le32(h, p) { return byte(substr(h, p, 2)) + 256 * byte(substr(h, p + 2, 2)) + 65536 * byte(substr(h, p + 4, 2)) + 16777216 * byte(substr(h, p + 6, 2)) }
  $2 ~ /^(IN|OUT)(-FAIL)?$/ { n++ }
  $2 == "OUT" && substr($4, 5, 2) == "17" && substr($4, 41, 8) == "48494443" {
    code = substr($4, 3, 2)
    if (code == "f1" || code == "f3" || code == "f4") print n, code, le32($4, 7), le32($4, 15), byte(substr($4, 31, 2))
  }' "$WORK/clean.trace" >"$WORK/commands"

# What the device holds when the host dies as report N starts: the original,
# with every erase and page write that was complete before N.
expected_at() {  # expected_at N OUT
  cp "$ORIG" "$2"
  local r code p0 p1 area off len
  while read -r r code p0 p1 area; do
    case $code in
      f1)
        [ "$r" -lt "$1" ] || continue
        off=$((64 + area * CAPACITY + p0 * 4096)); len=$((p1 * 4096))
        head -c "$len" /dev/zero | tr '\0' '\377' |
          dd of="$2" bs=65536 oflag=seek_bytes seek="$off" conv=notrunc status=none ;;
      f3)
        [ $((r + 4 * p1)) -lt "$1" ] || continue
        off=$((64 + area * CAPACITY + p0 * 256)); len=$((p1 * 256))
        dd if="$FINAL" of="$2" bs=65536 iflag=skip_bytes,count_bytes oflag=seek_bytes \
          skip="$off" seek="$off" count="$len" conv=notrunc status=none ;;
    esac
  done <"$WORK/commands"
}

# The points: each command that changes the device, at its command report,
# half-way through its data and at its reply; the finish and its reply.
phase_name() {  # phase_name INDEX CODE P0 AREA
  case "$2:$4:$3" in
    f3:0:352) echo "info page" ;;
    f3:0:0) echo "section 0" ;;
    f3:1:128) echo "announcement" ;;
    f3:1:144) echo "device block" ;;
    f1:*) echo "erase" ;;
    f4:*) echo "finish" ;;
    *) echo "section write $1" ;;
  esac
}
points=()
names=()
i=0
while read -r r code p0 p1 area; do
  i=$((i + 1))
  name=$(phase_name "$i" "$code" "$p0" "$area")
  case $code in
    f3) for n in "$r" $((r + 2 * p1)) $((r + 4 * p1 + 1)); do points+=("$n"); names+=("$name"); done ;;
    *) for n in "$r" $((r + 1)); do points+=("$n"); names+=("$name"); done ;;
  esac
done <"$WORK/commands"
phases=$(cut -d' ' -f2 "$WORK/commands" | tr '\n' ' ')
[ "${#points[@]}" -ge 20 ] || { echo "FAIL: too few kill points (commands: $phases)"; exit 1; }

IMG="$WORK/dev.img"
held=0
half=0
recovered=0
for k in "${!points[@]}"; do
  n=${points[$k]}
  what="${names[$k]} (report $n)"
  cp "$ORIG" "$IMG"
  # (The braces keep the shell's own "Killed" notice out of the log.)
  { ORVANE_VIRTUAL_FAULTS="kill-host@$n" "$CLI" --virtual-device="$IMG" update "$WORK/sample.qzv" --yes \
    >"$WORK/killed" 2>&1; } 2>/dev/null
  check "killed at $what" 137 $?
  expected_at "$n" "$WORK/expected.img"
  cmp -s "$WORK/expected.img" "$ORIG" || cmp -s "$WORK/expected.img" "$FINAL" || half=$((half + 1))
  if cmp -s "$IMG" "$WORK/expected.img"; then
    held=$((held + 1))
  else
    echo "FAIL: killed at $what: the image is not what the device had taken"; fails=$((fails + 1))
  fi
  "$CLI" --virtual-device="$IMG" update "$WORK/sample.qzv" --yes >"$WORK/rerun" 2>&1
  rc=$?
  if [ $rc -eq 0 ] && grep -q "^更新成功！$" "$WORK/rerun" && cmp -s "$IMG" "$FINAL"; then
    recovered=$((recovered + 1))
  else
    echo "FAIL: rerun after the kill at $what (exit $rc):"; cat "$WORK/rerun"; fails=$((fails + 1))
  fi
done
echo "kill points: ${#points[@]} tried ($half of them half-written), image as the device took it: $held, recovered: $recovered"
echo "commands: $phases"
finish "kill-and-rerun"

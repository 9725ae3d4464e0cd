# Helpers shared by the CLI test scripts: count failed checks, report at the end.
fails=0
check() {  # check NAME EXPECTED_RC ACTUAL_RC
  if [ "$2" != "$3" ]; then echo "FAIL: $1 (exit $3, expected $2)"; fails=$((fails + 1)); fi
}
expect_in() {  # expect_in NAME PATTERN FILE
  if ! grep -q -- "$2" "$3"; then echo "FAIL: $1: '$2' not in output:"; cat "$3"; fails=$((fails + 1)); fi
}
wait_for() {  # wait_for NAME PATTERN FILE: at most 10 s
  for _ in $(seq 200); do
    grep -q -- "$2" "$3" && return 0
    sleep 0.05
  done
  echo "FAIL: $1: '$2' not seen in:"; cat "$3"; fails=$((fails + 1)); return 1
}
ms_since() {  # ms_since START_NS: milliseconds from a `date +%s%N` until now
  echo $(( ($(date +%s%N) - $1) / 1000000 ))
}
finish() {  # finish WHAT
  if [ $fails -ne 0 ]; then echo "$fails check(s) failed"; exit 1; fi
  echo "all $1 checks passed"
}

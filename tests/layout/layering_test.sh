#!/usr/bin/env bash
# The dependency rules of src/: core never sees Qt, the session (records read
# at connection, job counters) never reaches into the update job, which builds
# on it, and the GUI's skin is plain widgets that know nothing of the engine
# (its byte helpers aside) or of the windows built from them.
set -uo pipefail
SRC="$1"
fail=0
check() {  # check DESCRIPTION DIR PATTERN
  local hits
  hits=$(grep -rnE "$3" "$2" --include='*.h' --include='*.cpp' || true)
  if [ -n "$hits" ]; then
    echo "FAIL: $1:"; echo "$hits"; fail=1
  fi
}
check "core includes Qt" "$SRC/core" '#include *<Q|#include *"Q'
check "session includes update" "$SRC/core/session" '#include *"core/update/'
check "settings includes update or session" "$SRC/core/settings" '#include *"core/(update|session)/'
check "device includes higher layers" "$SRC/core/device" '#include *"core/(update|session|settings|net)/'
check "the skin includes the engine or the windows" "$SRC/gui/ui" \
  '#include *"(core/(device|update|session|settings|net)/|core/[a-z_]+\.h|sim/|cli/|gui/(app|settings)/)'
[ $fail -eq 0 ] && echo "layering: ok"
exit $fail

# The demo's update server (sourced by the demo and the real-window test):
# a local HTTP server on 127.0.0.1 serving a zip of an update file and a
# version file that names it.

# start_update_server DIR HTTPD MAKE_ARCHIVE SAMPLE SECONDS: serves DIR (made
# here) for at most SECONDS; sets UPDATE_SERVER_PID and UPDATE_VERSION_URL.
# The requests it answered go to DIR.log (update_server_served).
start_update_server() {
  local dir="$1" httpd="$2" make_archive="$3" sample="$4" seconds="$5"
  mkdir -p "$dir"
  "$make_archive" "$dir/update.zip" "$sample"
  : >"$dir.log"
  "$httpd" "$dir" "$seconds" "$dir.log" >"$dir.port" &
  UPDATE_SERVER_PID=$!
  UPDATE_SERVER_LOG="$dir.log"
  for _ in $(seq 1 50); do [ -s "$dir.port" ] && break; sleep 0.1; done
  if [ ! -s "$dir.port" ]; then
    echo "the local update server did not start" >&2
    return 1
  fi
  local base="http://127.0.0.1:$(cat "$dir.port")"
  printf '20261120\n%s/update.zip\n' "$base" >"$dir/ver.txt"
  UPDATE_VERSION_URL="$base/ver.txt"
}

# update_server_served NAME SECONDS: waits until the server has answered a
# GET of /NAME with 200 (since update_server_forget); fails after SECONDS.
update_server_served() {
  local name="$1" seconds="$2"
  for _ in $(seq 1 $((seconds * 10))); do
    grep -qxF "GET /$name 200" "$UPDATE_SERVER_LOG" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# update_server_forget: what was served so far no longer counts (the server
# appends, so its next line starts the emptied log).
update_server_forget() {
  : >"$UPDATE_SERVER_LOG"
}

# The demo's update server (sourced by the demo and the real-window test):
# a local HTTP server on 127.0.0.1 serving a zip of an update file and a
# version file that names it.

# start_update_server DIR HTTPD MAKE_ARCHIVE SAMPLE SECONDS: serves DIR (made
# here) for at most SECONDS; sets UPDATE_SERVER_PID and UPDATE_VERSION_URL.
start_update_server() {
  local dir="$1" httpd="$2" make_archive="$3" sample="$4" seconds="$5"
  mkdir -p "$dir"
  "$make_archive" "$dir/update.zip" "$sample"
  "$httpd" "$dir" "$seconds" >"$dir.port" &
  UPDATE_SERVER_PID=$!
  for _ in $(seq 1 50); do [ -s "$dir.port" ] && break; sleep 0.1; done
  if [ ! -s "$dir.port" ]; then
    echo "the local update server did not start" >&2
    return 1
  fi
  local base="http://127.0.0.1:$(cat "$dir.port")"
  printf '20261120\n%s/update.zip\n' "$base" >"$dir/ver.txt"
  UPDATE_VERSION_URL="$base/ver.txt"
}

#!/bin/sh
# tls_server.sh start|stop DIR: a TLS web server on 127.0.0.1 whose
# certificate nobody vouches for (made afresh, self-signed), for the
# downloader's certificate test on both platforms. Its URL goes to
# DIR/url.txt; it ends by itself after ten minutes if nobody stops it.
set -eu
dir=$2
case $1 in
start)
  rm -rf "$dir"
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 2 \
    -subj "/CN=127.0.0.1" >/dev/null 2>&1
  # Nothing of ctest's is inherited, so ctest does not wait for the server.
  timeout 600 openssl s_server -accept 127.0.0.1:0 -cert "$dir/cert.pem" -key "$dir/key.pem" -www \
    </dev/null >"$dir/log" 2>&1 &
  echo $! >"$dir/pid"
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^ACCEPT 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$dir/log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "tls_server: openssl s_server did not start" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  echo "https://127.0.0.1:$port/" >"$dir/url.txt"
  ;;
stop)
  [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null || true
  rm -f "$dir/url.txt" "$dir/pid"
  ;;
*)
  echo "usage: tls_server.sh start|stop DIR" >&2
  exit 2
  ;;
esac

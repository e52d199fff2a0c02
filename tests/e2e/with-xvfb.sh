#!/usr/bin/env bash
# Usage: with-xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGS...]
# Runs the command on a private Xvfb whose display number the server itself picks and reports
# (-displayfd), so that two runs started at the same moment on one machine cannot share a display
# as xvfb-run -a can. The server ends with the command; the command's exit status is returned.
set -uo pipefail
screen=$1
shift

ready=$(mktemp)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$ready" 2>/dev/null &
server=$!
stop_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -f "$ready"
}
trap stop_server EXIT

# The number arrives once the server accepts clients.
for _ in $(seq 1 300); do
  display=$(head -n 1 "$ready")
  [ -n "$display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with-xvfb: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb reported no display within 30 s" >&2
  exit 1
fi

DISPLAY=:$display "$@"

#!/usr/bin/env bash
# Usage: with-origin-lock.sh COMMAND [ARGS...]
# Runs the command holding the lock of the build's test server origin (VELMAR_SERVER_ORIGIN
# https://localhost:PORT), the lock file that the C++ peer suites take too
# (tests/socket/test_peer.cpp): every program of the end-to-end suites reports to that port, where
# the test peer of another test run on this machine may listen. Bounded: a stuck holder fails the
# suite instead of hanging the run. With another origin the command runs without the lock.
set -uo pipefail
wait_seconds=240

if [[ ${VELMAR_SERVER_ORIGIN:-} =~ ^https://localhost:([0-9]+)$ ]]; then
  lock=/tmp/velmar-test-peer-${BASH_REMATCH[1]}.lock
  if ! exec 9>>"$lock"; then
    echo "with-origin-lock: cannot open $lock" >&2
    exit 1
  fi
  if ! flock -w "$wait_seconds" 9; then
    echo "with-origin-lock: the test peer's port stayed locked for $wait_seconds s: $lock" >&2
    exit 1
  fi
fi
# The command does not inherit the lock, so that a process it leaves behind cannot keep holding it.
"$@" 9>&-

#!/usr/bin/env bash
# Started with no display, the program (hosting or joining) says so in one
# line that points to --headless, and exits with a failure status instead of
# aborting.
set -uo pipefail
oxli=$1
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
for arguments in "" "--join"; do
  # shellcheck disable=SC2086 # the words are the arguments
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$oxli" $arguments 2>"$errors"
  status=$?
  if [ "$status" -ne 1 ]; then
    echo "oxli $arguments: exit status $status, expected 1"
    exit 1
  fi
  if [ "$(wc -l <"$errors")" -ne 1 ] || ! grep -q -- '--headless' "$errors"; then
    echo "oxli $arguments: expected one line pointing to --headless on stderr, got:"
    cat "$errors"
    exit 1
  fi
done

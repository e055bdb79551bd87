#!/usr/bin/env bash
# Started with no display, the program says so in one line that points to
# --headless, and exits with a failure status instead of aborting.
set -uo pipefail
oxli=$1
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$oxli" 2>"$errors"
status=$?
if [ "$status" -ne 1 ]; then
  echo "exit status $status, expected 1"
  exit 1
fi
if [ "$(wc -l <"$errors")" -ne 1 ] || ! grep -q -- '--headless' "$errors"; then
  echo "expected one line pointing to --headless on stderr, got:"
  cat "$errors"
  exit 1
fi

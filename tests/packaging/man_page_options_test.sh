#!/usr/bin/env bash
# The manual page's OPTIONS section lists exactly the options --help lists,
# and its COMMANDS section exactly the commands /help lists to a headless
# host.
set -euo pipefail
man_page=$1 program=$2
# shellcheck source-path=SCRIPTDIR source=../support/listen_port.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/listen_port.sh"

# The items of a section of the manual page: the first word after each .TP.
man_items() {
  sed -n "/^\.SH $1\$/,/^\.SH /p" "$man_page" | grep -A1 '^\.TP' |
    grep -E '^\.B' | sed 's/\\-/-/g'
}

# Compares two sorted lists, "< --help, > man page" for what differs.
same_or_fail() {
  local what=$1 theirs=$2 ours=$3
  [ -n "$theirs" ] || { echo "FAIL: no $what in the program's list"; exit 1; }
  if [ "$theirs" != "$ours" ]; then
    echo "FAIL: $what differ (< program, > man page):"
    diff <(echo "$theirs") <(echo "$ours") || true
    exit 1
  fi
}

help_options=$("$program" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' |
  grep -oE -- '--?[a-z-]+' | sort)
man_options=$(man_items OPTIONS | grep -oE -- '(^| )--?[a-z-]+' |
  tr -d ' ' | sort)
same_or_fail options "$help_options" "$man_options"

# /help answers only in a running room: a host on loopback, on a free port,
# asked once, stopped once its answer is out.
scratch=$(mktemp -d)
host=""
stop_host() {
  if [ -n "$host" ]; then
    kill "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
  fi
  host=""
}
trap 'stop_host; rm -rf "$scratch"' EXIT
answered=""
for _ in 1 2 3 4 5; do
  port=$(random_listen_port)
  "$program" --headless --nickname man --bind 127.0.0.1 --port "$port" \
    <<<"/help" >"$scratch/out" 2>"$scratch/err" &
  host=$!
  for _ in $(seq 600); do
    if grep -q '^/help: ' "$scratch/out"; then
      answered=yes
      break 2
    fi
    kill -0 "$host" 2>/dev/null || break
    sleep 0.05
  done
  stop_host
  # Only a port another program took is worth another try.
  grep -q 'Could not listen' "$scratch/err" || break
done
stop_host
[ -n "$answered" ] || {
  echo "FAIL: no answer to /help: $(cat "$scratch/err")"
  exit 1
}
help_commands=$(grep -oE '^/+[a-z]*' "$scratch/out" | sort)
man_commands=$(man_items COMMANDS | awk '{print $2}' | grep -oE '^/+[a-z]*' |
  sort)
same_or_fail commands "$help_commands" "$man_commands"

#!/usr/bin/env bash
# systemd-analyze verify accepts the service without a word, with the
# program, its settings and its manual page where the service names them.
# Skipped where systemd-analyze is missing.
set -euo pipefail
unit=$1 program=$2 settings=$3 man_page=$4
command -v systemd-analyze >/dev/null || exit 77
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/man/man1"
cp "$man_page" "$scratch/man/man1/"
sed -e "s|^ExecStart=[^ ]*|ExecStart=$program|" \
  -e "s|^EnvironmentFile=.*|EnvironmentFile=$settings|" \
  "$unit" >"$scratch/oxli.service"
# verify reports some faults only as warnings, with status 0.
if ! report=$(MANPATH="$scratch/man" systemd-analyze verify \
    "$scratch/oxli.service" 2>&1) || [ -n "$report" ]; then
  echo "FAIL: systemd-analyze verify: $report"
  exit 1
fi

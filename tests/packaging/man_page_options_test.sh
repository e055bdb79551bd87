#!/usr/bin/env bash
# The manual page's OPTIONS section lists exactly the options --help lists.
set -euo pipefail
man_page=$1 program=$2

help_options=$("$program" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' |
  grep -oE -- '--?[a-z-]+' | sort)
man_options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$man_page" |
  grep -A1 '^\.TP' | grep -E '^\.B' | sed 's/\\-/-/g' |
  grep -oE -- '(^| )--?[a-z-]+' | tr -d ' ' | sort)
[ -n "$help_options" ] || { echo "FAIL: no options in --help"; exit 1; }
if [ "$help_options" != "$man_options" ]; then
  echo "FAIL: options differ (< --help, > man page):"
  diff <(echo "$help_options") <(echo "$man_options") || true
  exit 1
fi

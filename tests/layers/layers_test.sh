#!/usr/bin/env bash
# The layer check passes on the tree as it is, and fails on a copy whose room
# reaches Boost or the output layer.
set -euo pipefail
root=$1
check="$root/scripts/check_layers"
"$check" "$root"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for planted in '#include <boost/asio.hpp>' '#include "host/output/client_output.h"'; do
  rm -rf "$scratch/host"
  mkdir -p "$scratch/host/room"
  printf '%s\n' "$planted" >"$scratch/host/room/planted.h"
  if "$check" "$scratch" >/dev/null; then
    echo "the check let the room include: $planted"
    exit 1
  fi
done

#!/usr/bin/env bash
# cmake --install puts the program, its desktop entries and its icons where a
# desktop's menu finds them, and the service, its settings, the manual page
# and the copyright where a distribution keeps them.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "FAIL: $*"
  exit 1
}

[ -x "$prefix/bin/oxli" ] || fail "no bin/oxli"
entry="$prefix/share/applications/oxli.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'Type=Application' "$entry" || fail "entry is no application"
grep -qx 'Exec=oxli' "$entry" || fail "entry does not start oxli"
join_entry="$prefix/share/applications/oxli-join.desktop"
[ -f "$join_entry" ] || fail "no desktop entry for joining"
grep -qx 'Name=Oxli (join a room)' "$join_entry" || fail "join entry misnamed"
grep -qx 'Exec=oxli --join' "$join_entry" || fail "join entry does not start oxli --join"
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in scalable/apps/$icon.svg 256x256/apps/$icon.png; do
  [ -s "$prefix/share/icons/hicolor/$size" ] || fail "no icon $size"
done
"$prefix/bin/oxli" --version >/dev/null || fail "installed program does not run"
for file in share/man/man1/oxli.1.gz share/doc/oxli/copyright \
    lib/systemd/system/oxli.service etc/default/oxli; do
  [ -s "$prefix/$file" ] || fail "no $file"
done
gzip -dc "$prefix/share/man/man1/oxli.1.gz" | grep -q '^\.TH OXLI 1' ||
  fail "manual page is no oxli(1)"

#!/usr/bin/env bash
# Oxli's own client in a real X server with a window manager, driven by real
# key events against the headless host: Enter in the join window joins, the
# chat window sends what is typed, and closing it leaves the room (the room
# sees the leave) and ends the program. Run under xvfb-run.
set -euo pipefail
oxli=$1
unset QT_QPA_PLATFORM
# shellcheck source-path=SCRIPTDIR source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
# shellcheck source-path=SCRIPTDIR source=../support/listen_port.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/listen_port.sh"

# The join window remembers the last join; this one starts from nothing and
# changes nobody's settings.
config=$(mktemp -d)
session_paths+=("$config")
start_window_manager

hostlog="$config/host.log"
started() {
  grep -q '^> Server started' "$hostlog"
}
started_or_ended() {
  started || ! kill -0 "$host"
}
for _ in 1 2 3; do
  port=$(random_listen_port)
  "$oxli" --headless --nickname host --port "$port" >"$hostlog" 2>&1 &
  host=$!
  session_pids+=("$host")
  # It starts, or it ends because the port was taken.
  wait_for 300 started_or_ended || fail "the host neither started nor ended"
  if started; then break; fi
  wait "$host" 2>/dev/null || true
  host=
done
[ -n "$host" ] || fail "could not start a host on a free port"

exec 3<>"/dev/tcp/127.0.0.1/$port"
wire 'CON|watcher#' >&3
next_message "no ENT for the watcher"
next_message "no LST for the watcher"

join_title='Oxli - Join a Room'
XDG_CONFIG_HOME=$config "$oxli" --join &
pid=$!
wait_for 100 has_visible_window "$join_title" || fail "no join window"
xdotool windowactivate --sync "$(visible_window "$join_title")"
xdotool type --delay 10 '127.0.0.1'
xdotool key Tab End shift+Home
xdotool type --delay 10 "$port"
xdotool key Tab
xdotool type --delay 10 'ada'
xdotool key Return

chat_title="Oxli - 127.0.0.1:$port"
wait_for 100 has_visible_window "$chat_title" || fail "no chat window"
has_visible_window "$join_title" && fail "the join window stayed"
next_message "the room did not see ada join"
[ "$got" = "$(wire 'ENT|ada')" ] || fail "got '$got' instead of ada's ENT"

xdotool windowactivate --sync "$(visible_window "$chat_title")"
xdotool type --delay 10 'hello <b>room</b>'
xdotool key Return
next_message "ada's line did not come"
[ "$got" = "$(wire 'MSG|ada|hello <b>room</b>')" ] || fail "got '$got' instead of ada's line"

xdotool key --clearmodifiers alt+F4
next_message "the room did not see ada leave"
[ "$got" = "$(wire 'LEA|ada')" ] || fail "got '$got' instead of ada's LEA"
expect_clean_exit "$pid"
echo "join windows end to end: passed"

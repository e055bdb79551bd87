#!/usr/bin/env bash
# The real program in a real X server with a window manager, driven by real
# key events: closing the start window ends it; a started room relays what
# the host types to a TCP client, kicks a client from the user list's context
# menu, flashes the minimized chat window for a
# client's line, and closing the chat window drops the client without a word
# and ends the program. Run under xvfb-run.
set -euo pipefail
oxli=$1
unset QT_QPA_PLATFORM
# shellcheck source-path=SCRIPTDIR source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
# shellcheck source-path=SCRIPTDIR source=../support/listen_port.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/listen_port.sh"

window_state_has() {
  xprop -id "$1" _NET_WM_STATE | grep -q "$2"
}

# Whether the program shows a popup (a menu): a window of its own that the
# window manager does not manage.
popup_is_shown() {
  local window
  for window in $(xdotool search --all --onlyvisible --pid "$1" ''); do
    xwininfo -id "$window" | grep -q 'Override Redirect State: yes' &&
      return 0
  done
  return 1
}

start_window_manager

start_title='Oxli - Lets Start a Server!'
chat_title='Oxli - Brennet!'
message_title='Oxli - Brennet'

started_or_refused() {
  has_visible_window "$chat_title" || has_visible_window "$message_title"
}

message_box_gone() {
  ! has_visible_window "$message_title"
}

# Closing the start window before starting ends the program.
"$oxli" &
pid=$!
wait_for 100 has_visible_window "$start_title" || fail "no start window"
xdotool windowactivate --sync "$(visible_window "$start_title")"
# The window manager now and then misses keys that come just after the
# window is mapped (some 1 in 40 runs on a busy machine; the window stays,
# and a second Alt+F4 closes it), so the keys go again while it runs.
for _ in 1 2 3; do
  xdotool key --clearmodifiers alt+F4
  if wait_for 30 bash -c "! kill -0 $pid"; then break; fi
done
expect_clean_exit "$pid"

# A whole session.
"$oxli" &
pid=$!
wait_for 100 has_visible_window "$start_title" || fail "no start window"
start=$(visible_window "$start_title")
xdotool windowactivate --sync "$start"
xdotool type --delay 10 'hostuser'
xdotool key Tab
for _ in 1 2 3; do
  port=$(random_listen_port)
  # Select the old port with keys the filter lets through, type over it.
  xdotool key End shift+Home
  xdotool type --delay 10 "$port"
  xdotool key alt+s
  wait_for 300 started_or_refused || fail "neither started nor refused"
  if has_visible_window "$chat_title"; then break; fi
  # The port was taken: the message box goes with Enter, the port box has
  # the focus again.
  xdotool key Return
  wait_for 100 message_box_gone || fail "the message box stayed"
  port=
done
[ -n "$port" ] || fail "could not start on a free port"
chat=$(visible_window "$chat_title")
has_visible_window "$start_title" && fail "the start window stayed"

exec 3<>"/dev/tcp/127.0.0.1/$port"
wire 'CON|alice#' >&3
next_message "no ENT"
[ "$got" = "$(wire 'ENT|alice')" ] || fail "got '$got' instead of ENT"
next_message "no LST"
[ "$got" = "$(wire 'LST|hostuser')"$'\r\n'"alice" ] || fail "got '$got' instead of LST"

# The message box has the focus after the start.
xdotool windowactivate --sync "$chat"
xdotool type --delay 10 '  hello <b>all</b>'
xdotool key Return
next_message "the host's line did not come"
[ "$got" = "$(wire 'MSG|hostuser|  hello <b>all</b>')" ] ||
  fail "got '$got' instead of the host's line"

# Kick from the user list's context menu, opened with the menu key: bob's
# connection ends, alice is told he left.
exec 4<>"/dev/tcp/127.0.0.1/$port"
wire 'CON|bob#' >&4
next_message "no ENT for bob"
[ "$got" = "$(wire 'ENT|bob')" ] || fail "got '$got' instead of bob's ENT"
xdotool key shift+Tab
xdotool type --delay 10 'b'
xdotool key Menu
wait_for 100 popup_is_shown "$pid" || fail "the context menu did not open"
xdotool key k
next_message "no LEA for the kicked bob"
[ "$got" = "$(wire 'LEA|bob')" ] || fail "got '$got' instead of bob's LEA"
# bob reads his own ENT and LST first, then the end of the stream.
kicked=0
while :; do
  IFS= read -r -t 10 -d "$END" -u 4 got || {
    kicked=$?
    break
  }
done
[ "$kicked" -eq 1 ] || fail "bob's connection did not end (read status $kicked)"
exec 4<&-
xdotool key Tab

# The program learns of the minimizing a moment after the window manager
# did it, so the client speaks until the window asks for attention.
xdotool windowminimize --sync "$chat"
attention=
for ((line = 0; line < 50; line++)); do
  wire 'MSG|alice|are you there?#' >&3
  next_message "the client's line was not relayed"
  if wait_for 2 window_state_has "$chat" _NET_WM_STATE_DEMANDS_ATTENTION; then
    attention=yes
    break
  fi
done
[ -n "$attention" ] || fail "the minimized chat window did not ask for attention"

xdotool windowactivate --sync "$chat"
xdotool key --clearmodifiers alt+F4
status=0
IFS= read -r -t 10 -d "$END" -u 3 got || status=$?
# read ends with status 1 at the end of the stream; above 128 on a timeout.
[ "$status" -eq 1 ] || fail "the connection did not end (read status $status)"
[ -z "$got" ] || fail "the client got '$got' at shutdown"
exec 3<&-
expect_clean_exit "$pid"
echo "windows end to end: passed"

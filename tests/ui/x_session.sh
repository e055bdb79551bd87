# shellcheck shell=bash
# Sourced by the real-X tests: their helpers, and a window manager that runs
# until the test exits. Adds to session_pids and session_paths what the test
# starts and makes, so the exit ends and removes it.

# Wire bytes written as the other tests write them: '|' stands for the field
# separator and '#' for the message end, so wire 'ENT|bob#' reads as the
# message it is.
wire() {
  local bytes=${1//"|"/$'\002'}
  printf '%s' "${bytes//"#"/$'\004'}"
}
END=$(wire '#')
readonly END

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs the command every tenth of a second until it succeeds, at most tries
# times.
wait_for() {
  local tries=$1
  shift
  local i
  for ((i = 0; i < tries; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

visible_window() {
  xdotool search --onlyvisible --name "^$1\$" | head -n 1
}

has_visible_window() {
  [ -n "$(visible_window "$1")" ]
}

# Reads the next message from descriptor 3 into got; fails with what after
# ten seconds.
# shellcheck disable=SC2034 # got is for the caller
next_message() {
  IFS= read -r -t 10 -d "$END" -u 3 got || fail "$1"
}

# Waits for the program to end and checks that it ended with status 0.
expect_clean_exit() {
  local pid=$1
  wait_for 100 bash -c "! kill -0 $pid" || fail "the program did not end"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

session_pids=()
session_paths=()
end_session() {
  kill "${session_pids[@]}" 2>/dev/null || true
  rm -rf "${session_paths[@]}"
}
trap end_session EXIT

# Openbox runs its startup command once it manages windows; a window mapped
# before that may never be managed.
start_window_manager() {
  local ready
  ready=$(mktemp -u)
  session_paths+=("$ready")
  openbox --startup "touch $ready" >/dev/null 2>&1 &
  session_pids+=($!)
  wait_for 100 test -e "$ready" || fail "openbox did not start"
}

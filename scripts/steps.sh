# Steps of a script whose outcomes end it in one line, for scripts/test:
#   oxli_steps_begin "scripts/test"
#   oxli_step "thread-safety build" oxli_thread_safety
#   oxli_step "fuzz room" some_command ...
#   oxli_steps_status
# prints, when the script ends for whatever reason,
#   scripts/test: 183 tests passed, 0 failed; fuzz room, output: passed; ...
# Sourced, not run.

OXLI_STEP_RESULTS=()
OXLI_STEP_FAILURES=0
OXLI_STEP_LAST_STATUS=0
OXLI_STEP_RUNNING=""
OXLI_STEP_TITLE=""

# Starts the record; the line is printed on exit, on failure and on
# interruption too.
oxli_steps_begin() {
  OXLI_STEP_TITLE=$1
  OXLI_STEP_NOTE=$(mktemp)
  export OXLI_STEP_NOTE
  trap oxli_steps_report EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# Runs a command as the step NAME, under set -e in a subshell of its own, and
# records whether it passed. A step may say more than passed or failed by
# writing one line to "$OXLI_STEP_NOTE" ("183 tests passed, 0 failed"), which
# then stands for it. Call it as a plain command, never after if, || or &&:
# there bash would ignore set -e inside the step. It returns 0 whatever the
# step did; oxli_last_step_passed says.
oxli_step() {
  local name=$1
  shift
  : >"$OXLI_STEP_NOTE"
  OXLI_STEP_RUNNING=$name
  local status=0
  set +e
  (
    set -e
    "$@"
  )
  status=$?
  set -e
  OXLI_STEP_RUNNING=""
  OXLI_STEP_LAST_STATUS=$status
  local outcome=passed
  if ((status != 0)); then
    outcome=failed
    OXLI_STEP_FAILURES=$((OXLI_STEP_FAILURES + 1))
  fi
  OXLI_STEP_RESULTS+=("$name"$'\t'"$outcome"$'\t'"$(head -n1 "$OXLI_STEP_NOTE")")
}

# Succeeds when the last step passed.
oxli_last_step_passed() {
  ((OXLI_STEP_LAST_STATUS == 0))
}

# Succeeds when every step passed.
oxli_steps_status() {
  ((OXLI_STEP_FAILURES == 0))
}

# The one line. Neighbouring steps that share their first word and their
# outcome are named together: "fuzz room, output: passed".
oxli_steps_report() {
  local status=$?
  local parts=() group="" members="" group_outcome=""
  local entry name outcome note
  for entry in "${OXLI_STEP_RESULTS[@]}" \
    ${OXLI_STEP_RUNNING:+"$OXLI_STEP_RUNNING"$'\t'"interrupted"$'\t'}; do
    IFS=$'\t' read -r name outcome note <<<"$entry"
    local first=${name%% *} rest=${name#* }
    [ "$rest" = "$name" ] && rest=""
    if [ -z "$note" ] && [ -n "$rest" ] && [ "$first" = "$group" ] &&
      [ "$outcome" = "$group_outcome" ]; then
      members+=", $rest"
      continue
    fi
    [ -n "$group_outcome" ] && parts+=("$members: $group_outcome")
    group="" members="" group_outcome=""
    if [ -n "$note" ]; then
      parts+=("$note")
    else
      group=$first members=$name group_outcome=$outcome
      [ -n "$rest" ] || group=""
    fi
  done
  [ -n "$group_outcome" ] && parts+=("$members: $group_outcome")
  [ ${#parts[@]} -eq 0 ] && parts=("nothing ran")
  local line
  line=$(printf '%s; ' "${parts[@]}")
  echo "$OXLI_STEP_TITLE: ${line%; }"
  rm -f "$OXLI_STEP_NOTE"
  exit "$status"
}

# Runs ctest in the build directory $1 with the further arguments, and notes
# how many tests passed and failed, with $OXLI_CTEST_LABEL before it.
oxli_ctest() {
  local build=$1
  shift
  local log
  log=$(mktemp)
  local status=0
  ctest --test-dir "$build" "$@" 2>&1 | tee "$log" || status=$?
  # "95% tests passed, 9 tests failed out of 183"
  local counts
  counts=$(grep -oE '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1)
  rm -f "$log"
  if [ -n "$counts" ]; then
    local failed=${counts%% *} total=${counts##* }
    echo "${OXLI_CTEST_LABEL:-}$((total - failed)) tests passed, $failed failed" \
      >"$OXLI_STEP_NOTE"
  fi
  return "$status"
}

#!/usr/bin/env bash
# The last line of a script run in steps says what passed and what failed,
# whether the script ends by itself, at a failure it cannot go on from, or by
# a signal; a failing command inside a step fails that step.
set -euo pipefail
steps=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fails=0

# Runs a script of steps, its body $2, and compares its last line and exit
# status with $3 and $4.
expect() {
  local name=$1 body=$2 line=$3 status=$4
  cat >"$scratch/script" <<SCRIPT
set -euo pipefail
source "$steps"
oxli_steps_begin demo
$body
SCRIPT
  local got=0
  bash "$scratch/script" >"$scratch/out" 2>&1 || got=$?
  local last
  last=$(tail -n1 "$scratch/out")
  if [ "$last" != "$line" ] || [ "$got" -ne "$status" ]; then
    echo "FAIL: $name: status $got, last line '$last'"
    echo "      expected status $status, '$line'"
    fails=$((fails + 1))
  fi
}

expect "all pass, neighbours named together" '
oxli_step build true
oxli_step "fuzz room" true
oxli_step "fuzz output" true
oxli_step "thread-safety build" true
oxli_steps_status' \
  "demo: build: passed; fuzz room, output: passed; thread-safety build: passed" 0

expect "a failure inside a step fails it, the others still run" '
half() { false; echo "not reached"; }
oxli_step "fuzz room" half
oxli_step "fuzz output" true
oxli_steps_status' \
  "demo: fuzz room: failed; fuzz output: passed" 1

expect "a note stands for its step" '
counted() { echo "3 tests passed, 1 failed" >"$OXLI_STEP_NOTE"; return 1; }
oxli_step tests counted
oxli_step checks true
oxli_steps_status' \
  "demo: 3 tests passed, 1 failed; checks: passed" 1

expect "a failure the script cannot go on from" '
oxli_step build false
oxli_last_step_passed || exit 1
oxli_step tests true' \
  "demo: build: failed" 1

expect "a signal in the middle of a step" '
oxli_step build true
oxli_step tests kill -TERM $$
oxli_step "never run" true' \
  "demo: build: passed; tests: interrupted" 143

[ "$fails" -eq 0 ]

# The fuzz target and the suite under sanitizers, for scripts/test. Sourced
# after common.sh, not run.

OXLI_SANITIZER_FILES="$OXLI_ROOT/scripts/sanitizers"

# Builds the fuzz targets with Clang in build-fuzz and runs the room's for $1
# seconds (default 30), starting from the seed corpus, then one client's
# output and the room's port (from its own seeds, with inputs long enough
# to pass every header limit) for a third of that each; what they learn goes
# to a scratch directory, a failing input to build-fuzz/.
oxli_fuzz() {
  local seconds=${1:-30}
  local build="$OXLI_ROOT/build-fuzz"
  CC=clang CXX=clang++ cmake -S "$OXLI_ROOT" -B "$build" -G Ninja \
    -DOXLI_FUZZ=ON -DOXLI_BUILD_GUI=OFF -DOXLI_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target room_fuzzer output_fuzzer \
    front_door_fuzzer
  local scratch
  scratch=$(mktemp -d)
  local status=0
  "$build/fuzz/room_fuzzer" -dict="$OXLI_ROOT/fuzz/room.dict" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/" -print_final_stats=1 \
    "$scratch" "$OXLI_ROOT/fuzz/corpus" || status=$?
  rm -rf "$scratch"
  [ "$status" -ne 0 ] && return "$status"
  scratch=$(mktemp -d)
  "$build/fuzz/output_fuzzer" -max_total_time=$(((seconds + 2) / 3)) \
    -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$build/" \
    -print_final_stats=1 "$scratch" || status=$?
  rm -rf "$scratch"
  [ "$status" -ne 0 ] && return "$status"
  scratch=$(mktemp -d)
  "$build/fuzz/front_door_fuzzer" -dict="$OXLI_ROOT/fuzz/front_door.dict" \
    -max_total_time=$(((seconds + 2) / 3)) -max_len=20000 -len_control=0 \
    -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$build/" \
    -print_final_stats=1 \
    "$scratch" "$OXLI_ROOT/fuzz/corpus_front_door" || status=$?
  rm -rf "$scratch"
  return "$status"
}

# Builds the host library with Clang in build-clang, where its thread-safety
# analysis checks the locked hand-over between the network thread and the
# writers; a finding fails the build.
oxli_thread_safety() {
  local build="$OXLI_ROOT/build-clang"
  CC=clang CXX=clang++ cmake -S "$OXLI_ROOT" -B "$build" -G Ninja \
    -DOXLI_BUILD_GUI=OFF -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror=thread-safety" >/dev/null
  cmake --build "$build" --target oxli_host
}

# Builds everything in build-$1 with the sanitizer flags $2 (at -O1, with
# line tables for the reports) and runs the suite there; further arguments
# go to cmake.
oxli_sanitized_suite() {
  local name=$1 flags="-O1 -g1 $2"
  shift 2
  local build="$OXLI_ROOT/build-$name"
  cmake -S "$OXLI_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DOXLI_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" "$@" >/dev/null
  cmake --build "$build"
  ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)"
}

# AddressSanitizer with UndefinedBehaviorSanitizer, then ThreadSanitizer.
# UBSan's vptr check is left out: it needs a spare descriptor to look at
# memory, and reports false errors in a host that the descriptor-limit test
# leaves with none. Qt from Debian is not built for ThreadSanitizer, which therefore
# cannot see the hand-offs inside Qt's event queue and reports races that are
# not there; the windows are built and tested under the first build only.
oxli_sanitize() {
  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS="suppressions=$OXLI_SANITIZER_FILES/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    oxli_sanitized_suite asan "-fsanitize=address,undefined \
-fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    oxli_sanitized_suite tsan "-fsanitize=thread -Wno-tsan" -DOXLI_BUILD_GUI=OFF
}

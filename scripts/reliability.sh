# The fuzz targets, the thread-safety build and the suite under sanitizers,
# for scripts/test, each run as a step (steps.sh). Sourced after common.sh
# and steps.sh, not run.

OXLI_SANITIZER_FILES="$OXLI_ROOT/scripts/sanitizers"

# The fuzz targets, each a step of its own: the room's for $1 seconds
# (default 30), starting from the seed corpus, then one client's output, the
# room's port (from its own seeds, with inputs long enough to pass every
# header limit), the extension's readers, the client's reader and the TLS
# ClientHello check for a third of that each. A step that fails does not
# keep the others from running.
oxli_fuzz() {
  local seconds=${1:-30}
  oxli_step "fuzz room" oxli_fuzz_target room_fuzzer "$seconds" -timeout=10 \
    -dict="$OXLI_ROOT/fuzz/room.dict" "$OXLI_ROOT/fuzz/corpus"
  oxli_step "fuzz password room" oxli_fuzz_target password_room_fuzzer \
    $(((seconds + 2) / 3)) -timeout=10 "$OXLI_ROOT/fuzz/password_room_corpus"
  oxli_step "fuzz output" oxli_fuzz_target output_fuzzer \
    $(((seconds + 2) / 3)) -timeout=30
  oxli_step "fuzz front door" oxli_fuzz_target front_door_fuzzer \
    $(((seconds + 2) / 3)) -timeout=30 -max_len=20000 -len_control=0 \
    -dict="$OXLI_ROOT/fuzz/front_door.dict" "$OXLI_ROOT/fuzz/corpus_front_door"
  oxli_step "fuzz extension" oxli_fuzz_target extension_fuzzer \
    $(((seconds + 2) / 3)) -timeout=10 "$OXLI_ROOT/fuzz/extension_corpus"
  oxli_step "fuzz client reader" oxli_fuzz_target client_reader_fuzzer \
    $(((seconds + 2) / 3)) -timeout=10 "$OXLI_ROOT/fuzz/client_reader_corpus"
  oxli_step "fuzz tls hello" oxli_fuzz_target tls_hello_fuzzer \
    $(((seconds + 2) / 3)) -timeout=10 "$OXLI_ROOT/fuzz/tls_hello_corpus"
}

# Builds the fuzz target $1 with Clang in build-fuzz and runs it for $2
# seconds; further arguments go to libFuzzer (options, seed corpora). What
# it learns goes to a scratch directory, a failing input to build-fuzz/.
oxli_fuzz_target() {
  local target=$1 seconds=$2
  shift 2
  local build="$OXLI_ROOT/build-fuzz"
  CC=clang CXX=clang++ cmake -S "$OXLI_ROOT" -B "$build" -G Ninja \
    -DOXLI_FUZZ=ON -DOXLI_BUILD_GUI=OFF -DOXLI_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target "$target"
  local scratch
  scratch=$(mktemp -d)
  local status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -artifact_prefix="$build/" -print_final_stats=1 "$scratch" "$@" ||
    status=$?
  rm -rf "$scratch"
  return "$status"
}

# Builds the host library with Clang in build-clang, where its thread-safety
# analysis checks the locked hand-over between the network thread and the
# writers, and the locks of the TLS and access blocks; a finding fails the
# build.
oxli_thread_safety() {
  local build="$OXLI_ROOT/build-clang"
  CC=clang CXX=clang++ cmake -S "$OXLI_ROOT" -B "$build" -G Ninja \
    -DOXLI_BUILD_GUI=OFF -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror=thread-safety" >/dev/null
  cmake --build "$build" --target oxli_host oxli_tls oxli_access
}

# Builds everything in build-$1 with the sanitizer flags $2 (at -O1, with
# line tables for the reports) and runs the suite there, noted under the
# label $3; further arguments go to cmake.
oxli_sanitized_suite() {
  local name=$1 flags="-O1 -g1 $2" label=$3
  shift 3
  local build="$OXLI_ROOT/build-$name"
  cmake -S "$OXLI_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DOXLI_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" "$@" >/dev/null
  cmake --build "$build"
  OXLI_CTEST_LABEL="$label: " oxli_ctest "$build" --output-on-failure \
    --timeout 600 -j "$(nproc)"
}

# AddressSanitizer with UndefinedBehaviorSanitizer, then ThreadSanitizer,
# each a step of its own.
# UBSan's vptr check is left out: it needs a spare descriptor to look at
# memory, and reports false errors in a host that the descriptor-limit test
# leaves with none. Qt from Debian is not built for ThreadSanitizer, which therefore
# cannot see the hand-offs inside Qt's event queue and reports races that are
# not there; the windows are built and tested under the first build only.
oxli_sanitize() {
  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS="suppressions=$OXLI_SANITIZER_FILES/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    oxli_step "ASan+UBSan suite" oxli_sanitized_suite asan \
    "-fsanitize=address,undefined -fno-sanitize=vptr \
-fno-sanitize-recover=all -fno-omit-frame-pointer" "ASan+UBSan"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    oxli_step "TSan suite" oxli_sanitized_suite tsan \
    "-fsanitize=thread -Wno-tsan" "TSan" -DOXLI_BUILD_GUI=OFF
}

#!/bin/bash
# make test, after the trees are configured: five steps, each run even when one before it
# failed, so one run shows every failure. Each step's output goes to the terminal and to
# build-logs/<step>.log; the run ends with a table of the steps and, for a failed one, what
# failed (tests, files or fuzz targets) and the log that holds why.
# Environment: JOBS (parallel jobs), NO_ASLR (the prefix that runs a command without address
# randomisation, or empty).
set -u
cd "$(dirname "$0")/.."
jobs=${JOBS:-4}
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"

names=() results=() details=()

# What failed, from a step's log: ctest's list of failed tests, the build's failed files, the
# fuzz targets that failed; else the log's last line.
failures() {
  local log=$1 what
  what=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9][0-9]* - \(.*\) ([^)]*)$/\1/p' "$log"
         sed -n 's/^FAILED: \(.*\)$/build failed: \1/p' "$log"
         sed -n 's/^fuzz replay \(.*: FAILED.*\)/\1/p' "$log")
  [ -n "$what" ] || what=$(tail -n 1 "$log")
  local n
  n=$(printf '%s\n' "$what" | wc -l)
  printf '%s\n' "$what" | head -n 10
  [ "$n" -le 10 ] || echo "... and $((n - 10)) more"
}

# step <file> <name> <command...>: runs the command with its output on the terminal and in
# build-logs/<file>.log.
step() {
  local file=$1 name=$2
  shift 2
  local log=$logs/$file.log
  echo "=== make test: $name"
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  names+=("$name")
  if [ "$rc" -eq 0 ]; then
    results+=(pass)
    details+=("")
  else
    results+=(FAILED)
    details+=("$(failures "$log")"$'\n'"log: $log")
  fi
}

plain() { cmake --build build -j "$jobs" && ctest --test-dir build --output-on-failure -j "$jobs"; }
asan() {
  cmake --build build-asan -j "$jobs" &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
}
# Only the test executables that run threads (ham_test THREADS): the rest run on one thread.
tsan() {
  cmake --build build-tsan -j "$jobs" --target threaded_tests &&
    TSAN_OPTIONS=halt_on_error=1 \
      ${NO_ASLR:-} ctest --test-dir build-tsan -L threads --output-on-failure -j "$jobs"
}
# The second compiler: what clang warns about stops the build too (-Werror). Built, not run.
clang_build() { cmake --build build-clang -j "$jobs"; }
# Each fuzz target once over its seeds and regressions: the same inputs every run.
fuzz_replay() { JOBS=$jobs bash fuzz/run.sh --replay; }

step plain "plain ctest" plain
step asan "ASan+UBSan ctest" asan
step tsan "ThreadSanitizer ctest" tsan
step clang "clang build" clang_build
step fuzz "fuzz replay" fuzz_replay

failed=0
echo
echo "=== make test: summary"
for i in "${!names[@]}"; do
  printf '  %-24s %s\n' "${names[$i]}" "${results[$i]}"
  if [ "${results[$i]}" != pass ]; then
    failed=$((failed + 1))
    printf '%s\n' "${details[$i]}" | sed 's/^/      /'
  fi
done
if [ "$failed" -eq 0 ]; then
  echo "make test: all ${#names[@]} steps passed"
else
  echo "make test: $failed of ${#names[@]} steps FAILED"
fi
[ "$failed" -eq 0 ]

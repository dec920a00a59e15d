#!/bin/bash
# Builds the fuzz targets in their own clang tree (build-fuzz/) and runs each for SECONDS
# (default 60), all at once. Seeds come from fuzz/corpus/<target>/ and fuzz/regress/<target>/;
# what a run finds goes to build-fuzz/fuzz-work/<target>/, never into the committed folders.
# Exits non-zero when a target crashed, hung, leaked or drew a sanitizer report; the input is
# kept there as crash-*, timeout-*, leak-* or oom-*: copy it into fuzz/regress/<target>/.
# With --replay (make test) each target runs once over every seed and regression input and
# explores nothing, so a run decides the same way as the last one on the same commit.
#   fuzz/run.sh [SECONDS] [TARGET...]
#   fuzz/run.sh --replay [TARGET...]
set -u
cd "$(dirname "$0")/.."
replay=0
if [ "${1:-}" = --replay ]; then
  replay=1
  shift
else
  seconds=${1:-60}
  shift || true
fi
jobs=${JOBS:-4}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found (Debian: clang libclang-rt-dev)" >&2
  exit 1
fi
mkdir -p build-fuzz
log=build-fuzz/build.log
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DHAM_FUZZ=ON "${launcher[@]}" >"$log" 2>&1 ||
  { cat "$log" >&2; echo "fuzz: configure failed" >&2; exit 1; }
cmake --build build-fuzz -j "$jobs" --target fuzz_all >>"$log" 2>&1 ||
  { tail -n 40 "$log" >&2; echo "fuzz: build failed" >&2; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in build-fuzz/fuzz/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi

# -timeout: one input that runs this long is a hang; -rss_limit_mb: one that grows past it a leak.
limits=(-timeout=10 -rss_limit_mb=2048)
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# Every input makes and removes its own C: directory: in memory that is several times faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

if [ "$replay" -eq 1 ]; then
  work=build-fuzz/replay
  rm -rf "$work"
  declare -A pid count
  for t in "${targets[@]}"; do
    mkdir -p "$work/$t"
    mapfile -t inputs < <(find "fuzz/corpus/$t" "fuzz/regress/$t" -type f 2>/dev/null | LC_ALL=C sort)
    count[$t]=${#inputs[@]}
    # Without an input a target would fuzz: none is a failure of its own.
    if [ "${count[$t]}" -eq 0 ]; then
      echo "no inputs in fuzz/corpus/$t or fuzz/regress/$t" >"$work/$t.log"
      (exit 1) &
      pid[$t]=$!
      continue
    fi
    # Given files, not folders, a target runs each once and mutates nothing.
    "build-fuzz/fuzz/fuzz_$t" "${limits[@]}" -artifact_prefix="$work/$t/" "${inputs[@]}" \
      >"$work/$t.log" 2>&1 </dev/null &
    pid[$t]=$!
  done
  failed=0
  for t in "${targets[@]}"; do
    if wait "${pid[$t]}"; then
      echo "fuzz replay $t: clean, ${count[$t]} inputs"
    else
      failed=$((failed + 1))
      input=$(sed -n 's/^Running: //p' "$work/$t.log" | tail -n 1)
      echo "fuzz replay $t: FAILED on ${input:-?}; log $work/$t.log"
      grep -E "^==[0-9]+==ERROR|SUMMARY|fuzz check failed|runtime error" "$work/$t.log" | head -n 5
    fi
  done
  echo "fuzz replay: ${#targets[@]} targets, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

work=build-fuzz/fuzz-work
declare -A pid
for t in "${targets[@]}"; do
  dir=$work/$t
  # The corpus grown so far stays for the next run; last run's findings go.
  rm -f "$dir"/log "$dir"/crash-* "$dir"/timeout-* "$dir"/leak-* "$dir"/oom-* "$dir"/slow-unit-*
  mkdir -p "$dir/corpus"
  seeds=()
  for d in "fuzz/corpus/$t" "fuzz/regress/$t"; do [ -d "$d" ] && seeds+=("$d"); done
  "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 \
    -artifact_prefix="$dir/" "$dir/corpus" "${seeds[@]}" >"$dir/log" 2>&1 </dev/null &
  pid[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
  if wait "${pid[$t]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log")
    echo "fuzz $t: clean, ${runs:-?} inputs in ${seconds}s"
  else
    failed=$((failed + 1))
    echo "fuzz $t: FAILED; input and log in $work/$t/"
    grep -E "^==[0-9]+==ERROR|SUMMARY|fuzz check failed|runtime error" "$work/$t/log" | head -n 5
  fi
done
echo "fuzz: ${#targets[@]} targets, $failed failed"
[ "$failed" -eq 0 ]

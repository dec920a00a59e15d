#!/bin/bash
# make run's discovery and start (cmake/run_program.sh on this build): it offers the programs the
# build makes, each an executable file, never a library or a test fixture; a name that is no
# program is refused with the list; a program is built and started (here on the sim backend).
#
# Usage: make_run.sh <run_program.sh> <build dir>
set -u
run=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

list="$build/programs.txt"
[ -s "$list" ] || { echo "FAIL: no $list"; exit 1; }
while read -r name target path; do
  [ -f "$path" ] && [ -x "$path" ] || fail "$name ($target) is listed, but $path is no executable file"
  [ "$(basename "$path")" = "$name" ] || fail "$name is listed with the file $path"
  case $path in "$build"/tests/* | "$build"/bench/*) fail "$name is a test fixture or benchmark" ;; esac
done <"$list"
grep -q "^keytest " "$list" || fail "keytest is not listed"

# A library's name (pc) is no program: refused, with the programs there are.
sh "$run" "$build" pc 4 >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 1 ] || fail "make run PROGRAM=pc ended with $rc"
grep -q "^no program pc; programs that exist: .*keytest" "$work/err" || fail "PROGRAM=pc said: $(cat "$work/err")"

# A program is started: keytest on the sim backend, ended by Esc twice.
cd "$work" || exit 1
printf '<Esc><Esc>\n' >keys
PC_BACKEND=sim PC_SIM_KEYS=keys PC_SIM_DUMP=dump sh "$run" "$build" keytest 4 </dev/null >out 2>err
rc=$?
[ "$rc" = 0 ] || fail "make run PROGRAM=keytest ended with $rc: $(cat err)"
grep -q "KEYTEST" dump 2>/dev/null || fail "keytest's screen is not in the dump"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "make run: $(awk '{print $1}' "$list" | tr '\n' ' ')offered and started"

#!/bin/bash
# make run's discovery and start (cmake/run_program.sh on this build): it offers the programs the
# build makes, each an executable file, never a library or a test fixture; a name that is no
# program is refused with the list; a program is built and started (here on the sim backend);
# a station program runs in the station with the station's configuration, and the terminals'
# normal end is no error.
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

# The station's programs, in a station of a scratch build that lists this build's programs
# (its "cmake --build" a stand-in: they are built).
sb="$work/sb"
mkdir -p "$sb/bin" "$work/elsewhere"
cp "$list" "$sb/programs.txt"
printf '#!/bin/sh\nexit 0\n' >"$sb/bin/cmake"
chmod +x "$sb/bin/cmake"
in_station() {  # in_station <program> <keys> [arguments]: runs it from another directory
  local program=$1
  printf '%s\n' "$2" >"$work/keys"
  shift 2
  (cd "$work/elsewhere" && PATH="$sb/bin:$PATH" PC_BACKEND=sim PC_SIM_KEYS="$work/keys" \
    PC_SIM_DUMP="$work/dump" sh "$run" "$sb" "$program" 4 "$@" </dev/null >"$work/out" 2>"$work/err")
}
# PAKLINK: a capture opened and closed lands in the station; Exit to DOS (status 1) is no error.
in_station paklink '<Alt-C><Alt-C><Alt-X>y'
rc=$?
[ "$rc" = 0 ] || fail "make run PROGRAM=paklink ended with $rc after Exit to DOS: $(cat "$work/err")"
[ -f "$sb/station/PAKLINK.LOG" ] || fail "PAKLINK did not run in the station: $(ls "$sb/station")"
[ -e "$work/elsewhere/PAKLINK.LOG" ] && fail "PAKLINK ran in the current directory"
# Alt-L starts the station's log program (LOGBOOK.EXE), not the built-in QSOREC.EXE; the rig
# starts no child, so its message stays until the script runs out.
in_station paklink '<Alt-L>'
grep -q "Cannot start LOGBOOK.EXE" "$work/dump" || fail "Alt-L in the station: $(grep -v '^ *[0-9]*|$' "$work/dump")"
# DITDAH likewise ends with 1 after Exit to DOS.
in_station ditdah '<Alt-X>y'
rc=$?
[ "$rc" = 0 ] || fail "make run PROGRAM=ditdah ended with $rc after Exit to DOS: $(cat "$work/err")"
# Another program's status is its own: logbook makes its log in the station.
if grep -q "^logbook " "$list"; then
  in_station logbook 'x' MYLOG
  [ -f "$sb/station/MYLOG.DB" ] || fail "logbook did not run in the station: $(ls "$sb/station")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "make run: $(awk '{print $1}' "$list" | tr '\n' ' ')offered and started; the station's in the station"

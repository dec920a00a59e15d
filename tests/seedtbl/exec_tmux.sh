#!/bin/bash
# The seeder in a real terminal: it writes LOGBOOK.DBF and replaces itself (same process) with
# the RECXFER.EXE of the current directory, whose arguments and exit status come through; without
# one it ends with 255, the table written all the same.
#
# Usage: exec_tmux.sh <path to seedtbl>. Exit 77 (skipped) without tmux.
set -u
seedtbl=$(realpath "$1")

. "$(dirname "$0")/../tools/tmux_rig.sh"

# run <name> <directory>: the seeder started by exec from a shell that noted its own PID.
run() {
  session=$1
  local dir=$2
  {
    echo "cd '$dir'"
    echo "unset PC_BACKEND"
    echo "bash -c 'echo \$\$ >shell.pid; exec \"$seedtbl\"'"
    echo "echo \$? >rc"
  } >"$work/$session.sh"
  T new-session -d -s "$session" -x 80 -y 25 "bash $work/$session.sh; exec sleep 600" ||
    { fail "tmux cannot start"; return 1; }
  wait_for "$session to end" file_has "$dir/rc"
}

with="$work/with"
mkdir -p "$with"
printf '#!/bin/sh\necho "$*" >args\necho $$ >converter.pid\nexit 7\n' >"$with/RECXFER.EXE"
chmod +x "$with/RECXFER.EXE"
if run h14b_seed_with "$with"; then
  [ "$(cat "$with/rc")" = 7 ] || fail "converter's status: $(cat "$with/rc")"
  [ "$(cat "$with/args" 2>/dev/null)" = "LOGBOOK -i DATETIME" ] || fail "arguments: $(cat "$with/args" 2>/dev/null)"
  [ "$(cat "$with/shell.pid")" = "$(cat "$with/converter.pid" 2>/dev/null)" ] || fail "the converter ran in another process"
  [ "$(stat -c %s "$with/LOGBOOK.DBF")" = 353 ] || fail "table size"
fi

without="$work/without"
mkdir -p "$without"
if run h14b_seed_without "$without"; then
  [ "$(cat "$without/rc")" = 255 ] || fail "status without a converter: $(cat "$without/rc")"
  [ "$(stat -c %s "$without/LOGBOOK.DBF")" = 353 ] || fail "table size without a converter"
fi

[ "$failures" = 0 ] && echo "PASS" && exit 0
exit 1

#!/bin/bash
# KEYTEST in a real terminal: a detached tmux session on a server of its own, keys sent with
# send-keys (so an encoder that is not ours produces the escape sequences), the decoded words
# read back with capture-pane. A window made smaller than 80x25 gets a notice, and keys typed
# meanwhile wait for the screen to be back. Then the terminal
# must come back whole after a normal end, a SIGTERM, a SIGHUP and a SIGSEGV (the same stty
# settings, the normal screen with the last screen on it, a visible cursor), and be handed back
# and taken again around a SIGTSTP and SIGCONT.
#
# A second program shows the monochrome looks as terminal attributes and hands the terminal to
# a child: the child gets the normal modes, the parent's screen comes back whole. A suite
# child opens over its parent's screen.
#
# Usage: keytest_tmux.sh <path to keytest> <path to live_probe>. Exit 77 (skipped) without tmux.
set -u
keytest=$(realpath "$1")
probe=$(realpath "$2")

. "$(dirname "$0")/tmux_rig.sh"

# start_session <name>: keytest under a shell that records the terminal settings before and
# after, the exit status, and keytest's pid (exec keeps it).
start_session() {
  session=$1
  local dir="$work/$session"
  mkdir -p "$dir"
  cat >"$dir/pane.sh" <<EOF
ulimit -c 0
stty -g >"$dir/before"
sh -c 'echo \$\$ >"$dir/pid"; exec "$keytest" 2>"$dir/stderr"'
echo \$? >"$dir/rc.tmp"
stty -g >"$dir/after"
mv "$dir/rc.tmp" "$dir/rc"
exec sleep 600
EOF
  if ! T new-session -d -s "$session" -x 90 -y 30 "bash $dir/pane.sh"; then
    fail "tmux cannot start a session"
    return 1
  fi
  T set -g prefix None >/dev/null
  T set -g prefix2 None >/dev/null
  wait_for "KEYTEST to start" screen_has "Esc twice in a row to quit"
}

# check_restored <name> <expected exit status>
check_restored() {
  local dir="$work/$session"
  wait_for "the pane shell to see keytest end" file_has "$dir/rc" || return
  local rc
  rc=$(cat "$dir/rc")
  [ "$rc" = "$2" ] || fail "$1: keytest ended with status $rc, expected $2"
  cmp -s "$dir/before" "$dir/after" ||
    fail "$1: terminal settings not restored: before $(cat "$dir/before") after $(cat "$dir/after")"
  [ "$(T display -p -t "$session" '#{alternate_on}')" = 0 ] || fail "$1: still on the alternate screen"
  [ "$(T display -p -t "$session" '#{cursor_flag}')" = 1 ] || fail "$1: cursor left hidden"
  # The last screen stays visible on the normal screen, as on DOS.
  screen_has "KEYTEST - the PC key word" || fail "$1: the last screen was not left visible"
  # Nothing on stderr (a sanitizer build reports there).
  [ -s "$dir/stderr" ] && fail "$1: keytest wrote to stderr: $(head -c 2000 "$dir/stderr")"
}

# ---- The decoded words ----
start_session keys || exit 1
n=0
# key <expected word> <expected name> <send-keys arguments...>
key() {
  local word=$1 name=$2
  shift 2
  [ "$failures" -ge 3 ] && return  # the decoder is plainly broken: no need to wait for each key
  n=$((n + 1))
  T send-keys -t "$session" "$@"
  wait_for "key $n ($name)" screen_has "^ +$n  $word  $name( |\$)" ||
    echo "  sent: $*; expected line: $n  $word  $name"
}
key 3B00 F1 F1
key 5600 Shift-F3 S-F3
key 6600 Ctrl-F9 C-F9
key 6800 Alt-F1 M-F1
key 3200 Alt-M M-m
key 8100 Alt-0 M-0
key 7300 Ctrl-Left C-Left
key 8400 Ctrl-PgUp C-PPage
key 4700 Home Home
key 5300 Del DC
key 0E08 Backspace BSpace
key 2E03 Ctrl-C C-c
# Raw mode: no signal, no flow control, no CR to LF translation.
key 1F13 Ctrl-S C-s
key 1011 Ctrl-Q C-q
key 2C1A Ctrl-Z C-z
key 1C0D Enter Enter
key 011B Esc Escape
key 0082 "character 82h" -l "é"
key 3C00 F2 F2
# A window smaller than 80x25 gets a notice; made large again, the screen is back. Keys typed
# at the notice wait for the screen: the two Escs that end KEYTEST do so only once it is back.
T resize-window -t "$session" -x 60 -y 20
wait_for "the small-window notice" screen_has "needs 80 columns and 25 rows"
T send-keys -t "$session" Escape
sleep 0.2
T send-keys -t "$session" Escape
sleep 0.5
file_has "$work/$session/rc" && fail "keys typed at the small-window notice reached KEYTEST"
T resize-window -t "$session" -x 90 -y 30
check_restored "after Esc Esc typed at the notice" 0

# ---- Signals ----
signal_case() {
  local name=$1 sig=$2 status=$3
  start_session "$name" || return
  wait_for "keytest's pid" file_has "$work/$session/pid" || return
  T send-keys -t "$session" F5
  wait_for "F5 before the signal" screen_has "^ +1  3F00  F5" || return
  kill "-$sig" "$(cat "$work/$session/pid")"
  check_restored "after SIG$sig" "$status"
}
# Stopped from outside, the shell gets its screen back; continued, the program has its own
# again, in raw mode (F5 arrives at once, without Enter).
stop_case() {
  start_session tstp || return
  wait_for "keytest's pid" file_has "$work/$session/pid" || return
  local pid
  pid=$(cat "$work/$session/pid")
  kill -TSTP "$pid"
  wait_for "the normal screen while stopped" alt_is 0
  kill -CONT "$pid"
  wait_for "the program's screen again" alt_is 1
  wait_for "the repaint after SIGCONT" screen_has "Esc twice in a row to quit"
  T send-keys -t "$session" F5
  wait_for "F5 after SIGCONT" screen_has "^ +1  3F00  F5" || return
  T send-keys -t "$session" Escape
  wait_for "Esc after SIGCONT" screen_has "^ +2  011B  Esc"
  T send-keys -t "$session" Escape
  check_restored "after SIGTSTP and SIGCONT" 0
}
stop_case
signal_case term TERM 143
signal_case hup HUP 129
signal_case segv SEGV 139

# ---- Mono attributes, and the terminal handed to a child and taken back ----
probe_case() {
  session=probe
  local dir="$work/probe" esc=$'\033'
  mkdir -p "$dir"
  T new-session -d -s probe -x 90 -y 30 "$probe $dir/child_stty; sleep 600" || return
  wait_for "the probe to start" screen_has "Press a key to start the child" || return
  T capture-pane -e -p -t probe >"$dir/screen"
  # styled <SGR code> <text>: the text comes right after that code, other SGRs between.
  styled() { grep -Eq "${esc}\[([0-9;]*;)?$1(;[0-9;]*)?m(${esc}\[[0-9;]*m)*$2" "$dir/screen"; }
  styled 7 REVERSE || fail "mode 7 attribute 70h is not reverse"
  styled 4 UNDERLINE || fail "mode 7 attribute 01h is not underlined"
  styled 1 INTENSE || fail "mode 7 attribute 0Fh is not intense"
  styled 7 PROBE && fail "mode 7 attribute 07h is shown reversed"
  screen_has "HIDDEN" && fail "mode 7 attribute 00h is not invisible"
  T send-keys -t probe x
  wait_for "the child to end" screen_has "CHILD ENDED 0" || return
  grep -Eq "(^| )icanon( |\$)" "$dir/child_stty" && grep -Eq "(^| )echo( |\$)" "$dir/child_stty" ||
    fail "the child did not get the terminal in its normal modes: $(cat "$dir/child_stty")"
  screen_has "CHILD WAS HERE" && fail "the parent's screen was not repainted after the child"
  screen_has "^PROBE" || fail "the parent's screen did not come back"
  T send-keys -t probe x
  wait_for "the probe to end" alt_is 0
}
probe_case

# A suite child opens over its parent's screen (text, colours, cursor), adds its own line; the
# parent repaints when it ends.
screen_handoff_case() {
  session=handoff
  local dir="$work/handoff" esc=$'\033'
  mkdir -p "$dir"
  T new-session -d -s handoff -x 90 -y 30 "$probe --screen-parent 2>$dir/stderr; sleep 600" ||
    return
  wait_for "the parent to draw" screen_has "Press a key to open the child" || return
  T send-keys -t handoff x
  wait_for "the child to open" screen_has "^CHILD OVER THE PARENT" || return
  screen_has "^CHILD OVER THE PARENT: mode 3 cursor 10,20\$" ||
    fail "the child did not start in the parent's mode and cursor position"
  screen_has "^ {10}PARENT MARKER" || fail "the child did not open over the parent's screen"
  T capture-pane -e -p -t handoff >"$dir/screen"
  # Yellow (33, or bright 93) on blue (44): the escapes right before the marker.
  local sgr
  sgr=$(grep -Eao "(${esc}\[[0-9;]*m)+PARENT MARKER" "$dir/screen" | head -1)
  { echo "$sgr" | grep -Eq "[[;](33|93)[;m]" && echo "$sgr" | grep -Eq "[[;]44[;m]"; } ||
    fail "the parent's attributes did not reach the child: $(echo "$sgr" | cat -v)"
  [ "$(T display -p -t handoff '#{cursor_y},#{cursor_x}')" = "10,20" ] ||
    fail "the child's cursor is not where the parent left it: $(T display -p -t handoff '#{cursor_y},#{cursor_x}')"
  T send-keys -t handoff x
  wait_for "the child to end" screen_has "CHILD ENDED 0" || return
  screen_has "CHILD OVER THE PARENT" && fail "the parent's screen was not repainted after the child"
  screen_has "^ {10}PARENT MARKER" || fail "the parent's screen did not come back"
  T send-keys -t handoff x
  wait_for "the parent to end" alt_is 0
  [ -s "$dir/stderr" ] && fail "the probe wrote to stderr: $(head -c 2000 "$dir/stderr")"
}
screen_handoff_case

# SIGTERM ends a program the orderly way: its exit procedures run, the terminal comes back and
# the shell still sees the signal.
exit_proc_case() {
  session=exitproc
  local dir="$work/exitproc"
  mkdir -p "$dir"
  cat >"$dir/pane.sh" <<EOF
cd "$dir"
sh -c 'echo \$\$ >"$dir/pid"; exec "$probe" --exit-proc 2>"$dir/stderr"'
echo \$? >"$dir/rc"
exec sleep 600
EOF
  T new-session -d -s exitproc -x 90 -y 30 "bash $dir/pane.sh" || return
  wait_for "the probe to wait" screen_has "WAITING FOR THE END" || return
  kill -TERM "$(cat "$dir/pid")"
  wait_for "the probe to end" file_has "$dir/rc" || return
  [ -s "$dir/EXITPROC.TXT" ] || fail "SIGTERM skipped the exit procedures"
  [ "$(cat "$dir/rc")" = 143 ] || fail "exit status after SIGTERM: $(cat "$dir/rc")"
  alt_is 0 || fail "the normal screen is not back after SIGTERM"
}
exit_proc_case

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "keytest under tmux: all keys decoded, terminal restored after each end"

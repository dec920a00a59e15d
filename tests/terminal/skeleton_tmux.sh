#!/bin/bash
# The terminal skeleton in a real terminal: a detached tmux session on a server of its own, keys
# sent with send-keys, the screen read back with capture-pane. It checks the four areas, the echo
# and the received text, the capture file, a child program started from the menu over a saved
# screen (the screen comes back after it), and the exit, for both profiles; then that a capture
# file keeps every line when the program is ended from outside (SIGTERM, SIGHUP, a closed window).
#
# Usage: skeleton_tmux.sh <path to term_skeleton>. Exit 77 (skipped) without tmux.
set -u
skeleton=$(realpath "$1")

. "$(dirname "$0")/../tools/tmux_rig.sh"

screen_lacks() { ! screen_has "$1"; }
row_is() { [ "$(T capture-pane -p -t "$session" | sed -n "$1p" | sed 's/ *$//')" = "$2" ]; }

# The child the Dos item starts: it writes over the screen and waits for a line.
printf '#!/bin/sh\nclear\necho "CHILD RAN WITH $# ARGUMENTS"\nread answer\nexit 0\n' >"$work/child.sh"
chmod +x "$work/child.sh"

# run <tnc|morse>
run() {
  session=$1
  local dir="$work/$session"
  mkdir -p "$dir"
  local mode=""
  [ "$session" = morse ] && mode=morse
  {
    echo "cd '$dir'"
    echo "export COMSPEC='$work/child.sh'"
    echo "unset PC_BACKEND"
    echo "'$skeleton' $mode"
    echo "echo \$? >'$dir/rc'"
    echo "exec sleep 600"
  } >"$dir/pane.sh"
  T new-session -d -s "$session" -x 80 -y 25 "bash $dir/pane.sh" || { fail "tmux cannot start"; return; }
  T set -g prefix None >/dev/null
  T set -g prefix2 None >/dev/null
  wait_for "the skeleton's screen" screen_has "<F10>menus" || return
  row_is 1 "Files  Buffers  Accessory  Setup  DosApp" || fail "$session: menu row"

  T send-keys -t "$session" -l "hello world"
  T send-keys -t "$session" Enter
  wait_for "the echo" row_is 24 "hello world▼" || return
  wait_for "the received text" row_is 15 "hello world" || return

  T send-keys -t "$session" M-c
  wait_for "the capture mark" screen_has "LOG FILE OPEN" || return
  T send-keys -t "$session" -l "captured"
  T send-keys -t "$session" Enter
  wait_for "the second line" row_is 15 "captured" || return
  T send-keys -t "$session" M-c
  wait_for "the capture mark to go" screen_lacks "LOG FILE OPEN" || return

  # The Dos item of the DosApp list: the child draws, then the screen is back.
  T send-keys -t "$session" M-d
  wait_for "the DosApp list" screen_has "eXit  <X>" || return
  T send-keys -t "$session" Enter
  wait_for "the child" screen_has "CHILD RAN WITH 0 ARGUMENTS" || return
  T send-keys -t "$session" Enter
  wait_for "the screen after the child" row_is 14 "hello world" || return
  row_is 15 "captured" || fail "$session: receive area not restored"
  screen_has "CHILD RAN" && fail "$session: the child's text is still on the screen"
  T send-keys -t "$session" Escape
  wait_for "the list to close" screen_lacks "eXit  <X>" || return

  T send-keys -t "$session" M-x
  wait_for "the exit question" screen_has "Exit to DOS" || return
  T send-keys -t "$session" y
  wait_for "the skeleton to end" file_has "$dir/rc" || return
  [ "$(cat "$dir/rc")" = 1 ] || fail "$session: exit status $(cat "$dir/rc"), expected 1"
  local capture="$dir/PAKLINK.LOG"
  [ "$session" = morse ] && capture="$dir/DITDAH.TXT"
  grep -q "captured" "$capture" 2>/dev/null || fail "$session: capture file lacks the text: $(cat -v "$capture" 2>&1)"
  grep -q "hello" "$capture" 2>/dev/null && fail "$session: capture file has text from before it was opened"
}

# ended_from_outside <TERM|HUP|window>: capture three lines, end the program that way, then the
# capture file holds all three.
ended_from_outside() {
  session="end_$1"
  local dir="$work/$session"
  mkdir -p "$dir"
  {
    echo "cd '$dir'"
    echo "unset PC_BACKEND"
    echo "echo \$\$ >'$dir/pid'"
    echo "exec '$skeleton'"
  } >"$dir/pane.sh"
  T new-session -d -s "$session" -x 80 -y 25 "bash $dir/pane.sh" || { fail "tmux cannot start"; return; }
  wait_for "the skeleton's screen" screen_has "<F10>menus" || return
  T send-keys -t "$session" M-c
  wait_for "the capture mark" screen_has "LOG FILE OPEN" || return
  local n
  for n in 1 2 3; do
    T send-keys -t "$session" -l "line $n of three"
    T send-keys -t "$session" Enter
    wait_for "line $n" row_is 15 "line $n of three" || return
  done
  local pid
  pid=$(cat "$dir/pid")
  case $1 in
    TERM | HUP) kill -"$1" "$pid" ;;
    window) T kill-window -t "$session" ;;
  esac
  wait_for "the skeleton to end" gone "$pid" || return
  local log="$dir/PAKLINK.LOG"
  [ "$(tr -d '\r' <"$log" 2>/dev/null | grep -v '^$')" = "$(printf 'line %s of three\n' 1 2 3)" ] ||
    fail "ended by $1: capture file is not the three lines: $(cat -v "$log" 2>&1)"
}
# Ended, or ended and not yet reaped by tmux.
gone() { case $(ps -o stat= -p "$1") in "" | Z*) return 0 ;; *) return 1 ;; esac; }

run tnc
run morse
ended_from_outside TERM
ended_from_outside HUP
ended_from_outside window

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "terminal skeleton under tmux: screen, echo, receive, capture, child, exit, ends from outside"

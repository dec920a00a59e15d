#!/bin/bash
# The logbook in a real terminal: a new log, two contacts added through the form, one found by
# its call sign, the log exported, and the quit key; the log passes the record store's checker
# after that end and after a SIGTERM and a closed window.
#
# Usage: logbook_tmux.sh <path to logbook> <path to logcheck>. Exit 77 (skipped) without tmux.
set -u
logbook=$(realpath "$1")
logcheck=$(realpath "$2")

. "$(dirname "$0")/../tools/tmux_rig.sh"

dir="$work/log"
mkdir -p "$dir"

# start <session>: logbook STATION in the log directory, its pid and exit status recorded.
start() {
  session=$1
  cat >"$dir/$session.sh" <<EOS
cd '$dir'
unset PC_BACKEND
sh -c 'echo \$\$ >"$dir/$session.pid"; exec "$logbook" STATION'
echo \$? >"$dir/$session.rc"
exec sleep 600
EOS
  T new-session -d -s "$session" -x 80 -y 25 "bash $dir/$session.sh" || { fail "tmux cannot start"; return 1; }
  T set -g prefix None >/dev/null
  T set -g prefix2 None >/dev/null
  wait_for "the logbook's screen" screen_has "eXit    \[DATETIME\]"
}
keys() { T send-keys -t "$session" "$@"; }
row_has() { T capture-pane -p -t "$session" | sed -n "$1p" | grep -Fq -- "$2"; }
sound() {
  local out
  out=$("$logcheck" "$dir" STATION) || { fail "$1: checker: $out"; return; }
  echo "$out" | grep -q "DATETIME: $2" || fail "$1: checker: $out"
  echo "$out" | grep -q "CALLSIGN: $2" || fail "$1: checker: $out"
}

# add <call> <rst in> <rst out>: through the form, date and time as stamped.
add() {
  keys a
  wait_for "the form prompt" screen_has "ctl-END to save" || return
  keys Enter Enter
  keys -l "$1"
  keys Enter
  keys -l "$2$3"
  keys -l "14.070"
  keys Enter
  keys -l "CW"
  keys Enter
  keys -l "via tmux"
  keys C-End
}

if start quit; then
  row_has 21 "#recs_____0" || fail "a new log shows a count of 0"
  add W1AW 599 579
  wait_for "the first contact" row_has 21 "#recs_____1"
  add K1ABC 559 569
  wait_for "the second contact" row_has 21 "#recs_____2"
  keys s
  wait_for "the search prompt" screen_has "Enter Callsign:"
  keys -l w1a
  keys Enter
  wait_for "the contact found" row_has 25 "[CALLSIGN]"
  row_has 23 "W1AW" || fail "the search shows W1AW"
  keys m
  wait_for "the second menu" screen_has "pacK"
  keys e
  wait_for "the file" file_has "$dir/LOGBOOK.CSV"
  keys x
  wait_for "the end" file_has "$dir/quit.rc"
  [ "$(cat "$dir/quit.rc" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$dir/quit.rc" 2>/dev/null)"
  [ "$(tr -d '\r' <"$dir/LOGBOOK.CSV" | wc -l)" = 3 ] || fail "LOGBOOK.CSV: $(cat -v "$dir/LOGBOOK.CSV")"
  grep -q "^K1ABC,.*,559,569,14.070,CW,via tmux"$'\r'"$" "$dir/LOGBOOK.CSV" || fail "LOGBOOK.CSV: $(cat -v "$dir/LOGBOOK.CSV")"
  sound "after the quit key" 2
fi

# A SIGTERM in the middle of an edit, then a window closed under the program.
if start term; then
  add N2XYZ 599 599
  wait_for "the third contact" row_has 21 "#recs_____3"
  keys e
  wait_for "the edit form" screen_has "ctl-END to save"
  kill -TERM "$(cat "$dir/term.pid")"
  wait_for "the end after SIGTERM" file_has "$dir/term.rc"
  sound "after SIGTERM" 3
fi
if start closed; then
  T kill-window -t "$session"
  for _ in $(seq 100); do kill -0 "$(cat "$dir/closed.pid")" 2>/dev/null || break; sleep 0.05; done
  sound "after the window closed" 3
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "logbook under tmux: passed"

#!/bin/bash
# PAKLINK in a real terminal against the TNC simulator on a pty (PC_COM1=pty, the simulator on
# the link PC_COM1_LINK names): typing and its echo, received text in the receive area and the
# scroll-back, Packet modes from the Modes menu, the date command, the capture file, the log
# program from Alt-L and the same screen after it, and the exit.
#
# Usage: paklink_tmux.sh <paklink> <tncsim>. Exit 77 (skipped) without tmux.
set -u
paklink=$(realpath "$1")
tncsim=$(realpath "$2")

. "$(dirname "$0")/../tools/tmux_rig.sh"

session=paklink
dir="$work/run"
mkdir -p "$dir"
row_is() { [ "$(T capture-pane -p -t "$session" | sed -n "$1p" | sed 's/ *$//')" = "$2" ]; }
# What the simulator received, Ctrl-C shown as '^' and CR as '}' (the strings' own notation).
recorded() { tr '\003\r' '^}' <"$dir/rec" 2>/dev/null; }
recorded_has() { recorded | grep -qF -- "$1"; }
screen_but_clock() { T capture-pane -p -t "$session" | sed '17d'; }
control() { echo "$1" >"$dir/ctl"; }

cat >"$dir/PAKLINK.CFG" <<'CFG'
HF PACKET BEG:^HPACK}
HF PACKET END:^HPE}
VF PACKET BEG:^VPACK}
VF PACKET END:^VPE}
DAY:yymmddhhmmss
CFG
# The log program: records its arguments and ends.
printf '#!/bin/sh\necho "$@" >"%s/log.args"\n' "$dir" >"$dir/qsorec"
chmod +x "$dir/qsorec"
mkfifo "$dir/ctl"

{
  echo "cd '$dir'"
  echo "unset PC_BACKEND"
  echo "export PC_COM1=pty PC_COM1_LINK='$dir/tnc'"
  echo "'$paklink'"
  echo "echo \$? >'$dir/rc'"
  echo "exec sleep 600"
} >"$dir/pane.sh"
T new-session -d -s "$session" -x 80 -y 25 "bash $dir/pane.sh" || { echo "tmux cannot start"; exit 1; }
"$tncsim" --open "$dir/tnc" --record "$dir/rec" --control "$dir/ctl" >"$dir/sim.out" 2>&1 &
sim=$!

check() {
  wait_for "PAKLINK's screen" screen_has "<F10>menus" || return
  row_is 1 "Files  Buffers  Modes  Accessory  Setup  DosApp" || fail "menu row"
  wait_for "the simulator's prompt" screen_has "^cmd:" || return

  T send-keys -t "$session" -l "hello"
  T send-keys -t "$session" Enter
  wait_for "the typed line in the transmit area" screen_has "^hello▼" || return
  wait_for "the simulator's echo" screen_has "^cmd:hello" || return
  wait_for "the typed bytes at the simulator" recorded_has "hello}" || return

  control "send DE N0CALL RECEIVED TEXT"
  wait_for "the received line" screen_has "DE N0CALL RECEIVED TEXT" || return
  T send-keys -t "$session" PageUp
  # The view opens on the first line; End shows the last ones.
  wait_for "the scroll-back view" screen_has "<ESC> done - HOME top" || return
  screen_has "RECEIVED TEXT" && fail "the view's first page shows more than the first line"
  T send-keys -t "$session" End
  wait_for "the received line in the scroll-back" screen_has "DE N0CALL RECEIVED TEXT" || return
  T send-keys -t "$session" Escape
  wait_for "the view to close" eval '! screen_has "<ESC> done"' || return

  # Modes, Packet, HF; then Modes, Packet, VHF: the old mode's end string before the new one's.
  T send-keys -t "$session" M-m
  wait_for "the Modes list" screen_has "Packet" || return
  T send-keys -t "$session" Down Down Down Down Enter
  wait_for "the Packet list" screen_has "VHF" || return
  T send-keys -t "$session" Enter
  wait_for "HF packet at the simulator" recorded_has "^HPACK}" || return
  T send-keys -t "$session" M-m
  wait_for "the Modes list" screen_has "Packet" || return
  T send-keys -t "$session" Down Down Down Down Enter
  wait_for "the Packet list" screen_has "VHF" || return
  T send-keys -t "$session" Down Enter
  wait_for "VHF packet at the simulator" recorded_has "^HPE}^VPACK}" || return

  # Setup, Date/Time: the date command with seconds, answered by the simulator.
  T send-keys -t "$session" M-s
  wait_for "the Setup list" screen_has "Date/Time" || return
  T send-keys -t "$session" Down Down Enter
  wait_for "the date at the simulator" eval 'recorded | grep -Eq "\^DA [0-9]{12}\}"' || return
  wait_for "the simulator's date answer" screen_has "^DAYTIME [0-9/]{8} [0-9:]{8}" || return

  # Capture: only what comes while it is open.
  T send-keys -t "$session" M-c
  wait_for "the capture mark" screen_has "LOG FILE OPEN" || return
  control "send CAPTURED LINE"
  wait_for "the captured line" screen_has "CAPTURED LINE" || return
  T send-keys -t "$session" M-c
  wait_for "the capture mark to go" eval '! screen_has "LOG FILE OPEN"' || return
  grep -q "CAPTURED LINE" "$dir/PAKLINK.LOG" || fail "capture file lacks the line: $(cat -v "$dir/PAKLINK.LOG" 2>&1)"
  grep -q "RECEIVED TEXT" "$dir/PAKLINK.LOG" && fail "capture file has text from before it was opened"

  # Alt-L: the log program with its argument, then the same screen.
  local before
  before=$(screen_but_clock)
  T send-keys -t "$session" M-l
  wait_for "the log program" file_has "$dir/log.args" || return
  [ "$(cat "$dir/log.args")" = "QSOREC" ] || fail "log program arguments: $(cat "$dir/log.args")"
  sleep 0.5
  wait_for "the screen after the log program" eval '[ "$(screen_but_clock)" = "$before" ]' || return

  T send-keys -t "$session" M-x
  wait_for "the exit question" screen_has "Exit to DOS" || return
  T send-keys -t "$session" y
  wait_for "PAKLINK to end" file_has "$dir/rc" || return
  [ "$(cat "$dir/rc")" = 1 ] || fail "exit status $(cat "$dir/rc"), expected 1"
  wait_for "the simulator to see the line go" eval '! kill -0 $sim 2>/dev/null' || return
}
check
kill "$sim" 2>/dev/null

# A port whose device is missing: one message naming it and PC_COM1, the terminal given back,
# exit status 2.
missing() {
  session=missing
  local m="$work/missing"
  mkdir -p "$m"
  {
    echo "cd '$m'"
    echo "unset PC_BACKEND"
    echo "export PC_COM1='$m/ttyNONE'"
    echo "'$paklink'"
    echo "echo \$? >'$m/rc'"
    echo "exec sleep 600"
  } >"$m/pane.sh"
  T new-session -d -s "$session" -x 80 -y 25 "bash $m/pane.sh" || { fail "tmux cannot start"; return; }
  wait_for "the message" screen_has "COM1 cannot be opened: No such file or directory" || return
  screen_has "PC_COM1=$m/ttyNONE" || fail "the message does not name the device"
  screen_has "Set PC_COM1 to the TNC's serial device" || fail "the message does not name PC_COM1"
  T send-keys -t "$session" Enter
  wait_for "PAKLINK to end" file_has "$m/rc" || return
  [ "$(cat "$m/rc")" = 2 ] || fail "exit status $(cat "$m/rc"), expected 2"
  screen_has "cannot be opened|reads as absent" && fail "the message is shown twice or stays"
  alt_is 0 || fail "the terminal is not given back"
}
missing

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "PAKLINK under tmux against the TNC simulator: echo, receive, scroll-back, modes, date, capture, log program, exit"

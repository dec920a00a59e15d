#!/bin/bash
# The station end to end in a real terminal, as `make run` starts it: PAKLINK on the TNC
# simulator; typing and the simulator's echo; Alt-L into logbook, a contact added, back to the
# same screen; TRAFMSG from the Accessory menu, a message written to its file, back; a transmit
# buffer edited in QUILL from the Buffers menu, then sent and echoed by the simulator; the Dos
# item's shell and back; the exit. DITDAH started in the station (--program), ended with its
# quit key; a serial device that cannot be opened, named, and its status passed on. Then the files: the log through the record store's checker,
# the tables (TRAFMSG's, and the one SEEDTBL.EXE writes in the station) through python3-dbfread.
# A step whose program is not built yet is skipped with a line saying so.
#
# Usage: station_tmux.sh <hamstation.sh> <programs.txt> <data dir> <logcheck>. Exit 77 without tmux.
set -u
hamstation=$(realpath "$1")
list=$(realpath "$2")
data=$(realpath "$3")
logcheck=$(realpath "$4")

. "$(dirname "$0")/../tools/tmux_rig.sh"

session=station
st="$work/st"
keys() { T send-keys -t "$session" "$@"; }
text() { T send-keys -t "$session" -l "$1"; }
skip() { echo "SKIP: $*"; }
# PAKLINK's own screen: its menu row, the status rule, the simulator's answers in the receive area.
at_paklink() { screen_has "<F10>menus" && screen_has "^Files  Buffers  Modes  Accessory  Setup  DosApp"; }
# back_in <item> <what>: a menu action ended and its list is shown again; Esc closes it.
back_in() {
  wait_for "$2" screen_has "$1" || return
  keys Escape
  wait_for "PAKLINK's screen after $2" at_paklink
}
screen_but_clock() { T capture-pane -p -t "$session" | sed '17d'; }

{
  echo "unset PC_BACKEND PC_COM1"
  echo "export COMSPEC=/bin/sh TMPDIR='$work/tmp'"
  echo "sh '$hamstation' --list '$list' --data '$data' '$st'"
  echo "echo \$? >'$work/rc'"
  echo "exec sleep 600"
} >"$work/pane.sh"
mkdir -p "$work/tmp"
T new-session -d -s "$session" -x 80 -y 25 "bash $work/pane.sh" || { echo "tmux cannot start"; exit 1; }

check() {
  wait_for "PAKLINK's screen" at_paklink || return
  wait_for "the simulator's prompt" screen_has "^cmd:" || return
  text "hello"
  keys Enter
  wait_for "the simulator's echo" screen_has "^cmd:hello" || return
  # The simulator's next prompt, so that the screen Alt-L leaves is the one it comes back to.
  wait_for "the simulator's next prompt" eval \
    'T capture-pane -p -t "$session" | grep -A1 "^cmd:hello" | tail -n 1 | grep -q "^cmd:$"' || return

  # Alt-L: the station's logbook on the station's log.
  local before
  before=$(screen_but_clock)
  keys M-l
  wait_for "the logbook's screen" screen_has "eXit    \[DATETIME\]" || return
  screen_has "#recs_____0" || fail "a new station log shows a count of 0"
  keys a
  wait_for "the form prompt" screen_has "ctl-END to save" || return
  keys Enter Enter
  text "W1AW"
  keys Enter
  text "599579"
  text "14.070"
  keys Enter
  text "CW"
  keys Enter
  text "from the station"
  keys C-End
  wait_for "the contact" screen_has "#recs_____1" || return
  keys x
  wait_for "PAKLINK's screen after the logbook" eval '[ "$(screen_but_clock)" = "$before" ]' || return

  # NTSmsgs: a radiogram numbered 1, written to MSG1.TXT, then Q back to PAKLINK.
  if [ -x "$st/TRAFMSG.EXE" ]; then
    keys M-a
    wait_for "the Accessory list" screen_has "NTSmsgs" || return
    keys n Enter
    wait_for "TRAFMSG's command line" screen_has "N\)ext P\)rev" || return
    keys e
    text "1"
    keys C-w
    wait_for "the command line after the edit" screen_has "N\)ext P\)rev" || return
    keys w
    wait_for "the message file" file_has "$st/MSG1.TXT" || return
    keys q
    back_in "NTSmsgs" "the Accessory list after TRAFMSG" || return
  else
    skip "TRAFMSG is not built: no radiogram step"
  fi

  # Buffers, Mod XmtBuff: CQ.BFR written in QUILL; then Buffers, Trsmt Buffer sends its first line.
  if [ -x "$st/QUILL.EXE" ]; then
    keys M-b
    wait_for "the Buffers list" screen_has "Mod  XmtBuff" || return
    keys m Enter
    wait_for "the buffer file prompt" screen_has "Buffer File\?" || return
    text "CQ.BFR"
    keys Enter
    wait_for "QUILL on CQ.BFR" screen_has "CQ.BFR +Line 1" || return
    text "CQ CQ DE N0CALL K"
    keys C-k C-x
    wait_for "the Buffers list after QUILL" screen_has "Trsmt Buffer" || return
    # A DOS text file: CR LF between lines, a Ctrl-Z at the end.
    [ "$(tr -d '\r\032' <"$st/CQ.BFR")" = "CQ CQ DE N0CALL K" ] || fail "CQ.BFR: $(cat -v "$st/CQ.BFR" 2>&1)"
    keys t Enter
    wait_for "the buffer list" screen_has "CQ CQ DE N0CALL K" || return
    keys Enter
    wait_for "the buffer echoed by the simulator" screen_has "^cmd:.*CQ CQ DE N0CALL K *$" || return
  else
    skip "QUILL is not built: no transmit buffer step"
  fi

  # DosApp, Dos: a shell over PAKLINK, left with exit.
  keys M-d
  wait_for "the DosApp list" screen_has "PrintFile" || return
  keys Enter
  wait_for "the shell" eval '! at_paklink' || return
  text "echo SHELL-\$((6*7))"
  keys Enter
  wait_for "the shell's answer" screen_has "^SHELL-42" || return
  text "exit"
  keys Enter
  back_in "PrintFile" "the DosApp list after the shell" || return

  keys M-x
  wait_for "the exit question" screen_has "Exit to DOS" || return
  keys y
  wait_for "the station to end" file_has "$work/rc" || return
  [ "$(cat "$work/rc")" = 0 ] || fail "the station ended with $(cat "$work/rc") after Exit to DOS"
  alt_is 0 || fail "the terminal is not given back"
}
check

# pane <name> <environment line> <hamstation options...>: hamstation in a session of its own,
# its exit status in $work/<name>.rc.
pane() {
  local name=$1 env=$2
  shift 2
  {
    echo "unset PC_BACKEND PC_COM1"
    echo "$env"
    echo "sh '$hamstation' --list '$list' --data '$data' $* '$st'"
    echo "echo \$? >'$work/$name.rc'"
    echo "exec sleep 600"
  } >"$work/$name.sh"
  session=$name
  T new-session -d -s "$session" -x 80 -y 25 "bash $work/$name.sh" || fail "tmux cannot start"
}

# DITDAH in the station: Exit to DOS (status 1) is reported as 0.
ditdah() {
  pane ditdah "export PC_LPT1='record:$work/lpt'" --program ditdah
  wait_for "DITDAH's screen" screen_has "<F10>menus" || return
  keys M-x
  wait_for "the exit question" screen_has "Exit to DOS" || return
  keys y
  wait_for "DITDAH to end" file_has "$work/ditdah.rc" || return
  [ "$(cat "$work/ditdah.rc")" = 0 ] || fail "DITDAH in the station ended with $(cat "$work/ditdah.rc")"
}
[ -x "$st/DITDAH.EXE" ] && ditdah

# A serial device that cannot be opened: PAKLINK names it, and its status (2) is passed on.
nodevice() {
  pane nodevice "export PC_COM1='$work/ttyNONE'"
  wait_for "the device message" screen_has "COM1 cannot be opened" || return
  keys Enter
  wait_for "PAKLINK to end" file_has "$work/nodevice.rc" || return
  [ "$(cat "$work/nodevice.rc")" = 2 ] || fail "a missing device ended the station with $(cat "$work/nodevice.rc")"
}
nodevice

# The simulator ended with PAKLINK, and its line's directory is gone.
pgrep -f -- "--open $work/tmp/" >/dev/null && fail "the simulator is still running"
[ -z "$(ls -A "$work/tmp")" ] || fail "the station left $(ls "$work/tmp") behind"

# The files the run left.
out=$("$logcheck" "$st" LOGBOOK) || fail "the station log: $out"
echo "$out" | grep -q "DATETIME: 1" || fail "the station log: $out"
echo "$out" | grep -q "CALLSIGN: 1" || fail "the station log: $out"

dbf() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
from dbfread import DBF
table = DBF(sys.argv[1], char_decode_errors="strict")
print(len(table.fields), len(list(table)), *[str(r.get(sys.argv[2], "")).strip() for r in table])
PY
}
if [ -x "$st/TRAFMSG.EXE" ]; then
  got=$(dbf "$st/TRAFMSG.DBF" MSG_NBR 2>&1) || fail "TRAFMSG.DBF: $got"
  [ "$got" = "28 1 1" ] || fail "TRAFMSG.DBF: fields, records, numbers: $got"
fi
# SEEDTBL.EXE by its DOS name in the station: the table is written; there is no converter (255).
(cd "$st" && PC_BACKEND=sim PC_SIM_KEYS=/dev/null ./SEEDTBL.EXE >/dev/null 2>&1)
rc=$?
[ "$rc" = 255 ] || fail "SEEDTBL.EXE in the station ended with $rc"
got=$(dbf "$st/LOGBOOK.DBF" CALLSIGN 2>&1) || fail "LOGBOOK.DBF: $got"
[ "$got" = "10 0" ] || fail "LOGBOOK.DBF: fields, records: $got"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "the station under tmux: PAKLINK on the simulator, logbook, $([ -x "$st/TRAFMSG.EXE" ] && echo "TRAFMSG, ")$([ -x "$st/QUILL.EXE" ] && echo "QUILL's buffer sent, ")shell, exit; DITDAH, a missing device; log and tables read back"

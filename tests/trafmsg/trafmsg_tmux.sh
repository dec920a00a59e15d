#!/bin/bash
# TRAFMSG in a real terminal: the first start makes the table, a radiogram is added through the
# form with the F10 lists, its message file written, the table browsed, then Q. A second start
# shows the radiogram; an edit, then kill -TERM; a third start ended by closing the window.
# After each end an outside reader looks at the table.
#
# Usage: trafmsg_tmux.sh <path to trafmsg>. Exit 77 (skipped) without tmux.
set -u
prog=$(realpath "$1")

. "$(dirname "$0")/../tools/tmux_rig.sh"

row_is() { [ "$(T capture-pane -p -t "$session" | sed -n "$1p" | sed 's/ *$//')" = "$2" ]; }
row_has() { T capture-pane -p -t "$session" | sed -n "$1p" | grep -Fq -- "$2"; }
keys() { T send-keys -t "$session" "$@"; }
text() { T send-keys -t "$session" -l "$1"; }

dir="$work/table"
mkdir -p "$dir"
start() {  # start <session>: the program in a window of its own; its pid in $dir/pid
  session=$1
  rm -f "$dir/rc" "$dir/pid"
  {
    echo "cd '$dir'"
    echo "unset PC_BACKEND"
    echo "sh -c 'echo \$\$ >\"$dir/pid\"; exec \"$prog\"'"
    echo "echo \$? >'$dir/rc'"
    echo "exec sleep 600"
  } >"$dir/pane-$session.sh"
  T new-session -d -s "$session" -x 80 -y 25 "bash $dir/pane-$session.sh" || { fail "tmux cannot start"; exit 1; }
  T set -g prefix None >/dev/null
  T set -g prefix2 None >/dev/null
  wait_for "the menu of $session" screen_has "<F1> for HELP" || exit 1
}

# The table as an outside reader sees it: the record count, then MSG_NBR and ADDRESSEE of each.
dbf() {
  /usr/bin/python3 -c "
import dbfread
t = dbfread.DBF('$dir/TRAFMSG.DBF')
print(len(t.fields), t.header.headerlen, t.header.recordlen, len(list(t)),
      ' '.join(r['MSG_NBR'].strip() + ':' + r['ADDRESSEE'].strip() for r in t))"
}
have_dbfread=0
/usr/bin/python3 -c 'import dbfread' 2>/dev/null && have_dbfread=1

start h26trafmsg1
row_has 2 "   1 of    1 - " || fail "the new table's status line"

keys a
wait_for "the add form" row_has 24 "Enter message number" || exit 1
text "42"; keys Enter
text "p"
keys F10
wait_for "the handling list" screen_has "Valid Handling Instructions" || exit 1
keys Down Enter
wait_for "the letter picked" row_has 24 "Handling Instructions" || exit 1
keys Enter
text "24"; keys Enter
text "w1aw"; keys Enter
text "Elmport NJ"; keys Enter
keys F10
wait_for "the clock time" row_has 24 "File time" || exit 1
keys Enter
text "jun14"
text "Aunt May"; keys Enter
text "12 Main St"; keys Enter Enter
text "Newington"; keys Enter
keys F10
wait_for "the state list" screen_has "Select State" || exit 1
keys $(printf 'Down %.0s' $(seq 51)) Enter  # Puerto Rico, the last
wait_for "the state picked" row_has 11 "PR" || exit 1
keys Enter
text "06111"
text "8605551234"
text "HAPPY BIRTHDAY"; keys Enter
keys Enter Enter Enter Enter
text "Bob"; keys Enter Enter Enter Enter
keys F10
wait_for "the sender's state list" screen_has "Select State" || exit 1
keys $(printf 'Down %.0s' $(seq 26)) Enter  # Montana, the 27th
wait_for "Montana" row_has 22 "MT" || exit 1
keys NPage
wait_for "the saved radiogram" row_has 2 "   2 of    2 - " || exit 1
wait_for "the word count" row_has 22 "Word Count :   2" || exit 1

keys w
wait_for "the message file" file_has "$dir/MSG42.TXT" || exit 1
first=$(head -1 "$dir/MSG42.TXT" | tr -d '\r')
case "$first" in
  "42   P HXB  24    W1AW         2 Elmport NJ     "*" JUN 14") ;;
  *) fail "the preamble: '$first'" ;;
esac
grep -q "^Newington PR 06111"$'\r'"$" "$dir/MSG42.TXT" || fail "the city line"
[ "$(tail -1 "$dir/MSG42.TXT")" = $'AR\r' ] || fail "the last line"

keys b
wait_for "the browse" screen_has "BROWSE" || exit 1
screen_has "Nbr--To---" || fail "the browse heading"
screen_has "Aunt May" || fail "the browse shows the radiogram"
keys Escape
no_browse() { ! screen_has "BROWSE"; }
wait_for "the form again" no_browse || exit 1

keys q
wait_for "the program to end" file_has "$dir/rc" || exit 1
[ "$(cat "$dir/rc")" = 0 ] || fail "exit status $(cat "$dir/rc")"
row_is 1 "TRAFMSG version  1.04" || fail "the entry screen was not put back"
if [ $have_dbfread = 1 ]; then
  [ "$(dbf)" = "28 929 611 2 : 42:Aunt May" ] || fail "the table after Q: $(dbf)"
fi
T kill-session -t "$session"

# A second start shows the radiogram; an edit is saved, then the program is ended by TERM.
start h26trafmsg2
row_has 2 "   1 of    2 - " || fail "the second start's status line"
keys o
wait_for "the last record" row_has 8 "Aunt May" || exit 1
keys e
wait_for "the edit" row_has 24 "Enter message number" || exit 1
keys Enter Enter Enter Enter Enter Enter Enter Enter Enter C-y
text "Uncle Joe"; keys NPage
wait_for "the edit saved" row_has 8 "Uncle Joe" || exit 1
kill -TERM "$(cat "$dir/pid")"
wait_for "the end after TERM" file_has "$dir/rc" || exit 1
if [ $have_dbfread = 1 ]; then
  [ "$(dbf)" = "28 929 611 2 : 42:Uncle Joe" ] || fail "the table after TERM: $(dbf)"
fi
T kill-session -t "$session"

# A third start: a radiogram added, then the window is closed under it.
start h26trafmsg3
keys a
wait_for "the add form" row_has 24 "Enter message number" || exit 1
text "7"; keys NPage
wait_for "the third radiogram" row_has 2 "   3 of    3 - " || exit 1
pid=$(cat "$dir/pid")
T kill-window -t "$session"
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "the program outlived its window"
if [ $have_dbfread = 1 ]; then
  [ "$(dbf)" = "28 929 611 3 : 42:Uncle Joe 7:" ] || fail "the table after kill-window: $(dbf)"
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "trafmsg under tmux: all checks passed"

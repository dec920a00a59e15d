#!/bin/bash
# The browse screen in a real terminal on a table of 1000 records with an index: scroll a page,
# edit a cell, find a key, quit; then an outside reader looks at the table.
#
# Usage: browse_tmux.sh <path to formkit_browse_demo_prog>. Exit 77 (skipped) without tmux.
set -u
prog=$(realpath "$1")

. "$(dirname "$0")/../tools/tmux_rig.sh"

row_is() { [ "$(T capture-pane -p -t "$session" | sed -n "$1p" | sed 's/ *$//')" = "$2" ]; }

session=fkbrowse
dir="$work/$session"
mkdir -p "$dir"
{
  echo "cd '$dir'"
  echo "unset PC_BACKEND"
  echo "'$prog'"
  echo "echo \$? >'$dir/rc'"
  echo "exec sleep 600"
} >"$dir/pane.sh"
T new-session -d -s "$session" -x 80 -y 25 "bash $dir/pane.sh" || { fail "tmux cannot start"; exit 1; }
T set -g prefix None >/dev/null
T set -g prefix2 None >/dev/null

wait_for "the browse" screen_has "Rec:1/1000" || exit 1
row_is 1 "^U=Delete  Enter/ESC=Quit  F2=Edit  F3=Append  F4=Pack  F5=GoTo  F6=Find" || fail "menu line"
row_is 3 "Name1                          1         3" || fail "first data row"

# In index order (NBR as text) the 21st key is 116.
T send-keys -t "$session" PgDn
wait_for "a page down" row_is 3 "Name116                        116     348" || exit 1
screen_has "Rec:116/1000" || fail "status after the page"

T send-keys -t "$session" Down
T send-keys -t "$session" -l "Zed"
T send-keys -t "$session" Enter
wait_for "the edited cell" row_is 4 "Zede117                        117     351" || exit 1

T send-keys -t "$session" F6
wait_for "the find prompt" row_is 25 "Find: 117" || exit 1
T send-keys -t "$session" C-y
T send-keys -t "$session" -l "500"
T send-keys -t "$session" Enter
wait_for "the record found" row_is 3 "Name500                        500    1500" || exit 1
screen_has "Rec:500/1000" || fail "status after the find"
row_is 25 "" || fail "the prompt row was not put back"

T send-keys -t "$session" Escape
wait_for "the program to end" file_has "$dir/rc" || exit 1
[ "$(cat "$dir/rc")" = 0 ] || fail "exit status $(cat "$dir/rc")"

if /usr/bin/python3 -c 'import dbfread' 2>/dev/null; then
  got=$(/usr/bin/python3 -c "
import dbfread
r = list(dbfread.DBF('$dir/BIG.DBF'))
print(len(r), r[116]['NAME'], r[499]['NAME'])")
  [ "$got" = "1000 Zede117 Name500" ] || fail "the table read back: $got"
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "browse under tmux: all checks passed"

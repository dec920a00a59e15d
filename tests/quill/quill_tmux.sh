#!/bin/bash
# The editor in a real terminal: two files on its command line, typing, a third window added,
# moving between windows, saving, quitting; the files' bytes are checked afterwards. Then the
# two other ways a session ends (SIGTERM, the window closed) must leave the files as they were;
# a name with '/', a directory in a file's place and a save past the file-size limit.
#
# Usage: quill_tmux.sh <path to quill>. Exit 77 (skipped) without tmux.
set -u
quill=$(realpath "$1")

. "$(dirname "$0")/../tools/tmux_rig.sh"

row_is() { [ "$(T capture-pane -p -t "$session" | sed -n "$1p" | sed 's/ *$//')" = "$2" ]; }
bytes_are() { [ "$(od -An -c "$1" | tr -s ' \n' ' ')" = "$(printf "$2" | od -An -c | tr -s ' \n' ' ')" ]; }

# start <session> <args...>: the editor in its own directory under a fresh session.
start() {
  session=$1
  shift
  dir="$work/$session"
  mkdir -p "$dir"
  {
    echo "cd '$dir'"
    echo "unset PC_BACKEND"
    echo "'$quill' $*"
    echo "echo \$? >'$dir/rc'"
    echo "exec sleep 600"
  } >"$dir/pane.sh"
}

launch() {
  T new-session -d -s "$session" -x 80 -y 25 "bash $dir/pane.sh" || { fail "tmux cannot start"; return 1; }
  T set -g prefix None >/dev/null
  T set -g prefix2 None >/dev/null
}

keys() { T send-keys -t "$session" "$@"; }
text() { T send-keys -t "$session" -l "$1"; }

# ---- Two files, typed into, a window added, saved, quit ----
start edit ONE.TXT TWO.TXT
printf 'alpha\r\nbeta\r\n' >"$dir/ONE.TXT"
printf 'gamma\r\n' >"$dir/TWO.TXT"
if launch; then
  wait_for "both windows" screen_has "^    TWO.TXT +Line 1 +Col 1 +Byte 1 +Insert +Indent$"
  row_is 2 "    ONE.TXT           Line 1     Col 1   Byte 1        Insert   Indent" ||
    fail "the first window's status line"
  row_is 3 "alpha" || fail "the first window does not show ONE.TXT"
  row_is 15 "gamma" || fail "the second window does not show TWO.TXT"
  # The cursor starts in the last window opened: type there, then into the first window.
  text "2:"
  wait_for "typing in TWO" row_is 15 "2:gamma"
  keys C-o C-n
  keys Down End
  text " 1"
  wait_for "typing in ONE" row_is 4 "beta 1"
  keys Enter
  text "new line"
  wait_for "the new line" row_is 5 "new line"
  # A third window on a new file splits the current one.
  keys C-o C-a
  text "THREE.TXT"
  keys Enter
  wait_for "the third window" row_is 8 "    THREE.TXT         Line 1     Col 1   Byte 0        Insert   Indent"
  text "three"
  wait_for "typing in THREE" screen_has "^three$"
  # Save each window and leave it: THREE, then ONE above it, then TWO.
  keys C-k C-x
  wait_for "THREE to close" bash -c "! tmux -S '$work/tmux.sock' capture-pane -p -t edit | grep -q THREE.TXT"
  keys C-k C-x
  wait_for "ONE to close" bash -c "! tmux -S '$work/tmux.sock' capture-pane -p -t edit | grep -q ONE.TXT"
  keys C-k C-x
  wait_for "the editor to end" file_has "$dir/rc"
  [ "$(cat "$dir/rc" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$dir/rc" 2>/dev/null), expected 0"
  bytes_are "$dir/ONE.TXT" 'alpha\r\nbeta 1\r\nnew line\r\n\032' || fail "ONE.TXT: $(od -c "$dir/ONE.TXT")"
  bytes_are "$dir/ONE.BAK" 'alpha\r\nbeta\r\n' || fail "ONE.BAK: $(od -c "$dir/ONE.BAK")"
  bytes_are "$dir/TWO.TXT" '2:gamma\r\n\032' || fail "TWO.TXT: $(od -c "$dir/TWO.TXT")"
  bytes_are "$dir/THREE.TXT" 'three\032' || fail "THREE.TXT: $(od -c "$dir/THREE.TXT")"
fi

# ---- SIGTERM and a closed window end the editor without touching its file ----
for how in term close; do
  start "$how" KEEP.TXT
  printf 'keep\r\n' >"$dir/KEEP.TXT"
  launch || continue
  wait_for "the file ($how)" row_is 3 "keep" || continue
  text "unsaved"
  wait_for "typing ($how)" row_is 3 "unsavedkeep" || continue
  if [ "$how" = term ]; then
    pid=$(pgrep -f "^$quill KEEP.TXT" | head -1)
    [ -n "$pid" ] && kill -TERM "$pid"
    wait_for "the editor to end on SIGTERM" file_has "$dir/rc"
  else
    T kill-window -t "$session"
    sleep 0.5
  fi
  bytes_are "$dir/KEEP.TXT" 'keep\r\n' || fail "KEEP.TXT after $how: $(od -c "$dir/KEEP.TXT")"
  [ -e "$dir/KEEP.BAK" ] && fail "a backup after $how"
done

# ---- A name with '/' is the file edited; a directory in the way ends the editor ----
start slash SUB/notes.txt
mkdir -p "$dir/SUB"
printf 'notes\r\n' >"$dir/SUB/NOTES.TXT"
if launch; then
  wait_for "SUB/NOTES.TXT" row_is 3 "notes"
  text "x"
  wait_for "typing in NOTES" row_is 3 "xnotes"
  keys C-k C-x
  wait_for "the editor to end (slash)" file_has "$dir/rc"
  bytes_are "$dir/SUB/NOTES.TXT" 'xnotes\r\n\032' || fail "SUB/NOTES.TXT: $(od -c "$dir/SUB/NOTES.TXT")"
  bytes_are "$dir/SUB/NOTES.BAK" 'notes\r\n' || fail "SUB/NOTES.BAK"
  [ -e "$dir/SUB/NOTE.TXT" ] && fail "another file, SUB/NOTE.TXT, was made"
fi
start refused DIR.TXT
mkdir -p "$dir/DIR.TXT"
if launch; then
  wait_for "the refusal" screen_has "File access denied"
  keys Escape
  wait_for "the editor to end (refused)" file_has "$dir/rc"
  [ "$(cat "$dir/rc")" = 0 ] || fail "exit status $(cat "$dir/rc") after a refused file"
  [ -d "$dir/DIR.TXT" ] || fail "DIR.TXT is no longer a directory"
fi

# ---- A save past the file-size limit: the message, the file as it was, the editor goes on ----
start limit BIG.TXT
sed -i "s|^'$quill'|ulimit -f 4; &|" "$dir/pane.sh"
for i in $(seq 10); do printf '%0600d\r\n' "$i"; done >"$dir/BIG.TXT"
cp "$dir/BIG.TXT" "$dir/BIG.ORIG"
if launch; then
  wait_for "BIG.TXT" screen_has "^    BIG.TXT +Line 1 "
  text "x"
  keys C-k C-s
  wait_for "the write error" screen_has "Disk write error"
  [ -e "$dir/rc" ] && fail "the editor ended at the file-size limit (status $(cat "$dir/rc"))"
  keys Escape
  wait_for "the message to go" bash -c "! tmux -S '$work/tmux.sock' capture-pane -p -t limit | grep -q 'Disk write'"
  keys C-k C-q
  wait_for "the question" screen_has "Save it\?"
  text "n"
  wait_for "the editor to end (limit)" file_has "$dir/rc"
  [ "$(cat "$dir/rc")" = 0 ] || fail "exit status $(cat "$dir/rc") after the file-size limit"
  cmp -s "$dir/BIG.TXT" "$dir/BIG.ORIG" || fail "BIG.TXT changed by the failed save"
  [ -e "$dir/BIG.BAK" ] && fail "a backup made by the failed save"
  ls "$dir" | grep -q 'TMP' && fail "a temporary left behind: $(ls "$dir")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "editor under tmux: two files, typing, a third window, moving, saving, quitting, ending"

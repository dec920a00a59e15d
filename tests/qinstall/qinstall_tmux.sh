#!/bin/bash
# The configurator in a real terminal, on a copy of the built editor: the insert-mode default
# turned off and one key bound (F2 as the second key of Scroll down), W, then the bytes of the
# rewritten copy are checked and the copy is started. Then a run ended from outside (a closed
# window) leaves the copy as it was.
#
#
# Usage: qinstall_tmux.sh <path to qinstall> <path to quill>. Exit 77 (skipped) without tmux.
set -u
qinstall=$(realpath "$1")
quill=$(realpath "$2")

. "$(dirname "$0")/../tools/tmux_rig.sh"

# The decimal bytes of a file from an offset.
bytes_at() { od -An -tu1 -v -j "$2" -N "$3" "$1" | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }
# The offset of the first byte behind an identifier.
area_of() { echo $(($(grep -obUa "$2" "$1" | head -1 | cut -d: -f1) + 9)); }

send() {
  for k in "$@"; do
    T send-keys -t "$session" "$k"
    sleep 0.05
  done
}

start() {
  session=$1
  local dir=$2
  {
    echo "cd '$dir'"
    echo "unset PC_BACKEND"
    echo "'$qinstall'"
    echo "echo \$? >'$dir/rc'"
    echo "exec sleep 600"
  } >"$dir/pane.sh"
  T new-session -d -s "$session" -x 80 -y 25 "bash $dir/pane.sh" || { fail "tmux cannot start"; return 1; }
  T set -g prefix None >/dev/null
  T set -g prefix2 None >/dev/null
  wait_for "the first question" screen_has "leave unchanged \[20\]"
}

main_id="QUILL""MAIN"
keys_id="QUILL""KBD_"

dir="$work/configure"
mkdir -p "$dir"
cp "$quill" "$dir/QUILL.EXE"
if start h21-qinstall "$dir"; then
  send Enter n Enter Enter
  wait_for "the snow test" screen_has "begin snow test" &&
    send x Enter &&
    wait_for "the attribute screen" screen_has " Choices " &&
    send Escape &&
    wait_for "the fast-entry question" screen_has "Perform fast entry" &&
    send Enter &&
    wait_for "the key screen" screen_has "Scroll down +P: <CtrlZ>" &&
    send Down Down Down Down Down Down Down Right Enter F2 Enter &&
    wait_for "the new key" screen_has "Scroll down +P: <CtrlZ> +S: <F2>" &&
    send Escape &&
    wait_for "the install question" screen_has "W to install keyboard" &&
    send w &&
    wait_for "the end" file_has "$dir/rc"
  [ "$(cat "$dir/rc" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$dir/rc" 2>/dev/null)"
  main=$(area_of "$dir/QUILL.EXE" "$main_id")
  keys=$(area_of "$dir/QUILL.EXE" "$keys_id")
  [ "$(bytes_at "$dir/QUILL.EXE" "$main" 8)" = "20 0 0 67 0 0 0 1" ] ||
    fail "main defaults: $(bytes_at "$dir/QUILL.EXE" "$main" 8)"
  # Scroll down (7): ^Z, then F2 (0, 3Ch) behind it in the list.
  bytes_at "$dir/QUILL.EXE" "$keys" 80 | grep -q " 1 26 7 2 0 60 7 " ||
    fail "key list: $(bytes_at "$dir/QUILL.EXE" "$keys" 80)"
  [ "$(stat -c %s "$dir/QUILL.EXE")" = "$(stat -c %s "$quill")" ] || fail "size changed"
  # The configured copy starts in overwrite mode: its screen when it first waits for a key
  # (the rig ends the run there, 124, and dumps the screen).
  (cd "$dir" && PC_BACKEND=sim PC_SIM_KEYS=/dev/null PC_SIM_DUMP=first.dump ./QUILL.EXE \
    >/dev/null 2>&1; [ $? = 124 ]) || fail "the configured editor does not start"
  grep -q "NONAME .* Over" "$dir/first.dump" 2>/dev/null ||
    fail "the configured editor is not in overwrite mode: $(head -3 "$dir/first.dump" 2>/dev/null)"
fi

dir="$work/closed"
mkdir -p "$dir"
cp "$quill" "$dir/QUILL.EXE"
if start h21-qinstall-closed "$dir"; then
  send Enter
  T kill-window -t "$session"
  sleep 0.3
  cmp -s "$quill" "$dir/QUILL.EXE" || fail "a closed window changed the file"
fi

[ "$failures" = 0 ] && echo "qinstall_tmux: all passed"
exit $((failures > 0))

#!/bin/bash
# DITDAH in a real terminal, its LPT1 lines on the recording backend: text typed is echoed,
# highlighted as it is sent and keyed; the key edges, stamped as they reach the record file,
# decode back to the text. Every way of ending (the exit key, SIGTERM, closing the window)
# leaves the lines idle, and a port that cannot be opened is named on the screen.
#
# Usage: ditdah_tmux.sh <path to ditdah>. Exit 77 (skipped) without tmux.
set -u
ditdah=$(realpath "$1")

. "$(dirname "$0")/../tools/tmux_rig.sh"

row_is() { [ "$(T capture-pane -p -t "$session" | sed -n "$1p" | sed 's/ *$//')" = "$2" ]; }
last_ctrl_is() { [ "$(tail -n 1 "$1" 2>/dev/null)" = "LPT1 CTRL=$2" ]; }

# Stamps each line of the record file with the wall clock as it appears.
stamp() {
  exec 3<"$1"
  local l
  while :; do
    if IFS= read -r -u 3 l; then echo "$EPOCHREALTIME $l"; else sleep 0.003; fi
  done
}

# decode <stamped file>: the key line (active when CTRL bit 2 is clear) back to text.
decode() {
  awk '
    BEGIN {
      split("A .- B -... C -.-. D -.. E . F ..-. G --. H .... I .. J .--- K -.- L .-.. M -- " \
            "N -. O --- P .--. Q --.- R .-. S ... T - U ..- V ...- W .-- X -..- Y -.-- Z --..", f, " ")
      for (i = 1; i < 52; i += 2) code[f[i + 1]] = f[i]
      down = 0; n = 0
    }
    {
      split($3, kv, "="); d = index("012389AB", toupper(substr(kv[2], 2, 1))) > 0
      if (d != down) { n++; t[n] = $1; dn[n] = d; down = d }
    }
    END {
      dot = 1e9
      for (i = 1; i < n; i++) if (dn[i] && t[i + 1] - t[i] < dot) dot = t[i + 1] - t[i]
      out = ""; p = ""
      for (i = 1; i < n; i++) {
        len = t[i + 1] - t[i]
        if (dn[i]) { p = p (len > 2 * dot ? "-" : ".") }
        else if (len > 2 * dot) {
          out = out ((p in code) ? code[p] : "?"); p = ""
          if (len > 5 * dot) out = out " "
        }
      }
      if (p != "") out = out ((p in code) ? code[p] : "?")
      print out
    }' "$1"
}

# start <name> <LPT1 setting>: DITDAH in its own directory; its pid in pid, its status in rc.
start() {
  session=$1
  dir="$work/$session"
  mkdir -p "$dir"
  printf 'WPM=25\r\n' >"$dir/DITDAH.CFG"
  : >"$dir/lpt.log"
  {
    echo "cd '$dir'"
    echo "export PC_LPT1='$2' PC_SPEAKER=none"
    echo "unset PC_BACKEND"
    echo "'$ditdah' &"
    echo "echo \$! >'$dir/pid'"
    echo "wait \$!"
    echo "echo \$? >'$dir/rc'"
    echo "exec sleep 600"
  } >"$dir/pane.sh"
  T new-session -d -s "$session" -x 80 -y 25 "bash $dir/pane.sh" || { fail "tmux cannot start"; return 1; }
  T set -g prefix None >/dev/null
  T set -g prefix2 None >/dev/null
}

# Typed, highlighted, keyed, decoded; ended with Alt-X.
start keys "record:$work/keys/lpt.log"
stamp "$dir/lpt.log" >"$dir/stamped" &
stamper=$!
wait_for "the screen" screen_has "<F10>menus" && {
  T send-keys -t "$session" -l "CQ CQ DE TEST"
  wait_for "the echo" row_is 25 "CQ CQ DE TEST"
  # While sending, the row holds a colour change inside the text: the highlight.
  highlighted=0
  for _ in $(seq 60); do
    esc=$(T capture-pane -e -p -t "$session" | sed -n 25p)
    if [[ "$esc" =~ [A-Z].*$'\e'\[.*[A-Z] ]]; then highlighted=1; break; fi
    sleep 0.05
  done
  [ "$highlighted" = 1 ] || fail "no highlight of the character being sent: $(printf %q "$esc")"
  # Done when the record file has been still for a second and a half.
  for _ in $(seq 100); do
    before=$(wc -l <"$dir/lpt.log")
    sleep 1.5
    [ "$(wc -l <"$dir/lpt.log")" = "$before" ] && break
  done
  got=$(decode "$dir/stamped")
  [ "$got" = "CQ CQ DE TEST" ] || fail "decoded key line: '$got'"
  T send-keys -t "$session" M-x
  wait_for "the exit question" screen_has "Exit to DOS"
  T send-keys -t "$session" y
  wait_for "the program to end" file_has "$dir/rc"
  [ "$(cat "$dir/rc" 2>/dev/null)" = 1 ] || fail "exit status $(cat "$dir/rc" 2>/dev/null), expected 1"
  last_ctrl_is "$dir/lpt.log" 04 || fail "lines not idle after Alt-X: $(tail -n 1 "$dir/lpt.log")"
}
kill "$stamper" 2>/dev/null

# SIGTERM in the middle of sending, and closing the window: the lines end idle.
for how in term window; do
  start "$how" "record:$work/$how/lpt.log"
  wait_for "the screen" screen_has "<F10>menus" || continue
  T send-keys -t "$session" -l "TTTTTTTTTTTTTTTTTTTT"
  wait_for "the keying" grep -q "CTRL=00" "$dir/lpt.log" || continue
  pid=$(cat "$dir/pid")
  if [ "$how" = term ]; then
    kill -TERM "$pid"
  else
    T kill-window -t "$session"
  fi
  wait_for "the program to end" bash -c "! kill -0 $pid 2>/dev/null"
  last_ctrl_is "$dir/lpt.log" 04 || fail "$how: lines not idle at the end: $(tail -n 1 "$dir/lpt.log")"
done

# A port that cannot be opened: named with its setting, and the program runs on.
start noport "$work/no/such/parport"
wait_for "the port message" screen_has "Cannot open LPT1 \(PORT=0\)" && {
  T send-keys -t "$session" Escape
  wait_for "the screen" screen_has "<F10>menus"
  T send-keys -t "$session" M-x
  wait_for "the exit question" screen_has "Exit to DOS"
  T send-keys -t "$session" y
  wait_for "the program to end" file_has "$dir/rc"
}

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "DITDAH under tmux: typed text keyed and decoded, highlight, exit, SIGTERM, window closed, missing port"

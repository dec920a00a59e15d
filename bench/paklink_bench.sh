#!/bin/bash
# PAKLINK's receive path against picocom's: the TNC simulator streams the same text at the
# highest rate the pty carries into PAKLINK with capture on, and then into picocom logging to a
# file. For each: bytes received against bytes sent (the line ends aside, since the capture
# file writes its own), intact lines, CPU seconds per MB; then the CPU ratio.
#
# Usage: paklink_bench.sh <paklink> <tncsim> [megabytes, default 4]. picocom missing: named
# and skipped (exit 77).
set -u
paklink=$(realpath "$1")
tncsim=$(realpath "$2")
mb=${3:-4}

if ! command -v picocom >/dev/null 2>&1; then
  echo "picocom is not installed: the peer is missing, benchmark skipped"
  exit 77
fi
. "$(dirname "$0")/../tests/tools/tmux_rig.sh"

# Whole lines of 69 bytes: "LINE nnnnnnn ... 0123456789" and CR LF.
lines=$(awk "BEGIN { print int(($mb * 1000000 + 68) / 69) }")
bytes=$((lines * 69))
text_bytes=$((lines * 67))
hz=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
text_of() { tr -d '\r\n' <"$1" | wc -c; }
intact() { tr -d '\r' <"$1" | grep -c -E '^LINE [0-9]{7} THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789$'; }
# Waits until `file` has stopped growing for 3 s (the receiver has taken everything).
settle() {
  local last=-1 same=0 now
  while [ "$same" -lt 15 ]; do
    now=$(stat -c %s "$1" 2>/dev/null || echo 0)
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
    last=$now
    sleep 0.2
  done
}

# run_one <name> <pane command> <simulator mode arguments> <log file> <ready pattern>
report() {
  local name=$1 log=$2 t0=$3 t1=$4 secs=$5
  local got cpu
  got=$(text_of "$log")
  cpu=$(echo "scale=3; ($t1 - $t0) / $hz" | bc)
  printf '%-8s received %9d of %9d text bytes (%s), %6d of %6d lines intact, %6.1f s, %.3f CPU s/MB\n' \
    "$name" "$got" "$text_bytes" "$([ "$got" = "$text_bytes" ] && echo "nothing lost" || echo "LOST $((text_bytes - got))")" \
    "$(intact "$log")" "$lines" "$secs" "$(echo "scale=4; $cpu / ($bytes / 1000000)" | bc)"
  echo "scale=6; $cpu / ($bytes / 1000000)" | bc >"$work/$name.cpu"
}

# PAKLINK: PC_COM1=pty, the simulator on the link; capture on, then the stream.
session=paklink
mkdir -p "$work/p"
printf 'BAUDRATE=115200\n' >"$work/p/PAKLINK.CFG"
T new-session -d -s paklink -x 80 -y 25 \
  "cd '$work/p'; unset PC_BACKEND; PC_COM1=pty PC_COM1_LINK='$work/p/tnc' exec '$paklink'"
"$tncsim" --open "$work/p/tnc" --control "$work/p/ctl" --exit-after-stream >"$work/p/sim.out" 2>&1 &
psim=$!
wait_for "PAKLINK's screen" screen_has "<F10>menus" || exit 1
T send-keys -t paklink M-c
wait_for "the capture mark" screen_has "LOG FILE OPEN" || exit 1
pid=$(T display -p -t paklink '#{pane_pid}')
sleep 1
start=$(date +%s.%N)
t0=$(cpu_ticks "$pid")
echo "stream $bytes 0" >"$work/p/ctl"
# The simulator ends once PAKLINK's side of the pty has read the whole stream; the capture
# file is buffered, so then the screen is watched until it stands still, and the capture closed.
while kill -0 "$psim" 2>/dev/null; do sleep 0.2; done
# CPU and time are taken where the screen was last seen changing, not after the quiet wait.
while :; do
  t1=$(cpu_ticks "$pid")
  end=$(date +%s.%N)
  a=$(T capture-pane -p -t paklink | sed 17d | md5sum)
  sleep 1.5
  b=$(T capture-pane -p -t paklink | sed 17d | md5sum)
  [ "$a" = "$b" ] && break
done
T send-keys -t paklink M-c
wait_for "the capture to close" eval '! screen_has "LOG FILE OPEN"' || exit 1
report paklink "$work/p/PAKLINK.LOG" "$t0" "$t1" "$(echo "$end - $start" | bc)"
grep -q "streamed $bytes bytes" "$work/p/sim.out" || echo "the simulator did not stream it all: $(cat "$work/p/sim.out")"
T send-keys -t paklink M-x
wait_for "the exit question" screen_has "Exit to DOS"
T send-keys -t paklink y

# picocom: the simulator holds the pty's master, picocom opens the other side and logs.
session=picocom
mkdir -p "$work/c"
"$tncsim" --pty "$work/c/tnc" --control "$work/c/ctl" >"$work/c/sim.out" 2>&1 &
wait_for "the simulator's pty" test -e "$work/c/tnc" || exit 1
T new-session -d -s picocom -x 80 -y 25 \
  "exec picocom -q -b 115200 --noreset --nolock --logfile '$work/c/log' '$work/c/tnc'"
wait_for "picocom's log" test -e "$work/c/log" || exit 1
pid=$(T display -p -t picocom '#{pane_pid}')
sleep 1
# (picocom appends to it: the simulator's prompt is all that is there before the stream)
start=$(date +%s.%N)
t0=$(cpu_ticks "$pid")
echo "stream $bytes 0" >"$work/c/ctl"
sleep 1
settle "$work/c/log"
t1=$(cpu_ticks "$pid")
end=$(date +%s.%N)
report picocom "$work/c/log" "$t0" "$t1" "$(echo "$end - $start - 3" | bc)"
T send-keys -t picocom C-a C-x
echo quit >"$work/c/ctl"

printf 'CPU per MB, PAKLINK / picocom: %.2f\n' "$(echo "scale=4; $(cat "$work/paklink.cpu") / $(cat "$work/picocom.cpu")" | bc)"

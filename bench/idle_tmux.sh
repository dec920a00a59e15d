#!/bin/bash
# CPU a live program uses while it only waits for its user: started in a detached tmux session
# (a server of its own), left alone for a while, its CPU time read from /proc.
# Usage: idle_tmux.sh [seconds, default 10] <program> [arguments...]
# Prints "<program>: N.NN % of a core over S s". Needs tmux (exit 77 without it).
set -u
seconds=10
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
[ $# -ge 1 ] || { echo "usage: $0 [seconds] program [args]" >&2; exit 2; }
command -v tmux >/dev/null || { echo "tmux not installed: skipped" >&2; exit 77; }
program=$(realpath "$1"); shift
sock="idle_tmux.$$"
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
printf 'cd %q\nunset PC_BACKEND\nexec %q' "$work" "$program" >"$work/pane.sh"
for a in "$@"; do printf ' %q' "$a" >>"$work/pane.sh"; done
tmux -L "$sock" -f /dev/null new-session -d -s idle -x 80 -y 25 "bash $work/pane.sh"
sleep 2  # start-up and the first screen are not idle time
pid=$(tmux -L "$sock" list-panes -t idle -F '#{pane_pid}')
# Run time in nanoseconds of every thread (the scheduler's own count, finer than clock ticks);
# a thread that ends in between takes its share with it, which an idle program's do not.
runtime() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s }'; }
t0=$(runtime); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(runtime); s1=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v s0="$s0" -v s1="$s1" -v p="$(basename "$program")" \
  'BEGIN { printf "%s: %.2f %% of a core over %.0f s\n", p, 100 * (b - a) / 1e9 / (s1 - s0), s1 - s0 }'

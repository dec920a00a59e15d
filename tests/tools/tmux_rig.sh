# Shared by the tests that drive a program in a real terminal: a detached tmux session on a
# server of its own, keys sent with send-keys, the screen read back with capture-pane.
# Source it; it exits 77 (skipped) when tmux is missing.

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: skipped"
  exit 77
fi

work=$(mktemp -d)
export LC_ALL=C.UTF-8
failures=0
session=""

# A fresh server (its socket in the work directory) with no configuration and no prefix key,
# so nothing of tmux's own binding stands between send-keys and the program.
T() { tmux -u -S "$work/tmux.sock" -f /dev/null "$@"; }
cleanup() {
  T kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "---- screen of $session ----"
  T capture-pane -p -t "$session" 2>/dev/null
  echo "----"
  failures=$((failures + 1))
}

# wait_for <what> <command...>: polls until the command succeeds, at most 10 s.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 200); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  fail "timed out waiting for $what"
  return 1
}

screen_has() { T capture-pane -p -t "$session" | grep -Eq -- "$1"; }
file_has() { [ -s "$1" ]; }
alt_is() { [ "$(T display -p -t "$session" '#{alternate_on}')" = "$1" ]; }

#!/bin/bash
# A live program started without a terminal (no controlling tty, input and output not one)
# says so on stderr and ends with a non-zero status instead of hanging or drawing into a pipe.
set -u
keytest=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! command -v setsid >/dev/null 2>&1; then
  echo "setsid is not installed: skipped"
  exit 77
fi
unset PC_BACKEND
setsid -w "$keytest" </dev/null >"$work/out" 2>"$work/err"
rc=$?
if [ "$rc" -eq 0 ]; then
  echo "FAIL: keytest without a terminal ended with status 0"
  exit 1
fi
if ! grep -q "needs a terminal" "$work/err"; then
  echo "FAIL: no message on stderr; it said:"
  cat "$work/err"
  exit 1
fi
if [ -s "$work/out" ]; then
  echo "FAIL: something was written to standard output:"
  cat -v "$work/out"
  exit 1
fi
echo "without a terminal: status $rc, $(cat "$work/err")"

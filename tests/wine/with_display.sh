#!/usr/bin/env bash
# Runs a command on an X display: the current one if there is one, otherwise
# a fresh 1024 x 768 virtual screen (Xvfb) that lives as long as the command.
# Xvfb picks the display number itself (-displayfd), so that two of these
# started together never take the same one.
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$fifo"' EXIT
n=
read -r n <"$fifo" || true
[ -n "$n" ] || { echo "with_display: Xvfb did not start a display" >&2; exit 1; }
status=0
DISPLAY=":$n" "$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# A real setup's window while it writes a secondary setup of 1 GiB (a
# stored image of random bytes behind the recording program), probed from
# another process by live_window_test: every WM_NULL answered, a
# msctls_progress32 bar, when the work lasts long enough for one, whose
# position only moves forward, close requests ignored, and the hand-over as
# usual. Needs an X display (run it through
# with_display.sh).
#
# Usage: live_window_setup.sh WINE_RUNNER KIVPACK STUB PROGRAM PROBE
. "$(dirname "$0")/script_start.sh"
runner=$(absolute "$1")
kivpack=$(absolute "$2")
stub=$(absolute "$3")
program=$(absolute "$4")
probe=$(absolute "$5")

enter_scratch

{ cat "$program"; head -c $((1 << 30)) /dev/urandom; } > big-program.exe
"$kivpack" build -o setup.exe --stub "$stub" --program big-program.exe --no-private-folder \
  --compress never
"$kivpack" list --json setup.exe | grep -q '"stored": true' ||
  { echo "the image was not stored" >&2; exit 1; }
mkdir report
win="Z:${work//\//\\}"
KIV_E2E_REPORT="$win\\report\\secondary" "$runner" "$probe" setup "$win\\setup.exe"

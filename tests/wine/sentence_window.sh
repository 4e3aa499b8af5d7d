#!/usr/bin/env bash
# A setup built with a sentence in Cyrillic and CJK and an execution level
# shows exactly that sentence in its window (read back from the window, not
# from pixels: Wine's fonts have no CJK glyphs), the sentence fits the text
# control, and the setup then hands over to its program. Needs an X display
# (run it through with_display.sh).
#
# Usage: sentence_window.sh WINE_RUNNER KIVPACK STUB PROGRAM DRIVER
#
# The setup waits for its program (exit_code_program), which holds until the
# driver has read the window: no race with the expansion's speed.
. "$(dirname "$0")/script_start.sh"
runner=$(absolute "$1")
kivpack=$(absolute "$2")
stub=$(absolute "$3")
program=$(absolute "$4")
driver=$(absolute "$5")

enter_scratch

sentence='Подготовка мастера установки — 安装程序正在准备向导，请稍候。'
printf '%s\n' "$sentence" > expected.txt
"$kivpack" build -o setup.exe --stub "$stub" --program "$program" --wait \
  --execution-level asInvoker --progress-text "$sentence"
"$kivpack" list setup.exe | grep -E '^(execution level|progress text):'
mkdir report tmp
status=0
win="Z:${work//\//\\}"
KIV_E2E_REPORT="$win\\report\\secondary" "$runner" "$driver" "$win\\setup.exe" \
  "$win\\expected.txt" "$win\\result.txt" "$win\\tmp" || status=$?
cat result.txt || true
[ "$status" = 0 ] || { echo "the window did not show the sentence whole, or it did not fit" >&2; exit 1; }
# The setup waited for its program, which reports before it ends.
[ -s report/secondary.txt ] || { echo "the setup did not hand over to its program" >&2; exit 1; }
grep -a -q '^released=1$' report/secondary.txt ||
  { echo "the program was not held until the driver had read the window" >&2; exit 1; }
echo "handed over: $(grep -a -m1 '^line=' report/secondary.txt | cut -d= -f2-)"

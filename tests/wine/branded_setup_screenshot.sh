#!/usr/bin/env bash
# Photographs a branded setup.exe's own progress window while it extracts,
# checks that the window shows the product's icon (not the packer's) beside
# the sentence, and that the setup then hands over to its program as an
# unbranded one does. Needs an X display (run it through with_display.sh).
#
# Usage: branded_setup_screenshot.sh WINE_RUNNER KIVPACK STUB PROGRAM PROBE OUTPUT_PNG
#
# The setup is started by PROBE (tests/wine/language_probe.cpp), which
# watches the setup's temporary folder and suspends the setup the moment its
# extraction begins (the window is shown and painted before that), says
# where the window is on its standard output, and lets the setup go on once
# this script answers on its standard input. The hold is a handshake: it
# does not depend on how long the extraction lasts or on how soon anything
# here looks.
. "$(dirname "$0")/script_start.sh"
runner=$(absolute "$1")
kivpack=$(absolute "$2")
stub=$(absolute "$3")
program=$(absolute "$4")
probe=$(absolute "$5")
output=$(absolute "$6")
here=$(cd "$(dirname "$0")" && pwd)
sentence="Branded Product is preparing its setup wizard."

enter_scratch
windows() { echo "Z:${work//\//\\}\\$1"; }

/usr/bin/python3 "$here/../kivpack/icons.py" product.ico
"$kivpack" build -o branded-setup.exe --stub "$stub" --program "$program" --icon product.ico \
  --file-version 4.3.2.1 --version-string "ProductName=Branded Product" \
  --progress-text "$sentence"
mkdir report temp
started=$SECONDS
coproc PROBE {
  KIV_E2E_REPORT="$(windows 'report\secondary')" exec "$runner" "$probe" \
    "$(windows branded-setup.exe)" "$(windows result.txt)" "$(windows temp)" hold 2>probe.log
}
pid=$PROBE_PID

# The probe says "shown X Y WIDTH HEIGHT" while it holds the setup; it gives
# up by itself after 90 s, and this waits for it at most 10 minutes.
shown=
while [ -z "$shown" ]; do
  left=$((600 - (SECONDS - started)))
  if [ "$left" -le 0 ] || ! read -r -t "$left" -u "${PROBE[0]}" word x y w h; then
    echo "waited $((SECONDS - started)) s for the probe to hold the setup's window:" >&2
    cat probe.log result.txt >&2 2>/dev/null || true
    exit 1
  fi
  [ "$word" = shown ] && shown=1
done
geometry="${w}x${h}+${x}+${y}"
xwd -root -silent -out shot.xwd
echo taken >&"${PROBE[1]}"
mkdir -p "$(dirname "$output")"
convert xwd:shot.xwd "png:$output"
convert xwd:shot.xwd ppm:shot.ppm
echo "screenshot: $output (window $geometry, held after $((SECONDS - started)) s)"

status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || { echo "the probe exited with $status" >&2; cat probe.log >&2; exit 1; }
result() { grep -a -m1 "^$1=" result.txt | cut -d= -f2- || true; }
if [ -n "$(result timeout)$(result held)" ] || [ "$(result exit)" != 0 ] ||
  [ "$(result window)" != "$sentence" ]; then
  echo "the setup did not run as it should (the probe's findings follow):" >&2
  cat result.txt >&2
  exit 1
fi
# Program mode returns once the program has started; its report is the
# event, looked for until it is there (at most 5 minutes).
for _ in $(seq 1 1500); do
  [ -s report/secondary.txt ] && break
  sleep 0.2
done
[ -s report/secondary.txt ] ||
  { echo "the setup did not hand over to its program (no report within 300 s)" >&2; exit 1; }
long=$(grep -a -m1 '^part1long=' report/secondary.txt | cut -d= -f2-)
echo "handed over to $long"
/usr/bin/python3 "$here/check_branded_screenshot.py" "$geometry" shot.ppm

#!/usr/bin/env bash
# Photographs the progress window while its program is busy and takes no
# messages, keeps the picture, and checks that the icon and the sentence are
# on it. Needs an X display (run it through with_display.sh).
#
# Usage: progress_window_screenshot.sh WINE_RUNNER SHOT_PROGRAM OUTPUT_PNG [bar]
# ("bar": a long sentence and the progress bar, see progress_window_shot.cpp)
. "$(dirname "$0")/script_start.sh"
runner=$(absolute "$1")
program=$(absolute "$2")
output=$(absolute "$3")
mode=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

enter_scratch

# Busy, taking no message, until this script has its picture ("shot").
started=$SECONDS
coproc SHOT { exec "$runner" "$program" $mode 2>program.log; }
pid=$SHOT_PID
ready=
while [ -z "$ready" ]; do
  left=$((300 - (SECONDS - started)))
  if [ "$left" -le 0 ] || ! read -r -t "$left" -u "${SHOT[0]}" line; then
    echo "waited $((SECONDS - started)) s for the program to open its window:" >&2
    cat program.log >&2
    exit 1
  fi
  [ "$line" = ready ] && ready=1
done

# The program takes no message until told, so what it has drawn by now is
# all it will draw: the window is on the screen once Wine has handed its
# picture to the X server. Photographed until the picture shows the window
# as a user must see it, or for at most 2 minutes; the last picture is kept
# either way, and checked once more below to say what is wrong with it.
shown=
ready_at=$SECONDS
while [ -z "$shown" ] && [ $((SECONDS - ready_at)) -lt 120 ]; do
  xwd -root -silent -out shot.xwd
  convert xwd:shot.xwd ppm:shot.ppm
  /usr/bin/python3 "$here/check_screenshot.py" window.txt shot.ppm >/dev/null 2>&1 && shown=1
done
touch shot
mkdir -p "$(dirname "$output")"
convert xwd:shot.xwd "png:$output"

status=0
wait "$pid" || status=$?
pid=
if [ "$status" != 0 ]; then
  echo "the program failed ($status):" >&2
  cat program.log >&2
  exit 1
fi

echo "screenshot: $output"
/usr/bin/python3 "$here/check_screenshot.py" window.txt shot.ppm

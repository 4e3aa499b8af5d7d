#!/usr/bin/env bash
# Packs both example secondary setups (examples/: a program and a library)
# with the example setup information into build/demo/program-setup.exe and
# build/demo/library-setup.exe, runs each under Wine (headless when there is
# no display), waits for the Wine session to end, prints each example's
# report and fails when a report does not match what was packed. `make demo`
# builds what this needs first (build/examples, by `make examples`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo=$root/build/demo
examples=$root/build/examples
kivpack=$root/build/host/kivpack
prefix=${KIV_WINEPREFIX:-$root/build/wineprefix}

rm -rf "$demo"
mkdir -p "$demo"
# info2 stays empty: an empty slot takes no room and reads as (0, 0).
infos=(--info0 "$examples/licence.txt" --info1 "$examples/settings.ini" --info3 "$examples/languages.ini")
"$kivpack" build -o "$demo/program-setup.exe" --program "$examples/report_setup.exe" "${infos[@]}" \
  --version-string "ProductName=Example Product" --file-version 1.0.0.0
"$kivpack" build -o "$demo/library-setup.exe" --library "$examples/report_library.dll" "${infos[@]}" \
  --version-string "ProductName=Example Product" --file-version 1.0.0.0
for setup in program library; do
  "$kivpack" verify "$demo/$setup-setup.exe"
done
"$kivpack" list "$demo/program-setup.exe"

flock "$prefix.lock" "$root/scripts/wine/wine-run.sh" init "$prefix" >/dev/null

status=0
# run MODE IMAGE: runs MODE-setup.exe and checks the report of IMAGE.
run() {
  local mode=$1 image=$2 report="$demo/$1-report.txt"
  local report_win="Z:${report//\//\\}"
  # setup.exe returns once the example has started (program) or has
  # returned (library); run-wait waits until the whole Wine session has ended.
  "$root/tests/wine/with_display.sh" env WINE_RUN_WAIT=1 \
    "$root/scripts/wine/wine-run.sh" run "$prefix" "$demo/$mode-setup.exe" /report "$report_win" /quiet
  if [ ! -f "$report" ]; then
    echo "demo: the $mode example wrote no report" >&2
    status=1
    return
  fi
  echo "---- report of the example secondary setup in $mode mode"
  tr -d '\r' < "$report"
  echo "----"
  expect() {
    if ! tr -d '\r' < "$report" | grep -qxF -- "$1"; then
      echo "demo: the $mode report lacks: $1" >&2
      status=1
    fi
  }
  expect "mode: $mode"
  # In the temporary file the blobs follow the expanded image back to back.
  local offset i f crc size
  offset=$(stat -c %s "$image")
  for i in 0 1 2 3; do
    case $i in 0) f=$examples/licence.txt ;; 1) f=$examples/settings.ini ;; 2) f= ;; 3) f=$examples/languages.ini ;; esac
    if [ -n "$f" ]; then
      crc=$(python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(open(sys.argv[1],"rb").read()))' "$f")
      size=$(stat -c %s "$f")
      expect "info$i: $size bytes at $offset, crc32 $crc"
      offset=$((offset + size))
    else
      expect "info$i: none"
    fi
  done
  expect "tail: [/report $report_win /quiet]"
}
run program "$examples/report_setup.exe"
run library "$examples/report_library.dll"
[ $status = 0 ] && echo "demo: both reports match what was packed"
exit $status

#!/usr/bin/env bash
# Runs CTest in every build folder given, prints each summary, and fails when
# any of them failed. The Windows build's tests run under Wine.
#
# Environment: JOBS (CTest's parallel jobs, default 2), CTEST_ARGS (more
# arguments for every CTest run, e.g. "-L wine --repeat until-fail:5").
set -u
here=$(cd "$(dirname "$0")" && pwd)
prefix=${KIV_WINEPREFIX:-$(cd "$here/.." && pwd)/build/wineprefix}

xvfb_pid=
session=
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
  [ -z "$session" ] || "$here/wine/wine-run.sh" kill "$prefix" >/dev/null 2>&1
}
trap cleanup EXIT

# One virtual screen for the whole run, for the Windows programs that open
# windows; tests that need it serialise on it themselves. Xvfb picks a free
# display itself and names it on a pipe (-displayfd): two runs that start
# together cannot pick the same one.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  # The read ends when Xvfb writes the number (it is then ready for
  # clients) or when it ends without one (the pipe closes).
  read -r n <"$fifo" || n=
  rm -f "$fifo"
  if [ -z "$n" ]; then
    echo "run-tests: Xvfb did not start a display" >&2
    exit 1
  fi
  export DISPLAY=":$n"
fi

# One Wine session for the whole run: the tests' programs join it instead of
# each starting and ending one, so that no program meets a session that is
# just booting or just shutting down.
if command -v wine >/dev/null || [ -x /usr/lib/wine/wine64 ]; then
  mkdir -p "$(dirname "$prefix")"
  if flock "$prefix.lock" "$here/wine/wine-run.sh" init "$prefix" >/dev/null &&
     "$here/wine/wine-run.sh" start-server "$prefix"; then
    session=1
  else
    echo "run-tests: the Wine session did not start; the Windows tests will say why" >&2
  fi
fi

status=0
total_pass=0
total_fail=0
for dir in "$@"; do
  echo "== tests in $dir"
  out=$(mktemp)
  # shellcheck disable=SC2086
  (cd "$dir" && ctest --output-on-failure -j"${JOBS:-2}" ${CTEST_ARGS:-}) 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] || status=1
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$out" | tail -1)
  if [ -n "$line" ]; then
    failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    all=$(echo "$line" | sed -E 's/.* tests failed out of ([0-9]+).*/\1/')
    total_fail=$((total_fail + failed))
    total_pass=$((total_pass + all - failed))
  elif ! grep -q 'No tests were found' "$out"; then
    status=1
  fi
  rm -f "$out"
done
echo "ctest: $total_pass passed, $total_fail failed"
exit $status

#!/usr/bin/env bash
# Runs the tests that run Windows programs under Wine on a machine made as
# busy as a shared CI machine: one busy loop per core, and a neighbour that
# writes a few hundred MiB in a loop and starts Windows programs in a Wine
# prefix of its own. Every "wine" test of build/win32 and build/host runs 5
# times over (ctest --repeat until-fail:5); then the load is stopped (by the
# ids of the processes started here, also when this script is interrupted)
# and the counts and the wall time are printed. `make test-under-load` builds
# first, as `make test` does.
#
#   test-under-load.sh                the Wine tests, 5 times over
#   test-under-load.sh COMMAND ...    any command under the same load, e.g.
#                                     scripts/test-under-load.sh make test
#
# Environment: KIV_LOAD_WRITE_MB (the neighbour's file, default 300),
# KIV_LOAD_REPEAT (default 5), KIV_LOAD_CORES (busy loops, default: the
# number of cores).
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build
neighbour_prefix=$build/wineprefix-neighbour
neighbour_dir=$build/load-neighbour
write_mb=${KIV_LOAD_WRITE_MB:-300}
repeat=${KIV_LOAD_REPEAT:-5}
cores=${KIV_LOAD_CORES:-$(nproc)}

pids=()
neighbour=
stop_load() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  # The neighbour runs in a process group of its own (its dd and Wine
  # clients with it); its Wine session is in its own prefix.
  if [ -n "$neighbour" ]; then
    kill -- "-$neighbour" 2>/dev/null
    wait "$neighbour" 2>/dev/null
    "$here/wine/wine-run.sh" kill "$neighbour_prefix" >/dev/null 2>&1
  fi
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  pids=()
  neighbour=
  rm -rf "$neighbour_dir"
}
trap stop_load EXIT
trap 'exit 130' INT TERM

# The neighbour's prefix is made before the load starts, as a CI neighbour's
# would have been long before.
mkdir -p "$build" "$neighbour_dir"
flock "$neighbour_prefix.lock" "$here/wine/wine-run.sh" init "$neighbour_prefix" >/dev/null ||
  { echo "test-under-load: cannot make the neighbour's Wine prefix" >&2; exit 1; }

start=$(date +%s)
for _ in $(seq "$cores"); do
  bash -c 'while :; do :; done' &
  pids+=($!)
done
setsid bash -c '
  prefix=$1 dir=$2 mb=$3 runner=$4
  while :; do
    dd if=/dev/zero of="$dir/big" bs=1M count="$mb" conv=fsync status=none
    rm -f "$dir/big"
    WINE_RUN_LINGER=0 "$runner" run "$prefix" cmd.exe /c echo neighbour >/dev/null 2>&1
  done' neighbour "$neighbour_prefix" "$neighbour_dir" "$write_mb" "$here/wine/wine-run.sh" \
  </dev/null >/dev/null 2>&1 &
neighbour=$!
echo "test-under-load: $cores busy loop(s), a neighbour writing $write_mb MiB and starting" \
  "Windows programs in $neighbour_prefix"

status=0
log=$(mktemp)
if [ $# -gt 0 ]; then
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
else
  CTEST_ARGS="-L wine --repeat until-fail:$repeat" \
    "$here/run-tests.sh" "$build/win32" "$build/host" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
fi
stop_load
end=$(date +%s)
summary=$(grep -E '^ctest: [0-9]+ passed' "$log" | tail -1)
rm -f "$log"
echo "test-under-load: ${summary:-no CTest summary}; exit status $status;" \
  "wall time $(( (end - start) / 60 )) min $(( (end - start) % 60 )) s"
exit "$status"

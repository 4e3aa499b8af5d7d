#!/usr/bin/env bash
# Checks that the outputs do not depend on the folder they are built in.
#
#   check-reproducible.sh                   two clean clones of the commit at
#       HEAD, in folders of different names, each running `make build dist`;
#       setup.exe, kivpack, kivpack.exe, both archives and the sums file must
#       be byte-identical (`make check-reproducible`)
#   check-reproducible.sh --stub SETUP_EXE  setup.exe built once more from
#       the sources as they stand, in another folder, must equal SETUP_EXE
#       (a test of `make test`)
#
# The second builds go without ccache: a cache hit would hand one folder's
# objects to the other and hide any path that they hold.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_DISABLE=1
work=$(mktemp -d "${TMPDIR:-/tmp}/kiv-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

same() {  # same WHAT FILE_A FILE_B
  if cmp -s "$2" "$3"; then
    echo "reproducible: $1 ($(stat -c %s "$2") bytes, sha256 $(sha256sum <"$2" | cut -c1-16))"
  else
    echo "reproducible: $1 DIFFERS: $2 $3" >&2
    cmp "$2" "$3" | head -1 >&2 || true
    return 1
  fi
}

if [ "${1:-}" = --stub ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --stub SETUP_EXE" >&2; exit 2; }
  src="$work/a folder with a longer name/kiv-setup"
  mkdir -p "$src"
  # The tracked files as they stand, changes included.
  (cd "$here" && git ls-files -z --cached --others --exclude-standard |
     xargs -0 tar --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$src"
  cmake -S "$src" -B "$src/out/stub" -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$src/out/stub" -j"${JOBS:-2}" --target setup >/dev/null
  same setup.exe "$2" "$src/out/stub/bootstrap/setup.exe"
  exit
fi

[ $# -eq 0 ] || { sed -n '2,/^set/{/^set/d;s/^# \{0,1\}//;p}' "$0" >&2; exit 2; }
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct)}
echo "reproducible: building $(git -C "$here" rev-parse --short HEAD) twice (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
for d in a second-build-folder; do
  git clone -q "$here" "$work/$d"
  make -C "$work/$d" build dist >"$work/$d.log" 2>&1 || {
    tail -30 "$work/$d.log" >&2
    exit 1
  }
done
a=$work/a b=$work/second-build-folder
status=0
same setup.exe "$a/build/win32/setup.exe" "$b/build/win32/setup.exe" || status=1
same kivpack "$a/build/host/kivpack" "$b/build/host/kivpack" || status=1
same kivpack.exe "$a/build/win64/kivpack.exe" "$b/build/win64/kivpack.exe" || status=1
for f in "$a"/dist/*; do
  same "$(basename "$f")" "$f" "$b/dist/$(basename "$f")" || status=1
done
exit $status

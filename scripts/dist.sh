#!/usr/bin/env bash
# Writes the release archives of one version:
#   DIST/kiv-setup-VERSION-linux-x86_64.tar.gz
#   DIST/kiv-setup-VERSION-windows-x86_64.zip
#   DIST/kiv-setup-VERSION-SHA256SUMS
# each holding kivpack (or kivpack.exe), setup.exe, the manual, the README,
# doc/ and the LICENSE in one folder of the archive's name.
#
# The same inputs give the same bytes, wherever and whenever this runs: the
# names are sorted, owners are 0, every time is SOURCE_DATE_EPOCH (the last
# commit's time unless given), modes are 755 for programs and 644 for the
# rest, gzip stores no name or time, zip no extra fields and its DOS times in
# UTC.
#
# Usage: dist.sh VERSION SETUP_EXE HOST_BUILD KIVPACK_EXE DIST
set -euo pipefail
[ $# -eq 5 ] || { sed -n '2,/^set/{/^set/d;s/^# \{0,1\}//;p}' "$0" >&2; exit 2; }
version=$1 setup=$2 host=$3 kivpack_exe=$4 dist=$5
here=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null) || {
    echo "dist: not a git checkout: give SOURCE_DATE_EPOCH" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH

stage=$(mktemp -d "${TMPDIR:-/tmp}/kiv-dist.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)

# What both archives hold besides the programs.
common() {
  local into=$1
  mkdir -p "$into/doc"
  cp "$setup" "$into/setup.exe"
  cp "$host/tools/kivpack/kivpack.1" "$here/README.md" "$here/LICENSE" "$into/"
  cp "$here"/doc/* "$into/doc/"
}

linux=kiv-setup-$version-linux-x86_64
DESTDIR="$stage/install" cmake --install "$host" --prefix /usr --strip >/dev/null
common "$stage/$linux"
cp "$stage/install/usr/bin/kivpack" "$stage/$linux/kivpack"

windows=kiv-setup-$version-windows-x86_64
common "$stage/$windows"
cp "$kivpack_exe" "$stage/$windows/kivpack.exe"
# The manual as text for a system without man.
MANWIDTH=80 mandoc -T ascii "$host/tools/kivpack/kivpack.1" | col -bx >"$stage/$windows/kivpack.txt"

for d in "$linux" "$windows"; do
  find "$stage/$d" -type d -exec chmod 755 {} +
  find "$stage/$d" -type f -exec chmod 644 {} +
done
chmod 755 "$stage/$linux/kivpack" "$stage/$windows/kivpack.exe"
find "$stage/$linux" "$stage/$windows" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

(cd "$stage" && tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
  --mtime="@$SOURCE_DATE_EPOCH" -cf - "$linux") | gzip -9 -n >"$dist/$linux.tar.gz.tmp"
mv "$dist/$linux.tar.gz.tmp" "$dist/$linux.tar.gz"

rm -f "$dist/$windows.zip"
(cd "$stage" && find "$windows" | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$dist/$windows.zip.tmp" -@)
mv "$dist/$windows.zip.tmp" "$dist/$windows.zip"

(cd "$dist" && sha256sum "$linux.tar.gz" "$windows.zip" >"kiv-setup-$version-SHA256SUMS")
echo "dist: $dist/$linux.tar.gz, $dist/$windows.zip, $dist/kiv-setup-$version-SHA256SUMS"

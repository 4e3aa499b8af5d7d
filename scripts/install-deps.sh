#!/usr/bin/env bash
# Checks for, and as root installs from Debian's packages, what a target of
# the Makefile needs. Safe to run again: it asks apt only for what is missing.
#
#   install-deps.sh build   what `make build` needs: cmake, make, a C++
#                           compiler and the mingw-w64 cross compilers (i686
#                           for setup.exe, x86-64 for kivpack.exe)
#   install-deps.sh         everything: the build, and what the tests, the
#                           demo, the benchmarks and the fuzzers run (Wine,
#                           qemu, Xvfb, clang, GoogleTest, pefile, ...)
#
# Without root, each missing tool is one line naming the package to install.
set -euo pipefail

# Packages that `make build` needs, each with the command that shows it is
# there (found on the PATH, whatever installed it).
build_tools=(
  cmake:cmake
  make:make
  g++:c++
  g++-mingw-w64-i686:i686-w64-mingw32-g++-posix
  binutils-mingw-w64-i686:i686-w64-mingw32-windres
  g++-mingw-w64-x86-64:x86_64-w64-mingw32-g++-posix
)

# The rest, checked as installed Debian packages.
test_pkgs=(
  clang clang-format libclang-rt-14-dev
  wine wine32:i386 wine64 qemu-user fonts-wine xvfb x11-apps imagemagick xauth
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pefile
  osslsigncode openssl gzip
  # the setup's languages under Wine: every locale, fonts with CJK and Arabic glyphs
  locales-all fonts-wqy-microhei fonts-noto-core
  # the manual's checks; the release archives
  mandoc man-db bsdextrautils zip
)

missing=()
for entry in "${build_tools[@]}"; do
  command -v "${entry#*:}" >/dev/null 2>&1 || missing+=("${entry%%:*}")
done

need_i386=0
if [ "${1:-all}" != build ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
  for p in "${test_pkgs[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
  done
fi

if [ "$need_i386" = 0 ] && [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  for p in "${missing[@]}"; do
    echo "install-deps: missing the Debian package $p (as root: apt-get install $p)" >&2
  done
  [ "$need_i386" = 0 ] || echo "install-deps: i386 packages are not enabled (as root: dpkg --add-architecture i386)" >&2
  exit 1
fi

if [ "$need_i386" = 1 ]; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# make bench: the compressor and the expander against gzip on one machine, in
# one run, side by side. Prints sizes, times (best of three wall-clock runs,
# every program writing a real file in the same folder) and the compressor's
# peak memory on the corpus and on a 256 MiB input, after the size of the
# stub (setup.exe with its resources); then kivpack extract of a setup built
# around the corpus with its integrity record and without (processor time,
# best of five); then the block decoder against the byte-at-a-time expander
# on program files and on data that is already compressed (BENCH_ONLY=decoder:
# that alone); last the hand-over under Wine: setup.exe around a 64 MiB
# secondary setup against a plain copy of the same bytes, on both kinds of
# data (BENCH_ONLY=handover: that alone; on an Xvfb screen when there is no
# display). Nothing is asserted.
set -euo pipefail
cd "$(dirname "$0")/.."
HOST=${HOST:-build/host}
OUT=${BENCH_DIR:-build/bench}
KIVPACK=$HOST/tools/kivpack/kivpack
WIN32=${WIN32:-build/win32}
cmake --build "$HOST" -j"${JOBS:-2}" --target kivpack lzss_parse_sizes decoder_rate >/dev/null
# The hand-over's two Windows programs: the plain copy and the secondary
# setup that ends at once.
cmake --build "$WIN32" -j"${JOBS:-2}" --target plain_copy quick_exit >/dev/null
mkdir -p "$OUT"
STUB=${STUB:-build/win32/setup.exe}
if [ -f "$STUB" ]; then
  echo "setup.exe (the stub, resources included): $(stat -c %s "$STUB") bytes, limit 24576"
fi
exec tests/wine/with_display.sh /usr/bin/python3 bench/run_bench.py "$KIVPACK" \
  "$HOST/bench/lzss_parse_sizes" "$OUT" "$HOST/bench/decoder_rate" "$WIN32"

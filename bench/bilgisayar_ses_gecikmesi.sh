#!/usr/bin/env bash
# The delay the exchange adds to the window's own phone audio, window → phone and
# phone → window (p50, p99), and the speaker queue's extra delay, over [seconds] (default
# 30) of one call between the window in Chromium and a simulated phone; release build.
# Usage: bench/bilgisayar_ses_gecikmesi.sh [seconds]   (after scripts/test.sh has installed the browser packages)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-olcum -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_OLCUM=ON -DKVX_TESTLER=OFF >/dev/null
nice -n 19 cmake --build build-olcum -j2 --target vemtar-santral kvx-telefon >/dev/null
export KVX_SANTRAL="$PWD/build-olcum/vemtar-santral" KVX_TELEFON="$PWD/build-olcum/kvx-telefon"
echo "yük ortalaması: $(cut -d' ' -f1-3 /proc/loadavg)"
node bench/bilgisayar_ses_gecikmesi.mjs "${1:-30}"
echo "yük ortalaması: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# The window under an office's load (50 devices, 20 calls, 300 history records) in Chromium
# against a release build: each live page's rebuild time (median, goal 16 ms or less), no
# rebuild while nothing changes, and the weight of the page's script and style.
# Usage: bench/arayuz_cizim.sh   (after scripts/test.sh has installed the browser packages)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-olcum -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_OLCUM=ON -DKVX_TESTLER=OFF >/dev/null
cmake --build build-olcum --target vemtar-santral kvx-telefon >/dev/null
export KVX_SANTRAL="$PWD/build-olcum/vemtar-santral" KVX_TELEFON="$PWD/build-olcum/kvx-telefon" KVX_OLCUM=1
export KVX_EKRAN="${KVX_EKRAN:-$(mktemp -d /tmp/kvx-ekran-XXXXXX)}"
calistir=(node --test tests/arayuz/yuk.test.mjs)
if unshare -rn true 2>/dev/null; then
  unshare -rn sh -c 'ip link set lo up && ip addr add 192.168.77.1/24 dev lo && exec "$@"' sh "${calistir[@]}"
else
  "${calistir[@]}"
fi

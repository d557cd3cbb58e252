#!/usr/bin/env bash
# Installs what is missing, checks the lock annotations with clang, builds with
# AddressSanitizer + UndefinedBehaviorSanitizer and runs every test. `scripts/test.sh is`
# builds and runs the concurrency tests under ThreadSanitizer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache hits across clones of the repository (CI builds in a fresh folder each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
bash scripts/kurulum.sh test
tur="${1:-adres}"
if [ "$tur" = is ]; then
  klasor=build-tsan; suzgec='-R CihazOturumu|Cagri|Karsilama\.|YonetimServisi|Eszamanli|BilgisayarTelefonu|YzSip|RetellTest'
else
  klasor=build-test; suzgec=''
fi
# One clang 16 build both checks the lock contract and runs the tests: the annotations of
# santral/temel/is_guvenligi.h mean something only to clang, whose -Wthread-safety is an
# error in this build (KVX_KILIT_DENETIMI); clang also compiles the sanitized build in about
# half the time g++ takes.
cmake -S . -B "$klasor" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEMIZLEYICI="$tur" \
  -DCMAKE_CXX_COMPILER=clang++-16 -DKVX_KILIT_DENETIMI=ON >/dev/null
cmake --build "$klasor"
. scripts/npm_hazirla.sh
# The WebSocket client's tests run against the npm package ws.
npmHazirla tests/yz
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1
# shellcheck disable=SC2086
ctest --test-dir "$klasor" --output-on-failure -j2 $suzgec
if [ "$tur" != is ]; then
  # The management window in Chromium, the MCP endpoint through the official SDK, and the
  # exchange driven from outside as the Windows build is too, against the exchange just built.
  npmHazirla tests/arayuz
  npmHazirla tests/mcp
  export KVX_SANTRAL="$PWD/build-test/vemtar-santral" KVX_TELEFON="$PWD/build-test/kvx-telefon"
  export KVX_EKRAN="$PWD/build-test/arayuz-ekran"
  testler=(node --test tests/arayuz/*.test.mjs tests/mcp/*.test.mjs tests/windows/*.test.mjs)
  # A private network namespace when the system allows one: its loopback gets a home-network
  # address, so pairing offers carry a reachable address and a QR code, and the tests'
  # ports stay apart from everything else on the machine.
  if unshare -rn true 2>/dev/null; then
    unshare -rn sh -c 'ip link set lo up && ip addr add 192.168.77.1/24 dev lo && exec "$@"' sh "${testler[@]}"
  else
    "${testler[@]}"
  fi
fi

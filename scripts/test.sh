#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer and
# runs every test. `scripts/test.sh is` builds and runs the concurrency tests under
# ThreadSanitizer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache hits across clones of the repository (CI builds in a fresh folder each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
bash scripts/kurulum.sh test
tur="${1:-adres}"
if [ "$tur" = is ]; then
  klasor=build-tsan; suzgec='-R CihazOturumu|Cagri|Karsilama\.|YonetimServisi|Eszamanli'
else
  klasor=build-test; suzgec=''
fi
cmake -S . -B "$klasor" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEMIZLEYICI="$tur" >/dev/null
cmake --build "$klasor"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1
# shellcheck disable=SC2086
ctest --test-dir "$klasor" --output-on-failure -j2 $suzgec

#!/usr/bin/env bash
# Cross-builds the Windows programs (scripts/windows.sh) and tests them under 64-bit Wine,
# headless, in private Wine prefixes inside the build folder: the test programs through
# ctest, then VemtarSantral.exe driven from outside by the Node tests the Linux program
# passes (the phone simulator, Chromium and the MCP client stay Linux programs and reach it
# over loopback).
#
# Usage: scripts/windows_test.sh [ctest arguments...]
# Environment: KVX_WIN_HEDEFLER, the programs to build and run through ctest (default: all
#              that build for Windows, and then the outside tests too);
#              KVX_WIN_YAPI, the build folder (default build-windows);
#              KVX_WIN_YALNIZ_DERLE=1, only build them (CI builds them while the Linux tests run).
set -euo pipefail
cd "$(dirname "$0")/.."
yapi="${KVX_WIN_YAPI:-build-windows}"
# The integration tests drive VemtarSantral.exe and an exchange in process with the phone
# simulator's library, built for Windows too; those that need a Linux program (SIPp, sox,
# node, curl, ...) skip with the reason. The outside tests below also drive the Windows
# program with the Linux simulator.
read -r -a hedefler <<<"${KVX_WIN_HEDEFLER:-kitaplik_testleri birim_testleri telefon_testleri butunleme_testleri vemtar-santral}"
bash scripts/windows.sh "${hedefler[@]}"
[ -z "${KVX_WIN_YALNIZ_DERLE:-}" ] || exit 0

. scripts/wine_ortami.sh wine
# Only the programs built above: the others would stand in ctest as <name>_NOT_BUILT. The
# tests that make windows share the prefix's one desktop and find windows by their titles,
# so they run one at a time; the rest two at a time.
masaustu='TepsiWindows|PencereWindows|SahteEdgePencereleri|KlasorSecWindows|KurulumWindows'
ctest --test-dir "$yapi" --output-on-failure -j1 --timeout 300 -R "$masaustu" -E '_NOT_BUILT$' "$@"
ctest --test-dir "$yapi" --output-on-failure -j2 --timeout 300 -E "_NOT_BUILT\$|$masaustu" "$@"
[ -z "${KVX_WIN_HEDEFLER:-}" ] || exit 0

# The outside tests, in a prefix of their own (the installer's test reads its registry):
# the Linux phone simulator (the sanitizer build the test command makes), Chromium, Node
# and the pinned npm packages.
bash scripts/kurulum.sh test
. scripts/npm_hazirla.sh
npmHazirla tests/arayuz
npmHazirla tests/mcp
[ -f build-test/CMakeCache.txt ] || cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEMIZLEYICI=adres >/dev/null
nice -n 19 cmake --build build-test -j2 --target kvx-telefon
. scripts/wine_ortami.sh wine-dis
yapiYolu=$(cd "$yapi" && pwd)
export KVX_SANTRAL="$PWD/tests/windows/wine_santral.sh" KVX_EXE="$yapiYolu/VemtarSantral.exe"
export KVX_TELEFON="$PWD/build-test/kvx-telefon" KVX_EKRAN="$yapiYolu/arayuz-ekran"
node --test tests/arayuz/*.test.mjs tests/mcp/*.test.mjs tests/windows/*.test.mjs

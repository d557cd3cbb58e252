#!/usr/bin/env bash
# Cross-builds the Windows test programs (scripts/windows.sh) and runs them under 64-bit
# Wine through ctest: headless, in a private Wine prefix inside the build folder, made once.
#
# Usage: scripts/windows_test.sh [ctest arguments...]
# Environment: KVX_WIN_HEDEFLER, the test programs to build (default: all of them);
#              KVX_WIN_YAPI, the build folder (default build-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
yapi="${KVX_WIN_YAPI:-build-windows}"
read -r -a hedefler <<<"${KVX_WIN_HEDEFLER:-kitaplik_testleri birim_testleri telefon_testleri butunleme_testleri}"
bash scripts/windows.sh "${hedefler[@]}"

. scripts/wine_ortami.sh

# Only the programs built above: the others would stand in ctest as <name>_NOT_BUILT.
disari=()
[ -z "${KVX_WIN_HEDEFLER:-}" ] || disari=(-E '_NOT_BUILT$')
ctest --test-dir "$yapi" --output-on-failure -j2 --timeout 300 "${disari[@]}" "$@"

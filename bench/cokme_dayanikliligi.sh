#!/usr/bin/env bash
# Crash durability: N times (default 100) the exchange is killed with SIGKILL at a random
# moment while a simulated main phone and three extensions make internal and outside calls
# (recorded), leave voicemail, bring SMS in and the settings change through the management
# API; after each kill it starts again on the same data folder and must still hold the
# settings answered with 200 (the one in flight whole or not at all), every SMS acknowledged
# to the main phone (no number given twice), every call both sides saw end in GET
# /v1/gecmis, and only WAV files whose header agrees with their size.
# Prints "kills survived / total" with the failures by kind; exits 1 when any kill hurt.
# Usage: bench/cokme_dayanikliligi.sh [N kills] [folder]   (the folder is kept; default: a
# fresh one under /tmp, removed when every kill was survived)
set -euo pipefail
cd "$(dirname "$0")/.."
N="${1:-100}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_TESTLER=OFF >/dev/null
cmake --build build --target vemtar-santral kvx-telefon >/dev/null
if [ -n "${2:-}" ]; then
  K="$2"; mkdir -p "$K"
  [ -z "$(ls -A "$K")" ] || { echo "klasör boş değil: $K" >&2; exit 2; }
  SIL=0
else
  K=$(mktemp -d /tmp/kvx-cokme-XXXXXX); SIL=1
fi
set +e
python3 bench/cokme_dayanikliligi.py --santral build/vemtar-santral --telefon build/kvx-telefon --klasor "$K" --n "$N"
SONUC=$?
set -e
if [ "$SONUC" -eq 0 ] && [ "$SIL" -eq 1 ]; then rm -rf "$K"; else echo "veri ve günlükler: $K"; fi
exit "$SONUC"

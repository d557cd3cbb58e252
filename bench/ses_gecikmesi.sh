#!/usr/bin/env bash
# The delay the exchange adds to call audio, measured by two simulated phones in one call
# whose frames carry their send time (kvx-telefon -damga): p50 and p99 of receive − send
#   sabit:   a steady call;
#   patlama: every 10 s each phone holds back five frames (100 ms) and sends them at once;
#            also the frames heard within 2 s after each burst, and those heard later;
#   kayma:   both phones' clocks 300 ppm fast, over [seconds] (default 600).
# Usage: bench/ses_gecikmesi.sh [sabit|patlama|kayma|hepsi] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/ortak.sh
SENARYO="${1:-hepsi}"; SURE_ARG="${2:-}"
cmake -S . -B build-olcum -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_OLCUM=ON -DKVX_TESTLER=OFF >/dev/null
cmake --build build-olcum --target tik_gecikmesi kvx-telefon >/dev/null
K=$(mktemp -d /tmp/kvx-ses-XXXXXX); trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$K"' EXIT
telefonlari_hazirla "$K" 2

olc() {  # olc AD SANIYE [kvx-telefon options...]
  local ad="$1" sure="$2"; shift 2
  rm -f "$K/veri/adres"
  build-olcum/tik_gecikmesi "$K/veri" $((sure + 10)) 1 > /dev/null 2> "$K/gunluk" &
  local santral=$!
  for _ in $(seq 100); do [ -s "$K/veri/adres" ] && break; sleep 0.1; done
  echo "== $ad ($sure s)"
  build-olcum/kvx-telefon -yuk 2 -klasor "$K/telefonlar" -adres "$(cat "$K/veri/adres")" \
    -parmak "$(santral_parmagi "$K/veri")" -sure "$sure" -damga "$@" 2> "$K/telefon.err" | grep '^ses gecikmesi' || cat "$K/telefon.err"
  kill "$santral" 2>/dev/null || true
  wait "$santral" 2>/dev/null || true
}

case "$SENARYO" in sabit|hepsi) olc sabit "${SURE_ARG:-30}" ;; esac
case "$SENARYO" in patlama|hepsi) olc patlama "${SURE_ARG:-120}" -patlama 10 ;; esac
case "$SENARYO" in kayma|hepsi) olc "kayma 300 ppm" "${SURE_ARG:-600}" -kayma 300 ;; esac

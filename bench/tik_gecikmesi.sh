#!/usr/bin/env bash
# Tick lateness of the mixing clock while N phones (default 200) talk in pairs through the
# exchange (N/2 calls with audio both ways). Prints p50, p99 and the largest lateness.
# Usage: bench/tik_gecikmesi.sh [N] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/ortak.sh
N="${1:-200}"; SURE="${2:-30}"
ulimit -n 8192
cmake -S . -B build-olcum -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_OLCUM=ON -DKVX_TESTLER=OFF >/dev/null
cmake --build build-olcum --target tik_gecikmesi kvx-telefon >/dev/null
K=$(mktemp -d /tmp/kvx-tik-XXXXXX); trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$K"' EXIT
telefonlari_hazirla "$K" "$N"
build-olcum/tik_gecikmesi "$K/veri" $((SURE + 15)) > "$K/sonuc" &
OLCUM=$!
for _ in $(seq 100); do [ -s "$K/veri/adres" ] && break; sleep 0.1; done
build-olcum/kvx-telefon -yuk "$N" -klasor "$K/telefonlar" -adres "$(cat "$K/veri/adres")" \
  -parmak "$(santral_parmagi "$K/veri")" -sure "$SURE" > "$K/telefon.out" 2> "$K/telefon.err" || true
wait "$OLCUM"
cat "$K/sonuc"
echo "telefonların gönderdiği $(grep -o 'giden *[0-9]*' "$K/telefon.out" | awk '{s += $2} END {print s}')," \
  "aldığı $(grep -o 'gelen *[0-9]*' "$K/telefon.out" | awk '{s += $2} END {print s}') çerçeve"

#!/usr/bin/env bash
# Tick lateness of the mixing clock, and how long each pass holds the lock, while N phones
# (default 200) talk in pairs through the exchange (N/2 calls with audio both ways),
# measured over [seconds] once every call talks. Prints p50, p99 and the largest values,
# and the same for every hold of the exchange's lock (this build counts them).
# KVX_KILIT_YUKU=1 adds a greeting call whose caller keeps pressing keys and a settings
# change saved every 100 ms; KVX_YZ_BACAK=K gives K of the calls an AI leg (its provider an
# echo in the measuring process that codes each frame to µ-law and back);
# KVX_MESGUL=K keeps K more processes spinning on the CPU meanwhile; KVX_SAAT_ONCELIK=0
# runs the clock without the real-time priority or nice value it would take;
# KVX_TELEFON_NICE=19 runs the simulated phones at that nice value, so that a load of
# 1,000 phones on the same machine does not starve the exchange it measures.
# Usage: bench/tik_gecikmesi.sh [N] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/ortak.sh
N="${1:-200}"; SURE="${2:-30}"; MESGUL="${KVX_MESGUL:-0}"
ulimit -n 8192
cmake -S . -B build-olcum -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_OLCUM=ON -DKVX_TESTLER=OFF >/dev/null
cmake --build build-olcum --target tik_gecikmesi kvx-telefon >/dev/null
K=$(mktemp -d /tmp/kvx-tik-XXXXXX); trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$K"' EXIT
telefonlari_hazirla "$K" "$N"
for _ in $(seq "$MESGUL"); do sh -c 'while :; do :; done' & done
build-olcum/tik_gecikmesi "$K/veri" "$SURE" $((N / 2)) > "$K/sonuc" 2> "$K/gunluk" &
OLCUM=$!
for _ in $(seq 100); do [ -s "$K/veri/adres" ] && break; sleep 0.1; done
nice -n "${KVX_TELEFON_NICE:-0}" build-olcum/kvx-telefon -yuk "$N" -klasor "$K/telefonlar" -adres "$(cat "$K/veri/adres")" \
  -parmak "$(santral_parmagi "$K/veri")" -sure $((SURE + 15)) > "$K/telefon.out" 2> "$K/telefon.err" &
TELEFON=$!
wait "$OLCUM"
wait "$TELEFON" || true
grep -h 'karıştırıcı saati' "$K/gunluk" || true
cat "$K/sonuc"
echo "telefonların gönderdiği $(grep -o 'giden *[0-9]*' "$K/telefon.out" | awk '{s += $2} END {print s}')," \
  "aldığı $(grep -o 'gelen *[0-9]*' "$K/telefon.out" | awk '{s += $2} END {print s}') çerçeve"

#!/usr/bin/env bash
# The mixing clock's tick lateness (p50, p99) while N phones (default 200) talk in pairs,
# without and then with the computer's phone links beside them: L clients (default 20) that
# take over the computer's device from each other, one every ARALIK ms (default 1000), each
# dialling a spare phone and sending audio while it holds the device
# (bench/bilgisayar_baglantilari.py). Both rounds in the same run, each over [seconds] of
# talk (default 30); KVX_TEKRAR=K repeats the pair of rounds K times.
# Usage: bench/bilgisayar_baglanti_yuku.sh [N] [seconds] [L] [ARALIK]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/ortak.sh
N="${1:-200}"; SURE="${2:-30}"; L="${3:-20}"; ARALIK="${4:-1000}"
ulimit -n 8192
cmake -S . -B build-olcum -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_OLCUM=ON -DKVX_TESTLER=OFF >/dev/null
nice -n 19 cmake --build build-olcum -j2 --target tik_gecikmesi kvx-telefon >/dev/null
K=$(mktemp -d /tmp/kvx-bbyuk-XXXXXX); trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$K"' EXIT
telefonlari_hazirla "$K" $((N + 1))  # the last one is the spare phone the links call
mkdir -p "$K/yedek"
mv "$(printf '%s/telefonlar/telefon-%03d.anahtar' "$K" $((N + 1)))" "$K/yedek/telefon-001.anahtar"
YEDEK=$((2000 + N + 1))

tur() {  # tur AD BAGLANTILI
  local ad="$1" baglantili="$2"
  rm -rf "$K/veri.tur"; cp -r "$K/veri" "$K/veri.tur"
  echo "== $ad; yük ortalaması $(cut -d' ' -f1-3 /proc/loadavg)"
  build-olcum/tik_gecikmesi "$K/veri.tur" "$SURE" $((N / 2)) > "$K/sonuc" 2> "$K/gunluk" &
  local olcum=$!
  for _ in $(seq 100); do [ -s "$K/veri.tur/adres" ] && break; sleep 0.1; done
  local adres parmak
  adres="$(cat "$K/veri.tur/adres")"; parmak="$(santral_parmagi "$K/veri.tur")"
  build-olcum/kvx-telefon -yuk 1 -aramasiz -klasor "$K/yedek" -adres "$adres" -parmak "$parmak" \
    -sure $((SURE + 60)) > /dev/null 2> "$K/yedek.err" &
  local yedek=$!
  build-olcum/kvx-telefon -yuk "$N" -klasor "$K/telefonlar" -adres "$adres" -parmak "$parmak" \
    -sure $((SURE + 15)) > "$K/telefon.out" 2> "$K/telefon.err" &
  local telefon=$!
  local baglanti=""
  if [ "$baglantili" = 1 ]; then
    python3 bench/bilgisayar_baglantilari.py "$K/veri.tur" "$YEDEK" $((SURE + 300)) "$L" "$ARALIK" > "$K/baglanti.out" 2>&1 &
    baglanti=$!
  fi
  wait "$olcum"
  if [ -n "$baglanti" ]; then  # the links run while the clock is measured, then stop
    kill -TERM "$baglanti"; wait "$baglanti" || true; cat "$K/baglanti.out"
  fi
  wait "$telefon" || true
  kill "$yedek" 2>/dev/null || true; wait "$yedek" 2>/dev/null || true
  grep -h '^[0-9]* ölçüm' "$K/sonuc" | grep -v 'kilit tutma' || cat "$K/sonuc"
  echo "telefonların gönderdiği $(grep -o 'giden *[0-9]*' "$K/telefon.out" | awk '{s += $2} END {print s}')," \
    "aldığı $(grep -o 'gelen *[0-9]*' "$K/telefon.out" | awk '{s += $2} END {print s}') çerçeve;" \
    "yük ortalaması $(cut -d' ' -f1-3 /proc/loadavg)"
}

for _ in $(seq "${KVX_TEKRAR:-1}"); do
  tur "temel: $((N / 2)) çağrı" 0
  tur "$((N / 2)) çağrı + $L bilgisayar bağlantısı" 1
done

#!/usr/bin/env bash
# Load: N paired phones (default 500) stay connected to one exchange with heartbeats.
# Prints the exchange's resident memory per connection and its CPU share while idle.
# Usage: bench/yuk_cihaz.sh [N] [idle seconds]   (needs a Release build in build-olcum)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/ortak.sh
N="${1:-500}"; BOSTA="${2:-30}"
ulimit -n 8192
cmake -S . -B build-olcum -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_OLCUM=ON -DKVX_TESTLER=OFF >/dev/null
cmake --build build-olcum --target vemtar-santral kvx-telefon >/dev/null
K=$(mktemp -d /tmp/kvx-yuk-XXXXXX); trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$K"' EXIT

telefonlari_hazirla "$K" "$N"

mkfifo "$K/girdi"
sleep 100000 > "$K/girdi" &
build-olcum/vemtar-santral -cocuk -veri "$K/veri" -cihaz 127.0.0.1:0 -yonetim 127.0.0.1:0 < "$K/girdi" 2> "$K/santral.log" &
PID=$!
for _ in $(seq 100); do grep -q hazır "$K/santral.log" && break; sleep 0.1; done
ADRES=$(grep -o 'cihaz TCP [0-9.:]*' "$K/santral.log" | awk '{print $3}')
PARMAK=$(santral_parmagi "$K/veri")

rss() { awk '/VmRSS/ {print $2}' "/proc/$PID/status"; }
cpu() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
ONCE=$(rss)
build-olcum/kvx-telefon -yuk "$N" -klasor "$K/telefonlar" -adres "$ADRES" -parmak "$PARMAK" -sure $((BOSTA + 40)) -aramasiz \
  > "$K/telefon.out" 2> "$K/telefon.err" &
for _ in $(seq 300); do
  [ "$(grep -c 'cihaz bağlandı' "$K/santral.log")" -ge "$N" ] && break; sleep 0.2
done
BAGLI=$(grep -c 'cihaz bağlandı' "$K/santral.log" || true)
if [ "$BAGLI" -lt "$N" ]; then
  echo "yalnız $BAGLI telefon bağlandı; telefonların son sözü:"; tail -5 "$K/telefon.err"; tail -5 "$K/santral.log"
fi
sleep 5
SONRA=$(rss); C0=$(cpu); T0=$(date +%s.%N)
sleep "$BOSTA"
C1=$(cpu); T1=$(date +%s.%N); SON=$(rss)
AYRILAN=$(grep -c 'cihaz ayrıldı' "$K/santral.log" || true)
HZ=$(getconf CLK_TCK)
echo "bağlı telefon: $BAGLI / $N (boştayken ayrılan: $AYRILAN)"
echo "santral RSS: önce ${ONCE} KiB, bağlıyken ${SONRA} KiB, $BOSTA s sonra ${SON} KiB"
awk -v a="$ONCE" -v b="$SONRA" -v n="$BAGLI" 'BEGIN { printf "bağlantı başına RSS: %.1f KiB\n", (b - a) / n }'
awk -v c0="$C0" -v c1="$C1" -v t0="$T0" -v t1="$T1" -v hz="$HZ" \
  'BEGIN { printf "boşta CPU: %.2f%% of one core over %.0f s\n", 100 * (c1 - c0) / hz / (t1 - t0), t1 - t0 }'

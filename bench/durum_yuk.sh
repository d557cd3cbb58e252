#!/usr/bin/env bash
# GET /v1/durum under load: an exchange with 50 paired devices, 40 of them connected and
# talking in 20 calls, polled by wrk over loopback. Prints wrk's requests per second.
# Usage: bench/durum_yuk.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/ortak.sh
SURE="${1:-10}"
command -v wrk >/dev/null || apt-get install -y -qq wrk >/dev/null
cmake -S . -B build-olcum -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_OLCUM=ON -DKVX_TESTLER=OFF >/dev/null
cmake --build build-olcum --target vemtar-santral kvx-telefon >/dev/null
K=$(mktemp -d /tmp/kvx-durum-XXXXXX); trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$K"' EXIT
telefonlari_hazirla "$K" 50
mkfifo "$K/girdi"; sleep 100000 > "$K/girdi" &
build-olcum/vemtar-santral -cocuk -veri "$K/veri" -cihaz 127.0.0.1:0 -yonetim 127.0.0.1:0 < "$K/girdi" 2> "$K/santral.log" &
for _ in $(seq 100); do grep -q hazır "$K/santral.log" && break; sleep 0.1; done
CIHAZ=$(grep -o 'cihaz TCP [0-9.:]*' "$K/santral.log" | awk '{print $3}')
YONETIM=$(grep -o 'yönetim [0-9.:]*' "$K/santral.log" | awk '{print $2}')
build-olcum/kvx-telefon -yuk 40 -klasor "$K/telefonlar" -adres "$CIHAZ" -parmak "$(santral_parmagi "$K/veri")" \
  -sure $((SURE + 20)) > /dev/null 2>&1 &
sleep 8
CAGRI=$(curl -s -H "Authorization: Bearer $(cat "$K/veri/yonetim.jeton")" "http://$YONETIM/v1/durum" | grep -o '"no":"c' | wc -l)
echo "durumda $CAGRI çağrı"
wrk -t2 -c8 -d"${SURE}s" -H "Authorization: Bearer $(cat "$K/veri/yonetim.jeton")" "http://$YONETIM/v1/durum" | grep -E 'Requests/sec|Latency'

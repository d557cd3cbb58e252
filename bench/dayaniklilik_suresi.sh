#!/usr/bin/env bash
# Soak: 500 paired phones idle with heartbeats and 200 more talking in 100 calls with audio,
# for M minutes (default 10). Prints the exchange's RSS one minute in and at the end with
# their ratio, and the links dropped: devices connected at the start and not at the end
# (GET /v1/durum), with the exchange's "cihaz ayrıldı" lines and the phones' own view.
# Fails (exit 1) when a link dropped, the exchange died or the RSS grew by more than 5 %
# after the first minute.
# Usage: bench/dayaniklilik_suresi.sh [minutes]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/ortak.sh
DK="${1:-10}"; BOS=500; KONUSAN=200
SURE=$((DK * 60))
ulimit -n "$(ulimit -Hn)"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_TESTLER=OFF >/dev/null
cmake --build build --target vemtar-santral kvx-telefon >/dev/null
K=$(mktemp -d /tmp/kvx-soak-XXXXXX)
# The folder (logs, status snapshots, the phones' output) is kept when the run fails.
KOD=1
trap 'kill $(jobs -p) 2>/dev/null || true; if [ "$KOD" -eq 0 ]; then rm -rf "$K"; else echo "günlükler: $K"; fi' EXIT

telefonlari_hazirla "$K/bos" "$BOS"
telefonlari_hazirla "$K/konusan" "$KONUSAN"
mkdir -p "$K/veri"
# One settings file for both groups; the talking phones get numbers from 3001.
python3 - "$K" <<'PY'
import json, sys
k = sys.argv[1]
bos = json.load(open(f"{k}/bos/veri/ayar.json"))["cihazlar"]
konusan = json.load(open(f"{k}/konusan/veri/ayar.json"))["cihazlar"]
for i, c in enumerate(konusan):
    c["id"] = str(3001 + i)
json.dump({"cihazlar": bos + konusan}, open(f"{k}/veri/ayar.json", "w"))
PY
chmod 600 "$K/veri/ayar.json"

mkfifo "$K/girdi"
sleep 100000 > "$K/girdi" &
build/vemtar-santral -cocuk -veri "$K/veri" -cihaz 127.0.0.1:0 -yonetim 127.0.0.1:0 < "$K/girdi" 2> "$K/santral.log" &
PID=$!
for _ in $(seq 100); do grep -q hazır "$K/santral.log" && break; sleep 0.1; done
ADRES=$(grep -o 'cihaz TCP [0-9.:]*' "$K/santral.log" | awk '{print $3}')
YONETIM=$(grep -o 'yönetim [0-9.:]*' "$K/santral.log" | awk '{print $2}')
PARMAK=$(santral_parmagi "$K/veri")
rss() { awk '/VmRSS/ {print $2}' "/proc/$PID/status" 2>/dev/null || echo 0; }
durum() { curl -s -m 20 -H "Authorization: Bearer $(cat "$K/veri/yonetim.jeton")" "http://$YONETIM/v1/durum"; }
# Devices connected, from the status (the log's lines are rate-limited).
bagli_say() { durum | grep -o '"bagli":true' | wc -l; }
# "cihaz ayrıldı" lines written, plus those the log's rate limit left out and counted.
ayrilan_say() {
  python3 - "$K/santral.log" <<'PY'
import re, sys
n = 0
for s in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if "cihaz ayrıldı" in s:
        m = re.search(r"öncesinde (\d+) benzer satır yazılmadı", s)
        n += 1 + (int(m.group(1)) if m else 0)
print(n)
PY
}

build/kvx-telefon -yuk "$BOS" -klasor "$K/bos/telefonlar" -adres "$ADRES" -parmak "$PARMAK" -aramasiz \
  -sure $((SURE + 600)) > "$K/bos.out" 2> "$K/bos.err" &
BOS_PID=$!
for _ in $(seq 600); do [ "$(bagli_say)" -ge "$BOS" ] && break; sleep 0.2; done
# The talkers' time runs from their calls on: a minute beyond the window, so they still talk
# when the end is measured.
build/kvx-telefon -yuk "$KONUSAN" -klasor "$K/konusan/telefonlar" -adres "$ADRES" -parmak "$PARMAK" \
  -sure $((SURE + 60)) -rapor 30 > "$K/konusan.out" 2> "$K/konusan.err" &
KON_PID=$!
for _ in $(seq 600); do [ "$(bagli_say)" -ge $((BOS + KONUSAN)) ] && break; sleep 0.2; done
sleep 5
durum > "$K/durum.bas"
AYRILAN0=$(ayrilan_say)
T0=$(date +%s)
echo "başta bağlı: $(grep -o '"bagli":true' "$K/durum.bas" | wc -l) / $((BOS + KONUSAN)) cihaz," \
  "$(grep -o '"no":"c' "$K/durum.bas" | wc -l) çağrı"
sleep 60
RSS1=$(rss)
echo "1. dakika RSS: $RSS1 KiB"
# RSS every further minute: growth that levels off is warm-up, growth that goes on is not.
for dk in $(seq 2 "$DK"); do
  KALAN=$((T0 + dk * 60 - $(date +%s)))
  [ "$KALAN" -gt 0 ] && sleep "$KALAN"
  [ "$dk" -lt "$DK" ] && echo "$dk. dakika RSS: $(rss) KiB"
done
RSS2=$(rss)
DIRI=evet; kill -0 "$PID" 2>/dev/null || DIRI=hayır
durum > "$K/durum.son" || true
AYRILAN=$(( $(ayrilan_say) - AYRILAN0 ))
wait "$KON_PID" 2>/dev/null || true
kill "$BOS_PID" 2>/dev/null || true
SONUC=$(python3 - "$K" "$RSS1" "$RSS2" "$DIRI" "$AYRILAN" <<'PY'
import json, re, sys
k, rss1, rss2, diri, ayrilan = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
def bagli(ad):
    try:
        d = json.load(open(f"{k}/{ad}"))
    except (OSError, ValueError):
        return None, 0
    return {c["id"] for c in d.get("cihazlar", []) if c.get("bagli")}, len(d.get("cagrilar", []))
bas, cagri_bas = bagli("durum.bas")
son, cagri_son = bagli("durum.son")
dusen = None if bas is None or son is None else len(bas - son)
# The phones' own view at the end of their run.
kopuk = sum(1 for s in open(f"{k}/konusan.out") if "bağlı değil" in s)
# Audio rate per talking phone between its first and last running report.
rapor = {}
for s in open(f"{k}/konusan.out"):
    m = re.match(r"anlık ([0-9.]+) (\S+) \S+ \S+ giden (\d+) gelen (\d+)", s)
    if m:
        rapor.setdefault(float(m.group(1)), []).append((int(m.group(3)), int(m.group(4))))
anlar = sorted(rapor)
oran = rss2 / rss1 if rss1 else float("inf")
print(f"son RSS: {rss2} KiB; son / 1. dakika = {oran:.3f}")
print(f"çağrılar: başta {cagri_bas}, sonda {cagri_son}")
if len(anlar) >= 2:
    a, b = rapor[anlar[0]], rapor[anlar[-1]]
    t = anlar[-1] - anlar[0]
    giden = sum(y[0] - x[0] for x, y in zip(a, b)) / len(a) / t
    gelen = sum(y[1] - x[1] for x, y in zip(a, b)) / len(a) / t
    print(f"konuşan telefon başına çerçeve hızı ({t:.0f} s): gönderilen {giden:.1f}/s, alınan {gelen:.1f}/s (50/s beklenir)")
print(f"düşen bağlantı: {dusen if dusen is not None else 'ölçülemedi'} (santral günlüğünde 'cihaz ayrıldı': {ayrilan}; "
      f"sonunda bağlı olmayan konuşan telefon: {kopuk})")
print(f"santral sonunda ayakta: {diri}")
hatalar = []
if diri != "evet": hatalar.append("santral ayakta değil")
if dusen is None or dusen > 0 or ayrilan > 0: hatalar.append("bağlantı düştü")
if oran > 1.05: hatalar.append("RSS %5'ten çok büyüdü")
print("SONUÇ: " + ("geçti" if not hatalar else "KALDI: " + "; ".join(hatalar)))
sys.exit(1 if hatalar else 0)
PY
) && KOD=0 || KOD=$?
echo "$SONUC"
exit "$KOD"

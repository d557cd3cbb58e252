# Shared by the load scripts: phone keys and the settings that pair them.
# telefonlari_hazirla KLASOR N: keys in KLASOR/telefonlar, settings in KLASOR/veri/ayar.json.
telefonlari_hazirla() {
  local k="$1" n="$2" f pkix i
  mkdir -p "$k/veri" "$k/telefonlar"
  {
    printf '{"cihazlar":['
    for i in $(seq 1 "$n"); do
      f=$(printf '%s/telefonlar/telefon-%03d.anahtar' "$k" "$i")
      openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 2>/dev/null | openssl pkcs8 -topk8 -nocrypt -outform DER -out "$f"
      chmod 600 "$f"
      pkix=$(openssl pkey -inform DER -in "$f" -pubout -outform DER | base64 -w0)
      [ "$i" -gt 1 ] && printf ','
      printf '{"id":"%d","ad":"Yük %d","anahtar":"%s","izin":{"dis_arama":false,"sms":false}}' $((2000 + i)) "$i" "$pkix"
    done
    printf ']}'
  } > "$k/veri/ayar.json"
}

# santral_parmagi VERI: the exchange's identity fingerprint from its key file.
santral_parmagi() {
  openssl pkey -inform DER -in "$1/santral.anahtar" -pubout -outform DER | openssl dgst -sha256 -binary |
    base64 -w0 | tr '+/' '-_' | tr -d '='
}

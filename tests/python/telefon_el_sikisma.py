#!/usr/bin/python3
"""An independent phone for cross-checking the device handshake and line sealing.

Usage: telefon_el_sikisma.py HOST PORT KEY_FILE EXCHANGE_FINGERPRINT

Loads the phone's P-256 key (PKCS #8 DER), runs the signed key exchange with the
exchange, checks the exchange's identity and signature, derives the session keys, opens
the first sealed line, sends a sealed "nabiz" and opens the answer. Prints each opened
line on standard output; exits non-zero on any mismatch.
"""
import base64
import hashlib
import json
import os
import socket
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def ozet(rol, soru, cihaz_nokta, santral_nokta):
    return hashlib.sha256(b"vemtar-santral-v1:v2:" + rol + b"|" + soru + cihaz_nokta + santral_nokta).digest()


def nonce(kod, sayac):
    return bytes([kod, 0, 0, 0]) + sayac.to_bytes(8, "big")


def main():
    host, port, anahtar_dosyasi, beklenen_parmak = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    with open(anahtar_dosyasi, "rb") as f:
        kimlik = serialization.load_der_private_key(f.read(), password=None)
    pkix = kimlik.public_key().public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    gecici = ec.generate_private_key(ec.SECP256R1())
    ge = gecici.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)

    s = socket.create_connection((host, port), timeout=10)
    okuyucu = s.makefile("rb")

    def satir_yaz(metin):
        s.sendall(metin.encode() + b"\n")

    def satir_oku():
        return okuyucu.readline().rstrip(b"\r\n")

    satir_yaz(json.dumps({"t": "merhaba", "anahtar": base64.b64encode(pkix).decode(),
                          "ge": base64.b64encode(ge).decode(), "ad": "python"}))
    soru_m = json.loads(satir_oku())
    assert soru_m["t"] == "soru", soru_m
    soru = base64.b64decode(soru_m["soru"])
    se = base64.b64decode(soru_m["se"])
    skimlik = base64.b64decode(soru_m["skimlik"])
    parmak = base64.urlsafe_b64encode(hashlib.sha256(skimlik).digest()).rstrip(b"=").decode()
    assert parmak == beklenen_parmak, (parmak, beklenen_parmak)
    santral_anahtari = serialization.load_der_public_key(skimlik)
    santral_anahtari.verify(base64.b64decode(soru_m["simza"]), ozet(b"santral", soru, ge, se),
                            ec.ECDSA(utils.Prehashed(hashes.SHA256())))

    imza = kimlik.sign(ozet(b"cihaz", soru, ge, se), ec.ECDSA(utils.Prehashed(hashes.SHA256())))
    satir_yaz(json.dumps({"t": "cevap", "imza": base64.b64encode(imza).decode()}))

    se_anahtari = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), se)
    sir = gecici.exchange(ec.ECDH(), se_anahtari)
    anahtarlar = HKDF(algorithm=hashes.SHA256(), length=64, salt=soru, info=b"vemtar-santral-v2").derive(sir)
    cihazdan, santralden = AESGCM(anahtarlar[:32]), AESGCM(anahtarlar[32:])

    print(santralden.decrypt(nonce(4, 0), base64.b64decode(satir_oku()), None).decode(), flush=True)
    satir_yaz(base64.b64encode(cihazdan.encrypt(nonce(3, 0), b'{"t":"nabiz"}', None)).decode())
    print(santralden.decrypt(nonce(4, 1), base64.b64decode(satir_oku()), None).decode(), flush=True)
    s.close()


if __name__ == "__main__":
    main()

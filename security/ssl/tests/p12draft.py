#!/usr/bin/env python3
"""Writes a PKCS #12 file of the earlier draft form for the import tests.

p12draft.py LAYOUT CERT.pem KEY.pem PASSWORD ORDER NICKNAME OUT [MACALG]

LAYOUT is A (MacData in [0], the key in the baggage, BMP nickname) or B
(DigestInfo in [0], salt beside it, the key in a key bag of the safe,
PrintableString nickname). ORDER is le or be: the byte order of the BMP
password that layout A's MAC and privacy key are made over. MACALG is sha1
(the default) or md5, which the importer refuses.
"""
import hashlib
import hmac
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.ciphers import Cipher, modes

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:  # older releases
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES


def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + body


def seq(*parts):
    return tlv(0x30, b"".join(parts))


def setof(*parts):
    return tlv(0x31, b"".join(parts))


def ctx(n, body):
    return tlv(0xA0 | n, body)


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    out = bytes([40 * arcs[0] + arcs[1]])
    for a in arcs[2:]:
        enc = [a & 0x7F]
        a >>= 7
        while a:
            enc.insert(0, 0x80 | (a & 0x7F))
            a >>= 7
        out += bytes(enc)
    return tlv(0x06, out)


def integer(v):
    return tlv(0x02, v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big"))


def octets(b):
    return tlv(0x04, b)


def bits(b):
    return tlv(0x03, b"\x00" + b)


def bmp(text, order):
    data = text.encode("utf-16-be") + b"\x00\x00"
    if order == "le":
        data = b"".join(data[i + 1 : i + 2] + data[i : i + 1] for i in range(0, len(data), 2))
    return data


def pkcs12_kdf(password, salt, ident, size, iterations):
    # The PKCS #12 derivation over SHA-1, the password bytes used as given.
    u, v = 20, 64
    d = bytes([ident]) * v

    def fill(s):
        if not s:
            return b""
        n = v * ((len(s) + v - 1) // v)
        return (s * (n // len(s) + 1))[:n]

    i = bytearray(fill(salt) + fill(password))
    out = b""
    while len(out) < size:
        a = d + bytes(i)
        for _ in range(iterations):
            a = hashlib.sha1(a).digest()
        out += a
        b = (a * (v // u + 1))[:v]
        bn = int.from_bytes(b, "big") + 1
        for j in range(0, len(i), v):
            block = (int.from_bytes(i[j : j + v], "big") + bn) % (1 << (8 * v))
            i[j : j + v] = block.to_bytes(v, "big")
    return out[:size]


DATA = "1.2.840.113549.1.7.1"
SIGNED = "1.2.840.113549.1.7.2"
ENCRYPTED = "1.2.840.113549.1.7.6"
TRIPLE_DES = "1.2.840.113549.1.12.1.3"
SHROUDING = "1.2.840.113549.1.12.2.1"
KEY_BAG = "1.2.840.113549.1.12.3.1"
CERT_AND_CRL_BAG = "1.2.840.113549.1.12.3.2"
X509_CERT_CRL = "1.2.840.113549.1.12.4.1"
SHA1 = "1.3.14.3.2.26"
MD5 = "1.2.840.113549.2.5"


def encrypt(material, plain):
    salt, iterations = os.urandom(8), 1
    key = pkcs12_kdf(material, salt, 1, 24, iterations)
    iv = pkcs12_kdf(material, salt, 2, 8, iterations)
    pad = 8 - len(plain) % 8
    enc = Cipher(TripleDES(key), modes.CBC(iv)).encryptor()
    body = enc.update(plain + bytes([pad]) * pad) + enc.finalize()
    alg = seq(oid(TRIPLE_DES), seq(octets(salt), integer(iterations)))
    data = seq(integer(0), seq(oid(DATA), alg, tlv(0x80, body)))
    return seq(oid(ENCRYPTED), ctx(0, data))


def main():
    layout, cert_pem, key_pem, password, order, nickname, out = sys.argv[1:8]
    mac_alg = sys.argv[8] if len(sys.argv) > 8 else "sha1"
    cert = x509.load_pem_x509_certificate(open(cert_pem, "rb").read()).public_bytes(serialization.Encoding.DER)
    key = serialization.load_pem_private_key(open(key_pem, "rb").read(), None).private_bytes(
        serialization.Encoding.DER, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()
    )
    thumbprint = seq(seq(oid(SHA1), b"\x05\x00"), octets(hashlib.sha1(cert).digest()))
    pw = password.encode()
    signed = seq(
        oid(SIGNED),
        ctx(0, seq(integer(1), setof(), seq(oid(DATA)), ctx(0, cert), setof())),
    )
    cert_bag = seq(oid(CERT_AND_CRL_BAG), ctx(0, seq(oid(X509_CERT_CRL), ctx(0, signed))))
    privacy_salt = os.urandom(16)
    if layout == "A":
        nick = tlv(0x1E, nickname.encode("utf-16-be"))
        espvk = seq(oid(KEY_BAG), seq(setof(thumbprint), nick), ctx(0, key))
        baggage = setof(seq(setof(espvk), setof()))
        safe = encrypt(privacy_salt + bmp(password, order), setof(cert_bag))
        auth = seq(integer(1), oid("1.2.840.113549.1.12.1"), bits(privacy_salt), baggage, safe)
    else:
        nick = tlv(0x13, nickname.encode())
        key_bag = seq(oid(KEY_BAG), ctx(0, seq(seq(setof(thumbprint), nick), key)))
        safe = encrypt(pw, setof(key_bag, cert_bag))
        auth = seq(integer(1), integer(0), bits(privacy_salt), ctx(1, safe))
    auth_info = seq(oid(DATA), ctx(0, octets(auth)))
    mac_salt = os.urandom(16)
    if layout == "A":
        mac_key = hashlib.sha1(mac_salt + mac_salt + bmp(password, order)).digest()[4:]
        digest = hmac.new(mac_key, auth, hashlib.sha1).digest()
    else:
        mac_key = hashlib.sha1(mac_salt + pw).digest()[4:]
        inner = hashlib.sha1(bytes(b ^ 0x36 for b in mac_key) + auth).digest()
        digest = hashlib.sha1(bytes(b ^ 0x5C for b in mac_key) + inner).digest()
    digest_info = seq(seq(oid(SHA1 if mac_alg == "sha1" else MD5), b"\x05\x00"), octets(digest))
    if layout == "A":
        pfx = seq(ctx(0, seq(digest_info, bits(mac_salt))), ctx(1, auth_info))
    else:
        pfx = seq(ctx(0, digest_info), bits(mac_salt), ctx(1, auth_info))
    open(out, "wb").write(pfx)


if __name__ == "__main__":
    main()

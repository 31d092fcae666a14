#!/usr/bin/env python3
"""Peer for the crypto tests: answers one request per input line with one
output line, using hashlib and the `cryptography` package.

Requests (fields separated by blanks, byte strings in hex, "-" for empty):
  pbkdf2 <digest> <password> <salt> <iterations> <length>  -> key
  rsa-key <bits>   -> n e d p q dp dq qi pem-spki pem-pkcs1 der-pkcs1 (PEM as hex text)
  ec-pem <curve>                        -> PEM of a new public key (hex text)
  rsa-sign <n> <e> <d> <p> <q> <scheme> <message>  -> signature
  rsa-verify <n> <e> <scheme> <message> <signature> -> ok | bad
  rsa-encrypt <n> <e> <scheme> <message> -> ciphertext
  rsa-decrypt <n> <e> <d> <p> <q> <scheme> <ciphertext> -> message | bad
  ecdsa-verify <curve> <point> <digest> <message> <r> <s> -> ok | bad
  x25519 <private> <peer public>        -> public shared   (RFC 7748 forms)
  x448 <private> <peer public>          -> public shared
Schemes: pss256, pss512 (digest-long salt), pss256-salt20, pss512-max,
pkcs1-160, pkcs1-256, pkcs1-512, oaep256, oaep512, pkcs1.
"""
import hashlib
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa, x25519, x448
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature


def unhex(s):
    return b"" if s == "-" else bytes.fromhex(s)


def num(s):
    return int(s, 16)


def h(n):
    s = "%x" % n
    return s if len(s) % 2 == 0 else "0" + s


DIGESTS = {"160": hashes.SHA1, "224": hashes.SHA224, "256": hashes.SHA256,
           "384": hashes.SHA384, "512": hashes.SHA512}
CURVES = {"2": ec.SECP224R1, "3": ec.SECP256R1, "4": ec.SECP384R1, "5": ec.SECP521R1}


def pub_key(n, e):
    return rsa.RSAPublicNumbers(num(e), num(n)).public_key()


def priv_key(n, e, d, p, q):
    n, e, d, p, q = map(num, (n, e, d, p, q))
    nums = rsa.RSAPrivateNumbers(p, q, d, rsa.rsa_crt_dmp1(d, p), rsa.rsa_crt_dmq1(d, q),
                                 rsa.rsa_crt_iqmp(p, q), rsa.RSAPublicNumbers(e, n))
    return nums.private_key()


def sig_padding(scheme):
    kind, _, rest = scheme.partition("-")
    if kind.startswith("pss"):
        digest = DIGESTS[kind[3:]]()
        if rest == "max":
            salt = padding.PSS.MAX_LENGTH
        elif rest.startswith("salt"):
            salt = int(rest[4:])
        else:
            salt = digest.digest_size
        return padding.PSS(mgf=padding.MGF1(digest), salt_length=salt), digest
    return padding.PKCS1v15(), DIGESTS[rest]()


def enc_padding(scheme):
    if scheme.startswith("oaep"):
        digest = DIGESTS[scheme[4:]]()
        return padding.OAEP(mgf=padding.MGF1(digest), algorithm=digest, label=None)
    return padding.PKCS1v15()


def answer(f):
    cmd = f[0]
    if cmd == "pbkdf2":
        return hashlib.pbkdf2_hmac("sha" + ("1" if f[1] == "160" else f[1]), unhex(f[2]),
                                   unhex(f[3]), int(f[4]), int(f[5])).hex()
    if cmd == "rsa-key":
        key = rsa.generate_private_key(public_exponent=65537, key_size=int(f[1]))
        p = key.private_numbers()
        pub = key.public_key()
        forms = [pub.public_bytes(serialization.Encoding.PEM,
                                  serialization.PublicFormat.SubjectPublicKeyInfo),
                 pub.public_bytes(serialization.Encoding.PEM, serialization.PublicFormat.PKCS1),
                 pub.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.PKCS1)]
        return " ".join([h(p.public_numbers.n), h(p.public_numbers.e), h(p.d), h(p.p), h(p.q),
                         h(p.dmp1), h(p.dmq1), h(p.iqmp)] + [f.hex() for f in forms])
    if cmd == "ec-pem":
        key = ec.generate_private_key(CURVES[f[1]]())
        return key.public_key().public_bytes(
            serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).hex()
    if cmd == "rsa-sign":
        pad, digest = sig_padding(f[6])
        return priv_key(*f[1:6]).sign(unhex(f[7]), pad, digest).hex()
    if cmd == "rsa-verify":
        pad, digest = sig_padding(f[3])
        if f[3].startswith("pss"):
            pad = padding.PSS(mgf=pad.mgf, salt_length=padding.PSS.AUTO)
        try:
            pub_key(f[1], f[2]).verify(unhex(f[5]), unhex(f[4]), pad, digest)
            return "ok"
        except InvalidSignature:
            return "bad"
    if cmd == "rsa-encrypt":
        return pub_key(f[1], f[2]).encrypt(unhex(f[4]), enc_padding(f[3])).hex()
    if cmd == "rsa-decrypt":
        try:
            return priv_key(*f[1:6]).decrypt(unhex(f[7]), enc_padding(f[6])).hex() or "-"
        except ValueError:
            return "bad"
    if cmd == "ecdsa-verify":
        curve = CURVES[f[1]]()
        pub = ec.EllipticCurvePublicKey.from_encoded_point(curve, unhex(f[2]))
        sig = encode_dss_signature(num(f[5]), num(f[6]))
        try:
            pub.verify(sig, unhex(f[4]), ec.ECDSA(DIGESTS[f[3]]()))
            return "ok"
        except InvalidSignature:
            return "bad"
    if cmd in ("x25519", "x448"):
        mod = x25519 if cmd == "x25519" else x448
        cls = mod.X25519PrivateKey if cmd == "x25519" else mod.X448PrivateKey
        pubcls = mod.X25519PublicKey if cmd == "x25519" else mod.X448PublicKey
        key = cls.from_private_bytes(unhex(f[1]))
        mine = key.public_key().public_bytes(serialization.Encoding.Raw,
                                             serialization.PublicFormat.Raw)
        shared = key.exchange(pubcls.from_public_bytes(unhex(f[2])))
        return mine.hex() + " " + shared.hex()
    raise ValueError("unknown request " + cmd)


def main():
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        try:
            out = answer(fields)
        except Exception as e:  # reported to the test, which fails on it
            out = "error " + type(e).__name__ + ": " + str(e).replace("\n", " ")
        sys.stdout.write(out + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()

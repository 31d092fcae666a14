#!/usr/bin/env python3
"""Writes the key resource of the cloud configuration: labelled public keys.

    make_config_keys.py OUTFILE

For each label ("RoduzeVazizi-Live", "RoduzeVazizi-Integration") a fresh
RSA-2048 key pair is made; the file gets a line with the label and a
colon, the public key in PEM (SubjectPublicKeyInfo, base64 in lines of 64
characters, 451 characters), then an empty line. The private halves are
not kept: nothing in this build signs with them.
"""

import os
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

LABELS = ("RoduzeVazizi-Live", "RoduzeVazizi-Integration")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_config_keys.py OUTFILE")
    out = []
    for label in LABELS:
        key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        pem = key.public_key().public_bytes(serialization.Encoding.PEM,
                                            serialization.PublicFormat.SubjectPublicKeyInfo)
        if len(pem) != 451:
            sys.exit("unexpected PEM length %d" % len(pem))
        out.append(label.encode() + b":\n" + pem + b"\n")
    path = sys.argv[1]
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        f.write(b"".join(out))
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()

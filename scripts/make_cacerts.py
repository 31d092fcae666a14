#!/usr/bin/env python3
"""Makes the CA bundle "cacerts.pem" that the program carries, from the
root certificates of Debian's ca-certificates package (one PEM file per
root, named after its label).

    make_cacerts.py <directory of .crt files> <output file>

Each certificate is preceded by comment lines naming its operator, issuer,
subject and label; certificates are sorted by label. The output is written
to a temporary file and renamed, so an interrupted run leaves no half
bundle."""

import os
import sys
import warnings

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.oid import NameOID


def operator(name):
    for oid in (NameOID.ORGANIZATION_NAME, NameOID.COMMON_NAME,
                NameOID.ORGANIZATIONAL_UNIT_NAME):
        attrs = name.get_attributes_for_oid(oid)
        if attrs:
            return attrs[0].value
    return name.rfc4514_string()


def main():
    # Some roots carry a serial number that is not positive; they are kept.
    warnings.simplefilter("ignore")
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    src, out = sys.argv[1], sys.argv[2]
    entries = []
    for file in os.listdir(src):
        if not file.endswith(".crt"):
            continue
        with open(os.path.join(src, file), "rb") as f:
            data = f.read()
        for cert in x509.load_pem_x509_certificates(data):
            label = file[:-4].replace("_", " ")
            entries.append((label, cert))
    if not entries:
        sys.exit("no certificates in %s" % src)
    entries.sort(key=lambda e: (e[0], e[1].fingerprint(hashes.SHA256())))
    text = []
    for label, cert in entries:
        text.append("# Operator: %s\n" % operator(cert.subject))
        text.append("# Issuer: %s\n" % cert.issuer.rfc4514_string())
        text.append("# Subject: %s\n" % cert.subject.rfc4514_string())
        text.append("# Label: \"%s\"\n" % label)
        text.append(cert.public_bytes(serialization.Encoding.PEM).decode("ascii"))
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("".join(text))
    os.replace(tmp, out)


if __name__ == "__main__":
    main()

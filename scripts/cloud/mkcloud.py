#!/usr/bin/env python3
"""Cloud test fixtures: named-section packages and signed bootstrap documents.

mkcloud.py DIR    writes into DIR (which must exist):

  PKI (RSA keys, PEM):
    vendor-ca.pem            the vendor CA (the trust manager's root)
    signer.pem/.key          "localhost" signer issued by the vendor CA (serverAuth)
    otherhost-signer.pem     signer for "other.invalid" issued by the vendor CA
    otherca-signer.pem/.key  "localhost" signer issued by another CA
    client.pem/.key          client certificate issued by the vendor CA (clientAuth)

  Bootstrap documents (BED, one string table for the whole message; unless
  named otherwise signed with RSA-PSS/SHA-256 over the exact "any/signed-data"
  bytes by signer.pem):
    btp-signed.bed           a good signed document
    btp-sigfirst.bed         the same with the signature key first
    btp-mixedcase.bed        algorithm name in mixed case
    btp-badalg.bed           algorithm "ziz/rsapss-sha1"
    btp-nocerts.bed          no "certificates" parameter
    btp-reencoded.bed        btp-signed's signature over the signed map encoded
                             with other integer widths
    btp-otherca.bed          signed by otherca-signer
    btp-otherhost.bed        signed by otherhost-signer
    btp-prefix.bed           a key before "any/signed-data" with a text the
                             signed map also holds (validly signed)
    btp-prefix-tampered.bed  the same with that string changed
    btp-outerref.bed         the signed map refers to the "any/signed-data" key
                             text before it (validly signed)
    btp-unsigned.bed         no signature
    btp-repeat.bed           bootstrap addresses [good, evil, good], the last
                             one a back-reference
    btp-repeat-sigfirst.bed  the same values with the signature key first
    btp-ambiguous.bed        literal strings but for the last bootstrap
                             address, a back-reference that reads as
                             good.example here and as evil.example with the
                             signature key first
    btp-ambiguous-sigfirst.bed  the same signed bytes with the signature key
                             first
    btp-shortage.bed         good, with a maximum age of one hour
    btp-nc-*.bed             signed by signers under an intermediate of the
                             vendor CA that permits DNS names in
                             example.test (-excl: and excludes "localhost"),
                             none with a DNS alternative name: common name
                             "localhost" (-localhost, -localhost-excl),
                             "x_y.victim.test" (-underscore),
                             "www.victim.test" beside IP, e-mail and URI
                             names (-otherforms), "www.example.test" (-ok),
                             "127.0.0.1" with that IP address (-ipcn)
    btp-nc-subca-*.bed       signed by "www.example.test" below a sub-CA of
                             that intermediate whose DNS name is
                             "ca.example.test" (-ok) or "ca.evil.test"
                             (-outside)
    btp-future.bed           good, valid from 2031-01-02T03:04:05Z

  Cloud configuration packages (vendor CA trusted, unsigned built-in
  bootstrap configuration):
    vendor.pkg               website and portal addresses, client identity
                             (client.pem and client.key)
    vendor-other.pkg         two CAs, no portal address, client certificate
                             without key
    vendor-badcerts.pkg      two malformed certificate entries
    vendor-nocerts.pkg       no "vendorCfg.Certificates" section

  Packages (files; see the package reader's tests for the expected outcome):
    pkg-*.bin                package files and files carrying one
    elf-*.bin                ELF files

mkcloud.py --cloud-config DESC OUT  writes the program's built-in cloud
  configuration package described by DESC (see read_desc; at least one "ca"
  and one "bootstrap" line).

mkcloud.py --package DESC OUT   the same for tests: a cloud configuration
  package from any description (for instance bootstrap addresses on the
  ports of a test server, or none at all).

mkcloud.py --document DESC OUT  a bootstrap document (BED) described by
  DESC: its bootstrap and discovery addresses, document count and
  parameters; signed when DESC has a "sign" line, with the signature key
  first when it has a "sigfirst" line.

"""

import datetime
import ipaddress
import os
import shutil
import struct
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bed  # noqa: E402

START_MAGIC = 0x2EBEDEE0
END_MAGIC = 0xF104EACE
NOW = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
DAY = datetime.timedelta(days=1)


# ------------------------------------------------------------ packages

def record(name, data):
    n = name.encode() if isinstance(name, str) else name
    return struct.pack(">I", len(n)) + n + struct.pack(">I", len(data)) + data


def package(sections):
    """sections: dict name -> bytes, written in byte-wise name order."""
    body = b"".join(record(k, sections[k]) for k in sorted(sections, key=lambda s: s.encode()))
    return raw_package(body)


def raw_package(records):
    length = 8 + len(records) + 12
    return (struct.pack(">II", START_MAGIC, length) + records
            + struct.pack(">III", 0, length, END_MAGIC))


def elf32(payload, shoff_override=None, section_offset_override=None):
    """A minimal little-endian 32-bit ELF: header, the payload, and a
    section table of a null entry and one entry over the payload."""
    ehsize, shentsize = 52, 40
    data_off = ehsize
    shoff = data_off + len(payload)
    shoff += (-shoff) % 4
    ident = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    header = ident + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0, 0,
                                 shoff if shoff_override is None else shoff_override,
                                 0, ehsize, 0, 0, shentsize, 2, 0)
    null = bytes(shentsize)
    off = data_off if section_offset_override is None else section_offset_override
    sect = struct.pack("<IIIIIIIIII", 0, 1, 0, 0, off, len(payload), 0, 0, 1, 0)
    body = header + payload
    body += bytes(shoff - len(body))
    return body + null + sect


def elf64_overflow(payload):
    """A 64-bit ELF whose only section's offset + size wraps around 2^64, and
    a second one past the end of the file; neither may be followed."""
    ehsize, shentsize = 64, 64
    shoff = ehsize + len(payload)
    shoff += (-shoff) % 8
    ident = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
    header = ident + struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, 0, 0, shoff, 0, ehsize, 0, 0,
                                 shentsize, 3, 0)
    wrap = struct.pack("<IIQQQQIIQQ", 0, 1, 0, 0, 2**64 - 8, 64, 0, 0, 1, 0)
    past = struct.pack("<IIQQQQIIQQ", 0, 1, 0, 0, ehsize, 2**40, 0, 0, 1, 0)
    body = header + payload
    body += bytes(shoff - len(body))
    return body + bytes(shentsize) + wrap + past


def write(d, name, data):
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def make_packages(d):
    pkg = package({"a": b"\x01\x02", "cfg": b"hello"})
    write(d, "pkg-plain.bin", pkg)
    # Found through the trailer.
    write(d, "pkg-trailer.bin", b"other data " * 50 + pkg)
    # Found by the scan: the start magic at 1022 crosses the first window's
    # end, and data after the package hides it from the trailer check.
    write(d, "pkg-scan1022.bin", b"\x55" * 1022 + pkg + b"tail")
    write(d, "pkg-noscan.bin", b"\x55" * 3000)
    write(d, "pkg-small.bin", b"\x00" * 19)
    write(d, "pkg-name63.bin", raw_package(record("n" * 63, b"\x07")))
    write(d, "pkg-name64.bin", raw_package(record("n" * 64, b"\x07")))
    write(d, "pkg-namenul.bin", raw_package(record(b"a\x00b", b"")))
    write(d, "pkg-dup.bin", raw_package(record("a", b"\x01") + record("a", b"\x02")))
    # Data lengths that the package cannot hold.
    write(d, "pkg-datalong.bin",
          raw_package(struct.pack(">I", 1) + b"a" + struct.pack(">I", 0x7FFFFFF0)))
    write(d, "pkg-data2g.bin",
          raw_package(struct.pack(">I", 1) + b"a" + struct.pack(">I", 0x80000000)))
    # ELF files.
    src = shutil.which("true") or "/bin/true"
    base = os.path.join(d, "elf-true.bin")
    shutil.copyfile(src, base)
    os.chmod(base, 0o755)
    sect = os.path.join(d, "section.pkg")
    write(d, "section.pkg", pkg)
    subprocess.run(["objcopy", "--add-section", ".zz_anything=" + sect, base,
                    os.path.join(d, "elf-section.bin")], check=True)
    os.remove(sect)
    write(d, "elf-32.bin", elf32(pkg))
    write(d, "elf-32-bare.bin", elf32(b"\x00" * 64))
    write(d, "elf-class3.bin", b"\x7fELF\x03\x01\x01" + bytes(64))
    write(d, "elf-overflow.bin", elf64_overflow(pkg[:-1] + b"\x00"))
    write(d, "elf-shoff-huge.bin", elf32(pkg[:-1] + b"\x00", shoff_override=0xFFFFFFF0))


# ------------------------------------------------------------ PKI

def rsa_key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Zz Cloud Test"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def cert(subject, key, issuer=None, issuer_key=None, *, ca=False, host=None, client=False,
         alt=None, constraints=None):
    """A certificate; host or alt (alternative names, possibly none) make it
    a server's, constraints (name constraints) are marked critical."""
    b = (x509.CertificateBuilder()
         .subject_name(subject)
         .issuer_name(issuer.subject if issuer else subject)
         .public_key(key.public_key())
         .serial_number(x509.random_serial_number())
         .not_valid_before(NOW - DAY)
         .not_valid_after(NOW + 365 * DAY)
         .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    fields = dict(digital_signature=not ca, content_commitment=False, key_encipherment=not ca,
                  data_encipherment=False, key_agreement=False, key_cert_sign=ca,
                  crl_sign=ca, encipher_only=False, decipher_only=False)
    b = b.add_extension(x509.KeyUsage(**fields), critical=True)
    if host or alt is not None:
        names = [x509.DNSName(host)] if host else alt
        if names:
            b = b.add_extension(x509.SubjectAlternativeName(names), critical=False)
        b = b.add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]),
                            critical=False)
    if constraints:
        b = b.add_extension(constraints, critical=True)
    if client:
        b = b.add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.CLIENT_AUTH]),
                            critical=False)
    return b.sign(issuer_key or key, hashes.SHA256())


def key_pem(k):
    return k.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                           serialization.NoEncryption())


def pem(c):
    return c.public_bytes(serialization.Encoding.PEM).decode()


# ------------------------------------------------------------ bootstrap

def signed_map(certs, algorithm="ziz/rsapss-sha256", extra_params=(), valid_from=None):
    params = []
    if algorithm is not None:
        params.append({"any/name": "algorithm", "any/value": algorithm})
    if certs is not None:
        params.append({"any/name": "certificates", "any/value": certs})
    params += [{"any/name": n, "any/value": v} for n, v in extra_params]
    start = valid_from.timestamp() if valid_from else NOW.timestamp() - 3600
    ticks = int(start * bed.TICKS_PER_SECOND) \
        + bed.DAYS_1601_TO_1970 * 86400 * bed.TICKS_PER_SECOND
    return {
        "any/parameters": params,
        "any/valid-from": bed.Time(ticks),
        "btp/bootstrap-uris": ["https://localhost:8443/btp/", "http://localhost/btp/"],
        "btp/config-count": 2,
        "btp/initial-discovery-uri": "https://localhost/discovery",
        "btp/max-age-secs": 86400,
        "btp/max-backoff-secs": 600,
    }


def sign(key, data):
    return key.sign(data, padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32),
                    hashes.SHA256())


def document(key, inner, *, sig_first=False, prefix=None):
    """The encoded document, one message with one string table: the signed
    map's back-references count every string before it, the keys in front
    of it included. The signature is over the exact bytes of the signed map
    as they stand in the document. inner is a map, or the signed map's
    bytes as they are to stand (made elsewhere)."""
    top = {}
    if prefix:
        top.update(prefix)
    placeholder = b"\xa5" * (key.key_size // 8) if key else None
    if sig_first and key:
        top["any/signed-data-signature"] = placeholder
    top["any/signed-data"] = bed.Raw(inner) if isinstance(inner, (bytes, bytearray)) else inner
    if not sig_first and key:
        top["any/signed-data-signature"] = placeholder
    data = bed.encode(top)
    if not key:
        return data
    start, length = span(data)
    sig = sign(key, data[start:start + length])
    out = data.replace(placeholder, sig, 1)
    assert span(out) == (start, length)
    return out


class LiteralEncoder(bed.Encoder):
    """Writes every string literally, never as a back-reference, and notes
    the string-table index at which each text was first written."""

    def __init__(self):
        super().__init__()
        self.count = 0
        self.first = {}

    def string(self, s):
        data = s.encode("utf-8")
        self.first.setdefault(s, self.count)
        self.count += 1
        self.out += bed._var_header(0, len(data)) + data


def back_reference(index):
    """A string back-reference element to a table index."""
    code, field = bed._unsigned_field(index)
    return bed.Raw(bytes([code << 5]) + field)


def two_readings(inner, first, second):
    """Signed-map bytes with literal strings only, but for a last bootstrap
    address that refers back to a string: to first when the bytes follow
    one key ("any/signed-data" alone in front), to second when they follow
    two (the signature key in front too). second must be the text written
    just before first."""
    def encode(ref):
        enc = LiteralEncoder()
        m = dict(inner)
        m["btp/bootstrap-uris"] = [second, first, ref]
        enc.value(m)
        return enc
    enc = encode(back_reference(0))
    assert enc.first[first] == enc.first[second] + 1
    return bytes(encode(back_reference(1 + enc.first[first])).out)


def span(data):
    view = bed.find_in_map(data, "any/signed-data")
    return view


def make_bootstrap(d):
    ca_key, other_ca_key = rsa_key(), rsa_key()
    ca = cert(name("Zz Vendor CA"), ca_key, ca=True)
    other_ca = cert(name("Zz Other CA"), other_ca_key, ca=True)
    signer_key = rsa_key()
    signer = cert(name("localhost"), signer_key, ca, ca_key, host="localhost")
    oh_key = rsa_key()
    otherhost = cert(name("other.invalid"), oh_key, ca, ca_key, host="other.invalid")
    oc_key = rsa_key()
    otherca = cert(name("localhost"), oc_key, other_ca, other_ca_key, host="localhost")
    write(d, "vendor-ca.pem", pem(ca).encode())
    write(d, "signer.pem", pem(signer).encode())
    write(d, "signer.key", key_pem(signer_key))
    write(d, "otherhost-signer.pem", pem(otherhost).encode())
    write(d, "otherca-signer.pem", pem(otherca).encode())
    write(d, "otherca-signer.key", key_pem(oc_key))
    client_key = rsa_key()
    client = cert(name("Zz Cloud Client"), client_key, ca, ca_key, client=True)
    write(d, "client.pem", pem(client).encode())
    write(d, "client.key", key_pem(client_key))

    chain = pem(signer)
    good = document(signer_key, signed_map(chain))
    write(d, "btp-signed.bed", good)
    write(d, "btp-sigfirst.bed", document(signer_key, signed_map(chain), sig_first=True))
    write(d, "btp-mixedcase.bed",
          document(signer_key, signed_map(chain, algorithm="ZIZ/RsaPss-SHA256")))
    write(d, "btp-badalg.bed", document(signer_key, signed_map(chain, algorithm="ziz/rsapss-sha1")))
    write(d, "btp-nocerts.bed", document(signer_key, signed_map(None)))
    write(d, "btp-otherca.bed",
          document(oc_key, signed_map(pem(otherca) + pem(other_ca))))
    write(d, "btp-otherhost.bed", document(oh_key, signed_map(pem(otherhost))))
    write(d, "btp-unsigned.bed", document(None, signed_map(chain)))

    # Two intermediates of the vendor CA with one subject and one key, both
    # permitting DNS names in example.test, the second also excluding
    # "localhost"; signers under them without a DNS alternative name.
    nc_key, nc_signer_key = rsa_key(), rsa_key()
    permitted = [x509.DNSName("example.test")]
    nc_cas = [cert(name("Zz Example Constrained CA"), nc_key, ca, ca_key, ca=True,
                   constraints=x509.NameConstraints(permitted_subtrees=permitted,
                                                    excluded_subtrees=excluded))
              for excluded in (None, [x509.DNSName("localhost")])]
    ip = x509.IPAddress(ipaddress.ip_address("127.0.0.1"))
    for file, cn, alt, nc_ca in (
            ("btp-nc-localhost.bed", "localhost", [], nc_cas[0]),
            ("btp-nc-localhost-excl.bed", "localhost", [], nc_cas[1]),
            ("btp-nc-underscore.bed", "x_y.victim.test", [], nc_cas[0]),
            ("btp-nc-otherforms.bed", "www.victim.test",
             [ip, x509.RFC822Name("admin@example.test"),
              x509.UniformResourceIdentifier("https://www.example.test/")], nc_cas[0]),
            ("btp-nc-ok.bed", "www.example.test", [], nc_cas[0]),
            ("btp-nc-ipcn.bed", "127.0.0.1", [ip], nc_cas[0])):
        nc_signer = cert(name(cn), nc_signer_key, nc_ca, nc_key, alt=alt)
        write(d, file, document(nc_signer_key, signed_map(pem(nc_signer) + pem(nc_ca))))
    # A sub-CA below the constrained intermediate, its own DNS name inside
    # or outside example.test, above a "www.example.test" signer.
    sub_key = rsa_key()
    for file, sub_name in (("btp-nc-subca-ok.bed", "ca.example.test"),
                           ("btp-nc-subca-outside.bed", "ca.evil.test")):
        sub = cert(name("Zz Example Sub CA"), sub_key, nc_cas[0], nc_key, ca=True,
                   alt=[x509.DNSName(sub_name)])
        nc_signer = cert(name("www.example.test"), nc_signer_key, sub, sub_key, alt=[])
        write(d, file, document(nc_signer_key,
                                signed_map(pem(nc_signer) + pem(sub) + pem(nc_cas[0]))))

    # The same values with "btp/config-count" as a 4-byte integer: the
    # signature of btp-signed no longer matches.
    start, length = span(good)
    sig = bed.decode(good)["any/signed-data-signature"]
    inner = good[start:start + length]
    i = inner.index(b"\x01\x02", inner.index(b"btp/config-count"))
    wide = inner[:i] + b"\x41\x00\x00\x00\x02" + inner[i + 2:]
    count_field = bed._signed_field(2 * 2)
    top = (b"\xe0" + bytes([count_field[0] << 5 | 1]) + count_field[1]
           + bytes([0x80 | 0, len(b"any/signed-data")]) + b"any/signed-data" + wide
           + bytes([0x80, len(b"any/signed-data-signature")]) + b"any/signed-data-signature"
           + bytes([0xC1]) + len(sig).to_bytes(4, "big") + sig)
    assert bed.decode(top)["any/signed-data"] == bed.decode(good)["any/signed-data"]
    write(d, "btp-reencoded.bed", top)

    # A key in front of the signed map, with a text the signed map also
    # holds: validly signed, but nothing unsigned may precede the signed map.
    inner = signed_map(chain, extra_params=[("label", "Production")])
    doc = document(signer_key, inner, prefix={"note": "Production"})
    write(d, "btp-prefix.bed", doc)
    write(d, "btp-prefix-tampered.bed", doc.replace(b"Production", b"Evil-Corp!", 1))
    # The signed map refers to the "any/signed-data" key text before it.
    write(d, "btp-outerref.bed", document(
        signer_key, signed_map(chain, extra_params=[("label", "any/signed-data")])))
    # A list that repeats a string by back-reference, in both layouts; the
    # reader must see the list that was signed.
    inner = signed_map(chain)
    inner["btp/bootstrap-uris"] = REPEAT
    for file, first in (("btp-repeat.bed", False), ("btp-repeat-sigfirst.bed", True)):
        doc = document(signer_key, inner, sig_first=first)
        start, length = span(doc)
        assert doc[start:start + length].count(REPEAT[0].encode()) == 1
        assert bed.decode(doc)["any/signed-data"]["btp/bootstrap-uris"] == REPEAT
        write(d, file, doc)
    # Signed bytes that are a valid configuration in both layouts, with a
    # last bootstrap address of good.example in one and evil.example in
    # the other: refused in either.
    data = two_readings(signed_map(chain), "https://good.example/btp", "https://evil.example/btp")
    for file, first in (("btp-ambiguous.bed", False), ("btp-ambiguous-sigfirst.bed", True)):
        doc = document(signer_key, data, sig_first=first)
        last = bed.decode(doc)["any/signed-data"]["btp/bootstrap-uris"][2]
        assert last == ("https://evil.example/btp" if first else "https://good.example/btp")
        write(d, file, doc)
    # A signed document that carries a maximum age of one hour only.
    write(d, "btp-shortage.bed", document(signer_key, short_age(signed_map(chain))))
    future = datetime.datetime(2031, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc)
    write(d, "btp-future.bed", document(signer_key, signed_map(chain, valid_from=future)))

    ca_pem = pem(ca)
    portal = [("enterprise/website-uri", "https://web.example.test/"),
              ("enterprise/portal-uri", "https://portal.example.test/")]
    write(d, "vendor.pkg", vendor_package([ca_pem], portal,
                                          client=(pem(client).encode(), key_pem(client_key))))
    write(d, "vendor-other.pkg", vendor_package([ca_pem, pem(other_ca)], portal[:1],
                                                client=(pem(client).encode(), None)))
    write(d, "vendor-badcerts.pkg", vendor_package(["not a certificate", ca_pem[:60]], portal))
    write(d, "vendor-nocerts.pkg", vendor_package(None, portal))


REPEAT = ["https://good.example/btp", "https://evil.example/btp", "https://good.example/btp"]


def short_age(m):
    m["btp/max-age-secs"] = 3600
    return m


def vendor_package(pems, params, client=None):
    """A cloud configuration package: trust certificates (None: no
    section), a built-in unsigned bootstrap configuration with the given
    parameters, and optionally the client identity (certificate, key; either
    may be None)."""
    sections = {"vendorCfg.BootstrapConfig": document(None, signed_map(None, None, params))}
    if pems is not None:
        sections["vendorCfg.Certificates"] = certificates_section(pems)
    if client:
        if client[0] is not None:
            sections["client.certificate"] = client[0]
        if client[1] is not None:
            sections["client.key"] = client[1]
    return package(sections)


def certificates_section(pems):
    """The "vendorCfg.Certificates" section over trust certificates (PEM)."""
    return bed.encode({"certificates": [{"ziz/PEM-certificate": p} for p in pems]})


def read_desc(desc_path, need_bootstrap):
    """A bootstrap configuration description: lines "ca <PEM file relative to
    the description>", "bootstrap <address>", "count <documents per server>"
    (default: the number of bootstrap lines), "discovery <address>" (empty:
    none), "maxage <seconds>", "param <name> <value>", "sign <certificate
    PEM> <key PEM>" and "sigfirst" (the signature key before the signed
    map); blank lines and "#" comments are skipped."""
    base = os.path.dirname(os.path.abspath(desc_path))
    desc = {"pems": [], "uris": [], "params": [], "discovery": None, "count": None,
            "sign": None, "maxage": None, "sig_first": False}
    with open(desc_path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            word, _, rest = line.partition(" ")
            rest = rest.strip()
            if word == "ca":
                with open(os.path.join(base, rest)) as c:
                    desc["pems"].append(c.read())
            elif word == "bootstrap":
                desc["uris"].append(rest)
            elif word == "count":
                desc["count"] = int(rest)
            elif word == "discovery":
                desc["discovery"] = rest
            elif word == "sigfirst" and not rest:
                desc["sig_first"] = True
            elif word == "maxage":
                desc["maxage"] = int(rest)
            elif word == "param":
                n, _, v = rest.partition(" ")
                desc["params"].append((n, v.strip()))
            elif word == "sign":
                cert_file, _, key_file = rest.partition(" ")
                desc["sign"] = (os.path.join(base, cert_file), os.path.join(base, key_file.strip()))
            else:
                raise SystemExit("%s: unknown line %r" % (desc_path, line))
    if need_bootstrap and (not desc["pems"] or not desc["uris"]):
        raise SystemExit("%s: needs at least one ca and one bootstrap line" % desc_path)
    return desc


def desc_document(desc):
    """The encoded bootstrap document of a description, signed when it names
    a signer (its certificate is the document's "certificates")."""
    key, chain, algorithm = None, None, None
    if desc["sign"]:
        with open(desc["sign"][0]) as f:
            chain = f.read()
        with open(desc["sign"][1], "rb") as f:
            key = serialization.load_pem_private_key(f.read(), None)
        algorithm = "ziz/rsapss-sha256"
    inner = signed_map(chain, algorithm, desc["params"])
    inner["btp/bootstrap-uris"] = desc["uris"]
    if desc["discovery"] is not None:
        inner["btp/initial-discovery-uri"] = desc["discovery"]
    inner["btp/config-count"] = desc["count"] if desc["count"] is not None else len(desc["uris"])
    if desc["maxage"] is not None:
        inner["btp/max-age-secs"] = desc["maxage"]
    return document(key, inner, sig_first=desc["sig_first"])


def desc_package(desc):
    sections = {
        "vendorCfg.BootstrapConfig": desc_document(desc),
        "vendorCfg.Certificates": certificates_section(desc["pems"]),
    }
    return package(sections)


def write_atomically(out_path, data):
    tmp = out_path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, out_path)


def cloud_config(desc_path, out_path):
    """The program's built-in configuration from its description."""
    write_atomically(out_path, desc_package(read_desc(desc_path, True)))


def main(argv):
    if len(argv) == 4 and argv[1] == "--cloud-config":
        cloud_config(argv[2], argv[3])
        return 0
    if len(argv) == 4 and argv[1] == "--package":
        write_atomically(argv[3], desc_package(read_desc(argv[2], False)))
        return 0
    if len(argv) == 4 and argv[1] == "--document":
        write_atomically(argv[3], desc_document(read_desc(argv[2], False)))
        return 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    d = argv[1]
    make_packages(d)
    make_bootstrap(d)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

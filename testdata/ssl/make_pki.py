#!/usr/bin/env python3
"""Makes the certificate tests' small PKI in the directory given as the
only argument: a root and an intermediate CA, leaves for "localhost" and
their variants (usages, validity, weak signature and key, names), a chain
longer than 8, certificates for the name formatter and the extension
walkers, and private keys in several forms. Validity windows are relative
to the current time; "times.txt" records the reference time."""

import base64
import datetime
import ipaddress
import os
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, padding, rsa, x25519
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID, ObjectIdentifier

try:
    from cryptography.x509.name import _ASN1Type
except ImportError:  # older layouts
    from cryptography.x509 import _ASN1Type  # type: ignore

OUT = sys.argv[1]
NOW = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
DAY = datetime.timedelta(days=1)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def der(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + head + body


def pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def ec_key(curve=None):
    return ec.generate_private_key(curve or ec.SECP256R1())


def key_pem(key, fmt=serialization.PrivateFormat.TraditionalOpenSSL, enc=None):
    return key.private_bytes(serialization.Encoding.PEM, fmt,
                             enc or serialization.NoEncryption())


def name(cn, org="Zz Test"):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, org),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def build(subject, issuer, key, signer, *, ca=False, days=(-1, 365), san=None,
          eku=None, ku=None, digest=None, extra=(), self_signed=False):
    b = (x509.CertificateBuilder()
         .subject_name(subject)
         .issuer_name(subject if self_signed else issuer)
         .public_key(key.public_key())
         .serial_number(x509.random_serial_number())
         .not_valid_before(NOW + days[0] * DAY)
         .not_valid_after(NOW + days[1] * DAY))
    b = b.add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
    if san is not None:
        b = b.add_extension(x509.SubjectAlternativeName(san), critical=False)
    if eku is not None:
        b = b.add_extension(x509.ExtendedKeyUsage(eku), critical=False)
    if ku is not None:
        b = b.add_extension(ku, critical=True)
    for ext in extra:
        b = b.add_extension(ext, critical=False)
    if isinstance(signer, ed25519.Ed25519PrivateKey):
        return b.sign(signer, None)
    return b.sign(signer, digest or hashes.SHA256())


def key_usage(**bits):
    fields = ["digital_signature", "content_commitment", "key_encipherment",
              "data_encipherment", "key_agreement", "key_cert_sign", "crl_sign",
              "encipher_only", "decipher_only"]
    return x509.KeyUsage(**{f: bits.get(f, False) for f in fields})


CA_KU = key_usage(key_cert_sign=True, crl_sign=True)
SERVER = [ExtendedKeyUsageOID.SERVER_AUTH, ExtendedKeyUsageOID.CLIENT_AUTH]
LOCAL_SAN = [x509.DNSName("localhost"),
             x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
             x509.IPAddress(ipaddress.ip_address("::1"))]
SIG_KU = key_usage(digital_signature=True)
NC_NAME = name("Zz Test Constrained")


def main():
    os.makedirs(OUT, exist_ok=True)
    write("times.txt", b"%d\n" % int(NOW.timestamp()))

    root_key = ec_key()
    root = build(name("Zz Test Root"), None, root_key, root_key, ca=True,
                 days=(-365, 3650), ku=CA_KU, self_signed=True)
    write("root.pem", pem(root))
    int_key = ec_key()
    inter = build(name("Zz Test Intermediate"), root.subject, int_key, root_key, ca=True,
                  days=(-365, 3000), ku=CA_KU)
    write("int.pem", pem(inter))

    def leaf(file, cn="localhost", *, key=None, signer=int_key, issuer=inter, **kw):
        key = key or ec_key()
        kw.setdefault("san", LOCAL_SAN)
        kw.setdefault("eku", SERVER)
        kw.setdefault("ku", SIG_KU)
        cert = build(name(cn), issuer.subject, key, signer, **kw)
        write(file, pem(cert))
        # Every leaf can serve a TLS test peer: its key beside it.
        write(file[:-4] + ".key", key_pem(key))
        return cert, key

    _, leaf_key = leaf("leaf.pem")
    write("leaf.key", key_pem(leaf_key))
    leaf("leaf-noeku.pem", eku=None)
    leaf("leaf-clientonly.pem", eku=[ExtendedKeyUsageOID.CLIENT_AUTH])
    leaf("leaf-certsign.pem", ku=key_usage(key_cert_sign=True))
    leaf("leaf-noku.pem", ku=None)
    leaf("leaf-expired.pem", days=(-30, -1))
    leaf("leaf-future.pem", days=(30, 365))
    # SHA-1 signatures: the builder refuses them, so the leaf is signed by an
    # RSA intermediate with SHA-256 and its signature is then made again
    # over SHA-1 (both algorithm identifiers have the same length).
    rsa_int_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    rsa_int = build(name("Zz Test RSA Intermediate"), root.subject, rsa_int_key, root_key,
                    ca=True, days=(-365, 3000), ku=CA_KU)
    write("int-rsa.pem", pem(rsa_int))
    sha256_rsa = bytes.fromhex("2a864886f70d01010b")
    sha1_rsa = bytes.fromhex("2a864886f70d010105")
    c, _ = leaf("leaf-sha1.pem", signer=rsa_int_key, issuer=rsa_int)
    tbs = c.tbs_certificate_bytes
    assert tbs.count(sha256_rsa) == 1
    tbs = tbs.replace(sha256_rsa, sha1_rsa)
    sig = rsa_int_key.sign(tbs, padding.PKCS1v15(), hashes.SHA1())
    alg = der(0x30, der(0x06, sha1_rsa) + b"\x05\x00")
    write("leaf-sha1.pem", pem(x509.load_der_x509_certificate(
        der(0x30, tbs + alg + der(0x03, b"\x00" + sig)))))
    leaf("leaf-sha256-rsaint.pem", signer=rsa_int_key, issuer=rsa_int)
    rsa1024 = rsa.generate_private_key(public_exponent=65537, key_size=1024)
    leaf("leaf-rsa1024.pem", key=rsa1024)
    rsa2048 = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    leaf("leaf-rsa.pem", key=rsa2048)
    write("rsa2048.key", key_pem(rsa2048))
    leaf("eku-codesign.pem", "Code Signing CA", eku=[ExtendedKeyUsageOID.CODE_SIGNING],
         ku=CA_KU, ca=True)

    # A server name that differs from "localhost" in letter case alone, with
    # no extended key usage: mbedTLS's name check passes it, the host-name
    # verifier does not.
    leaf("leaf-upper-noeku.pem", "LOCALHOST", san=[x509.DNSName("LOCALHOST")], eku=None)

    # A leaf signed by an Ed25519 CA: mbedTLS of this line knows no such
    # signature and keeps an empty certificate in the peer's chain.
    ed_key = ed25519.Ed25519PrivateKey.generate()
    ed_ca = build(name("Zz Ed25519 CA"), None, ed_key, ed_key, ca=True, days=(-365, 3000),
                  ku=CA_KU, self_signed=True)
    write("ed25519-ca.pem", pem(ed_ca))
    leaf("leaf-ed25519-signed.pem", signer=ed_key, issuer=ed_ca)

    # Self-signed "localhost" that no store holds.
    ss_key = ec_key()
    write("selfsigned.pem", pem(build(name("localhost"), None, ss_key, ss_key, san=LOCAL_SAN,
                                      eku=SERVER, ku=SIG_KU, self_signed=True)))

    # Host-name cases.
    leaf("cn-only.pem", san=None)
    two_cn = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost"),
                        x509.NameAttribute(NameOID.COMMON_NAME, "localhost")])
    k = ec_key()
    write("cn-two.pem", pem(build(two_cn, inter.subject, k, int_key, eku=SERVER)))
    leaf("cn-other-dns.pem", san=[x509.DNSName("other.example")])
    leaf("ip-as-dns.pem", "127.0.0.1", san=[x509.DNSName("127.0.0.1")])

    # Chain of 11: root, ten intermediates, leaf.
    signer, issuer = root_key, root
    for i in range(1, 11):
        k = ec_key()
        c = build(name("Zz Chain %d" % i), issuer.subject, k, signer, ca=True,
                  days=(-365, 3000), ku=CA_KU)
        write("chain-%d.pem" % i, pem(c))
        signer, issuer = k, c
    leaf("chain-leaf.pem", signer=signer, issuer=issuer)

    # Names and extensions.
    dn = x509.Name([
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.COUNTRY_NAME, "DE")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.DOMAIN_COMPONENT, "example")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "#Hash, Inc.")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, " lead")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.LOCALITY_NAME, "trail ")]),
        x509.RelativeDistinguishedName([
            x509.NameAttribute(NameOID.TITLE, "a+b"),
            x509.NameAttribute(NameOID.SERIAL_NUMBER, "42")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(
            ObjectIdentifier("2.5.4.97"), "VATDE-123")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(
            NameOID.STATE_OR_PROVINCE_NAME, "Bay\u00e9rn", _type=_ASN1Type.BMPString)]),
        x509.RelativeDistinguishedName([x509.NameAttribute(
            NameOID.COMMON_NAME, "M\u00fcller <\"x\";\\>")]),
    ])
    names_key = ec_key()
    aia = x509.AuthorityInformationAccess([
        x509.AccessDescription(x509.AuthorityInformationAccessOID.OCSP,
                               x509.UniformResourceIdentifier("http://ocsp.example/")),
        x509.AccessDescription(x509.AuthorityInformationAccessOID.CA_ISSUERS,
                               x509.UniformResourceIdentifier("http://ca.example/ca.crt")),
        x509.AccessDescription(x509.AuthorityInformationAccessOID.OCSP,
                               x509.UniformResourceIdentifier("ftp://ocsp.example/")),
        x509.AccessDescription(x509.AuthorityInformationAccessOID.OCSP,
                               x509.UniformResourceIdentifier("https://ocsp2.example/")),
    ])
    crl = x509.CRLDistributionPoints([
        x509.DistributionPoint([x509.UniformResourceIdentifier("http://crl.example/a.crl"),
                                x509.UniformResourceIdentifier("ftp://crl.example/skip"),
                                x509.UniformResourceIdentifier("ldap://ldap.example/cn=x")],
                               None, None, None),
        x509.DistributionPoint([x509.UniformResourceIdentifier("ldaps://ldap.example/y")],
                               None, None, None),
    ])
    san = [x509.DNSName("names.example"), x509.RFC822Name("someone@names.example"),
           x509.IPAddress(ipaddress.ip_address("192.0.2.1")),
           x509.IPAddress(ipaddress.ip_address("2001:db8::1")),
           x509.OtherName(ObjectIdentifier("1.3.6.1.4.1.311.20.2.3"),
                          b"\x0c\x08user@upn"),
           x509.UniformResourceIdentifier("https://names.example/")]
    names = build(dn, inter.subject, names_key, int_key, san=san,
                  eku=[ExtendedKeyUsageOID.SERVER_AUTH, ObjectIdentifier("1.2.3.4.5")],
                  ku=key_usage(digital_signature=True, key_agreement=True, decipher_only=True),
                  extra=[aia, crl])
    write("names.pem", pem(names))

    def raw_ext(oid, der):
        return x509.UnrecognizedExtension(ObjectIdentifier(oid), der)

    def crl_cert(file, points):
        leaf(file, extra=[x509.CRLDistributionPoints(points)])

    uri = x509.UniformResourceIdentifier
    crl_cert("crl-reasons.pem", [x509.DistributionPoint(
        [uri("http://crl.example/r.crl")], None,
        frozenset([x509.ReasonFlags.key_compromise]), None)])
    crl_cert("crl-nourl.pem", [x509.DistributionPoint([uri("ftp://crl.example/f.crl")],
                                                      None, None, None)])
    crl_cert("crl-notes.pem", [
        x509.DistributionPoint([uri("ftp://crl.example/f.crl")], None, None, None),
        x509.DistributionPoint(None, x509.RelativeDistinguishedName(
            [x509.NameAttribute(NameOID.COMMON_NAME, "crl")]), None, None),
        x509.DistributionPoint(None, None, frozenset([x509.ReasonFlags.key_compromise]),
                               [x509.DNSName("crl-issuer.example")]),
        x509.DistributionPoint(None, None, None, [x509.DNSName("crl-issuer.example")]),
    ])
    leaf("crl-empty.pem", extra=[raw_ext("2.5.29.31", b"\x30\x00")])
    # A 5-byte iPAddress between two DNS names.
    leaf("badip.pem", san=None, extra=[raw_ext(
        "2.5.29.17",
        b"\x30\x26\x82\x0ebefore.example\x87\x05\x01\x02\x03\x04\x05\x82\x0dafter.example")])

    # A CA whose issuer name holds bytes that are not UTF-8 (the signature
    # no longer matches, which a trust anchor does not need), and a leaf
    # under it.
    odd_key = ec_key()
    odd = build(name("Zz Odd Issuer CA"), x509.Name([x509.NameAttribute(NameOID.COMMON_NAME,
                                                                        "zzBADzz")]),
                odd_key, odd_key, ca=True, days=(-365, 3000), ku=CA_KU)
    raw = odd.public_bytes(serialization.Encoding.DER)
    assert raw.count(b"zzBADzz") == 1
    assert len(b"\xffzBADzz") == len(b"zzBADzz")
    raw = raw.replace(b"zzBADzz", b"\xffzBADzz")
    b64 = base64.encodebytes(raw).replace(b"\n", b"")
    write("odd-issuer-ca.pem", b"-----BEGIN CERTIFICATE-----\n" +
          b"".join(b64[i:i + 64] + b"\n" for i in range(0, len(b64), 64)) +
          b"-----END CERTIFICATE-----\n")
    leaf("leaf-odd-issuer.pem", signer=odd_key, issuer=odd)

    # Name constraints. Two intermediates with one subject and one key,
    # the constraint non-critical in one and critical in the other, so
    # that every "nc-" leaf chains to either: permitted DNS "localhost" and
    # "permitted.test", IP 127.0.0.0/8 and ::1; excluded DNS
    # "bad.permitted.test" and IP 127.0.0.99.
    nc_key = ec_key()
    ip_net = ipaddress.ip_network
    nc = x509.NameConstraints(
        permitted_subtrees=[x509.DNSName("localhost"), x509.DNSName("permitted.test"),
                            x509.IPAddress(ip_net("127.0.0.0/8")),
                            x509.IPAddress(ip_net("::1/128"))],
        excluded_subtrees=[x509.DNSName("bad.permitted.test"),
                           x509.IPAddress(ip_net("127.0.0.99/32"))])

    def constrained_ca(file, subject, constraint, critical):
        cert = (x509.CertificateBuilder()
                .subject_name(subject).issuer_name(root.subject)
                .public_key(nc_key.public_key() if subject == NC_NAME else k_other.public_key())
                .serial_number(x509.random_serial_number())
                .not_valid_before(NOW - 365 * DAY).not_valid_after(NOW + 3000 * DAY)
                .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                .add_extension(CA_KU, critical=True)
                .add_extension(constraint, critical=critical)
                .sign(root_key, hashes.SHA256()))
        write(file, pem(cert))
        return cert

    k_other = ec_key()
    nc_int = constrained_ca("nc-int.pem", NC_NAME, nc, False)
    constrained_ca("nc-int-crit.pem", NC_NAME, nc, True)
    dns, ip = x509.DNSName, lambda a: x509.IPAddress(ipaddress.ip_address(a))
    local = [dns("localhost"), ip("127.0.0.1")]
    for file, names in (
            ("nc-ok.pem", local + [dns("www.permitted.test"), dns("Permitted.TEST"),
                                   ip("::1")]),
            ("nc-outside.pem", local + [dns("evil.example")]),
            ("nc-suffix.pem", local + [dns("notpermitted.test")]),
            ("nc-excluded.pem", local + [dns("x.bad.permitted.test")]),
            ("nc-wildcard.pem", local + [dns("*.permitted.test")]),
            ("nc-ip-outside.pem", local + [ip("10.0.0.1")]),
            ("nc-ip-excluded.pem", local + [ip("127.0.0.99")]),
            ("nc-ip6-outside.pem", local + [ip("::2")])):
        leaf(file, signer=nc_key, issuer=nc_int, san=names)
    # No DNS names: the common name is the name a host is matched with.
    leaf("nc-cn-ok.pem", "www.permitted.test", signer=nc_key, issuer=nc_int, san=None)
    leaf("nc-cn-outside.pem", "evil.example", signer=nc_key, issuer=nc_int, san=None)
    # Sub-CAs below the constrained intermediate, each with a "localhost"
    # leaf (nc-sub-<x>-leaf) and a chain file of the sub-CA and the
    # intermediate (nc-sub-<x>-chain): the constraints bind the sub-CA's
    # own alternative names too. Inside, outside, excluded, an address
    # outside; a host-like common name outside with no alternative name (a
    # CA's common name is not judged); and a self-issued sub-CA (the
    # intermediate's own subject) with a name outside, which is passed over.
    for tag, cn, names in (
            ("in", "Zz Test Sub Inside", [dns("ca.permitted.test")]),
            ("out", "Zz Test Sub Outside", [dns("ca.evil.example")]),
            ("excl", "Zz Test Sub Excluded", [dns("ca.bad.permitted.test")]),
            ("ip", "Zz Test Sub Address", [ip("10.0.0.1")]),
            ("cn", "ca.evil.example", None),
            ("self", None, [dns("ca.evil.example")])):
        sub_key = ec_key()
        subject = NC_NAME if cn is None else name(cn)
        # Key identifiers tell the self-issued one from its issuer.
        ids = [x509.SubjectKeyIdentifier.from_public_key(sub_key.public_key()),
               x509.AuthorityKeyIdentifier.from_issuer_public_key(nc_key.public_key())]
        sub = build(subject, nc_int.subject, sub_key, nc_key, ca=True, days=(-365, 3000),
                    ku=CA_KU, san=names, extra=ids)
        write("nc-sub-%s-chain.pem" % tag, pem(sub) + pem(nc_int))
        leaf("nc-sub-%s-leaf.pem" % tag, signer=sub_key, issuer=sub,
             extra=[x509.AuthorityKeyIdentifier.from_issuer_public_key(sub_key.public_key())])
    # A CA constrained to DNS names under allowed.test: a leaf whose only
    # alternative name is an IP address, with a common name that is no host
    # name, has no name the constraint judges.
    allowed = x509.NameConstraints(permitted_subtrees=[x509.DNSName(".allowed.test")],
                                   excluded_subtrees=None)
    dns_int = constrained_ca("nc-dns-int.pem", name("Zz Test DNS Constrained"), allowed, True)
    leaf("nc-dns-ipleaf.pem", "nc_dns_ipleaf", signer=k_other, issuer=dns_int,
         san=[ip("127.0.0.1")])
    # Without alternative names: a common name no host can match (a single
    # label other than "localhost") is not judged; one with a "_" is.
    leaf("nc-cn-plain.pem", "intranet", signer=nc_key, issuer=nc_int, san=None)
    leaf("nc-cn-underscore.pem", "evil_host.example", signer=nc_key, issuer=nc_int, san=None)
    # Two CAs with one subject and one key, both permitting DNS names in
    # example.test, the second also excluding "localhost"; leaves whose
    # common name lies outside and that have no DNS alternative name.
    ex_name = name("Zz Test Example Constrained")
    ex_permitted = [x509.DNSName("example.test")]
    ex_int = constrained_ca("nc-ex-int.pem", ex_name, x509.NameConstraints(
        permitted_subtrees=ex_permitted, excluded_subtrees=None), True)
    constrained_ca("nc-ex-excl-int.pem", ex_name, x509.NameConstraints(
        permitted_subtrees=ex_permitted, excluded_subtrees=[x509.DNSName("localhost")]), True)
    for file, cn, names in (
            ("nc-ex-localhost.pem", "localhost", None),
            ("nc-ex-underscore.pem", "x_y.victim.test", None),
            ("nc-ex-otherforms.pem", "www.victim.test",
             [ip("127.0.0.1"), x509.RFC822Name("admin@example.test"),
              x509.UniformResourceIdentifier("https://www.example.test/")]),
            # Inside: by common name, and an address-only leaf whose common
            # name is its address.
            ("nc-ex-cn-ok.pem", "www.example.test", None),
            ("nc-ex-ipcn.pem", "127.0.0.1", [ip("127.0.0.1")])):
        leaf(file, cn, signer=k_other, issuer=ex_int, san=names)
    # A constraint on e-mail addresses, which is not checked: the chain is
    # refused.
    mail = x509.NameConstraints(permitted_subtrees=[x509.RFC822Name("permitted.test")],
                                excluded_subtrees=None)
    mail_int = constrained_ca("nc-mail-int.pem", name("Zz Test Mail Constrained"), mail, False)
    leaf("nc-mail-leaf.pem", signer=k_other, issuer=mail_int)

    # Keys and certificates on other curves.
    for curve, tag in ((ec.SECP384R1(), "p384"), (ec.SECP192R1(), "p192"),
                       (ec.BrainpoolP256R1(), "bp256"), (ec.SECP256K1(), "k256")):
        _, k = leaf("leaf-%s.pem" % tag, key=ec_key(curve))
        write("%s.key" % tag, key_pem(k))
    write("ec256.key", key_pem(leaf_key))
    write("ec256-pkcs8.key", key_pem(leaf_key, serialization.PrivateFormat.PKCS8))
    # A P-256 scalar whose first byte is zero (shorter than the field).
    while True:
        k = ec_key()
        if k.private_numbers().private_value < (1 << 248):
            break
    write("ec256-short.key", key_pem(k))
    write("ec256-short.pub", k.public_key().public_bytes(
        serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint).hex().encode())
    # A Curve25519 key (mbedTLS of this line reads no such key).
    write("x25519.key", key_pem(x25519.X25519PrivateKey.generate(),
                                serialization.PrivateFormat.PKCS8))
    rsa2047 = rsa.generate_private_key(public_exponent=65537, key_size=2047)
    write("rsa2047.key", key_pem(rsa2047))
    # Encrypted PKCS#8 (PBES2, PBKDF2 and triple DES) through openssl.
    subprocess.run(["openssl", "pkcs8", "-topk8", "-v2", "des3", "-passout", "pass:secret",
                    "-in", os.path.join(OUT, "ec256-pkcs8.key"),
                    "-out", os.path.join(OUT, "enc-pkcs8.key")], check=True)

if __name__ == "__main__":
    main()

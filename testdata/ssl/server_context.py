"""The TLS 1.2 server context the loopback test servers share."""

import ssl
import tempfile


def tls12_server_context(cert, key, chain=None, ciphers=None):
    """A server context limited to TLS 1.2, serving cert (with chain appended)."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    if ciphers:
        ctx.set_ciphers(ciphers)
    with open(cert, "rb") as f:
        pem = f.read()
    if chain:
        with open(chain, "rb") as f:
            pem += f.read()
    with tempfile.NamedTemporaryFile(suffix=".pem") as combined:
        combined.write(pem)
        combined.flush()
        ctx.load_cert_chain(combined.name, key)
    return ctx

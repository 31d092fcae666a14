#!/usr/bin/env python3
"""A TLS 1.2 test server for the TLS stream tests, on a loopback port it
chooses. It writes "PORT <n>" on standard output once it listens, then,
for every connection, "SNI <name>" ("SNI -" when the client sent none)
after the handshake and "CLOSED" once it has ended the connection.
Connections are served one thread each until the
process is ended.

Modes:
  echo     sends back every byte it receives until the client ends.
  reply    reads one line, then sends --bytes bytes (a repeating pattern)
           and ends the connection: with close_notify (--close notify) or
           by closing the socket without it (--close abrupt); or keeps it
           open until the client ends it (--close keep).
"""

import argparse
import os
import socket
import ssl
import sys
import threading

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_context import tls12_server_context  # noqa: E402

PATTERN = bytes(range(256)) * 256


def pattern(n):
    out = bytearray()
    while len(out) < n:
        out += PATTERN[:n - len(out)]
    return bytes(out)


def serve(conn, args):
    try:
        if args.mode == "echo":
            while True:
                data = conn.recv(262144)
                if not data:
                    break
                conn.sendall(data)
            try:
                conn.unwrap()
            except (OSError, ssl.SSLError):
                pass
            return
        line = b""
        while not line.endswith(b"\n"):
            data = conn.recv(4096)
            if not data:
                return
            line += data
        conn.sendall(pattern(args.bytes))
        if args.close == "keep":
            while conn.recv(4096):
                pass
        elif args.close == "notify":
            # Sends close_notify without waiting for the client's.
            conn.setblocking(False)
            try:
                conn.unwrap()
            except (OSError, ssl.SSLError):
                pass
    except (OSError, ssl.SSLError) as e:
        print("ERROR %s" % e, flush=True)
    finally:
        conn.close()
        print("CLOSED", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--chain", default=None)
    ap.add_argument("--mode", choices=["echo", "reply"], default="echo")
    ap.add_argument("--bytes", type=int, default=0)
    ap.add_argument("--close", choices=["notify", "abrupt", "keep"], default="notify")
    args = ap.parse_args()

    ctx = tls12_server_context(args.cert, args.key, args.chain)

    def sni(sslobj, name, _ctx):
        sslobj.zz_sni = name

    ctx.sni_callback = sni

    lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    lsock.bind(("127.0.0.1", 0))
    lsock.listen(16)
    print("PORT %d" % lsock.getsockname()[1], flush=True)
    while True:
        raw, _ = lsock.accept()
        try:
            conn = ctx.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError) as e:
            print("ERROR %s" % e, flush=True)
            raw.close()
            continue
        name = getattr(conn, "zz_sni", None)
        print("SNI %s" % (name or "-"), flush=True)
        threading.Thread(target=serve, args=(conn, args), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)

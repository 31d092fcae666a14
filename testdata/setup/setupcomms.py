#!/usr/bin/env python3
"""Both ends of the wizard's single-instance channel, for tests.

The channel is a unix-domain stream socket. The server greets each client
with four raw bytes (5E 7C BC 03); the client then sends named messages,
each one frame sequence (big-endian u16 header per frame: bit 15 = last
frame, bits 0-14 = payload length, at most 32766), whose payload starts
with the name (u8 length, bytes) followed by the fields; "uri" carries one
string (big-endian u32 length, bytes).

Fake servers (each prints "ready" on stdout once it listens and
"connection" for each client, then serves until killed):

    setupcomms.py serve PATH                     # right greeting, reads on
    setupcomms.py serve PATH --greeting 00000001 # a wrong greeting
    setupcomms.py serve PATH --silent            # accepts, never greets
    setupcomms.py serve PATH --record FILE       # appends what clients send
    setupcomms.py serve PATH --close             # closes after the greeting

Clients:

    setupcomms.py reset PATH N                   # N connect-and-reset clients
    setupcomms.py send PATH fg                   # greeting (hex) on stdout
    setupcomms.py send PATH uri --text T         # a "uri" message
    setupcomms.py send PATH uri --length N       # "uri" with N bytes of "u"
    setupcomms.py send PATH other                # any name, empty body

A client exits 1 with the reason on stderr when it cannot connect or gets
no greeting.
"""

import argparse
import os
import socket
import struct
import sys

GREETING = bytes.fromhex("5e7cbc03")
MAX_FRAME = 32766


def listen(path):
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(path)
    os.chmod(path, 0o666)
    sock.listen(16)
    return sock


def serve(args):
    sock = listen(args.path)
    greeting = bytes.fromhex(args.greeting)
    print("ready", flush=True)
    held = []
    while True:
        conn, _ = sock.accept()
        print("connection", flush=True)
        if args.silent:
            held.append(conn)  # open, never answered
            continue
        try:
            conn.sendall(greeting)
            while not args.close:
                data = conn.recv(65536)
                if not data:
                    break
                if args.record:
                    with open(args.record, "ab") as f:
                        f.write(data)
        except OSError:
            pass
        conn.close()


def reset(args):
    for _ in range(args.count):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.connect(args.path)
        sock.close()


def frames(payload):
    out = b""
    while True:
        part, payload = payload[:MAX_FRAME], payload[MAX_FRAME:]
        out += struct.pack(">H", len(part) | (0 if payload else 0x8000)) + part
        if not payload:
            return out


def message(name, body=b""):
    n = name.encode()
    return frames(bytes([len(n)]) + n + body)


def send(args):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(10)
    try:
        sock.connect(args.path)
        greeting = b""
        while len(greeting) < 4:
            data = sock.recv(4 - len(greeting))
            if not data:
                break
            greeting += data
    except OSError as e:
        sys.exit("setupcomms.py: %s" % e)
    if len(greeting) != 4:
        sys.exit("setupcomms.py: no greeting")
    print(greeting.hex(), flush=True)
    body = b""
    if args.name == "uri":
        text = args.text.encode() if args.text is not None else b"u" * args.length
        body = struct.pack(">I", len(text)) + text
    sock.sendall(message(args.name, body))
    sock.close()


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("serve")
    s.add_argument("path")
    s.add_argument("--greeting", default=GREETING.hex())
    s.add_argument("--silent", action="store_true")
    s.add_argument("--close", action="store_true")
    s.add_argument("--record")
    r = sub.add_parser("reset")
    r.add_argument("path")
    r.add_argument("count", type=int)
    c = sub.add_parser("send")
    c.add_argument("path")
    c.add_argument("name")
    c.add_argument("--text")
    c.add_argument("--length", type=int, default=0)
    args = p.parse_args()
    {"serve": serve, "reset": reset, "send": send}[args.cmd](args)


if __name__ == "__main__":
    main()

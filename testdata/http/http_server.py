#!/usr/bin/env python3
"""A scripted HTTP/1.1 server for the HTTP client tests and the download
benchmark, on a loopback port it chooses; TLS 1.2 with --cert/--key (and
--chain), plain TCP without. It prints "PORT <n>" once it listens, then
"ACCEPT" for every connection, "REQUEST <method> <target>" for every
request head read, "SHA256 <hex>" for every /file body it sent (unless --no-digest) and
"CLOSED" when it has ended a connection. Connections are kept open between
requests and served one thread each until the process ends.

Targets:
  /file/<n>         200, Content-Length n, n pattern bytes
  /chunked          200, chunked body "hello, world" in three chunks and a
                    trailer field
  /status/<n>       status n, Content-Length 5, "hello" (none for HEAD)
  /length/<n>       200 announcing Content-Length n, then the connection
                    is closed without a body byte
  /echo             200, the request body sent back (Content-Type kept)
  /early            200 "early" before the request body is read; nothing
                    more is read from the connection
  /raw/<name>       a canned response from RAW (then, unless it says
                    otherwise, the connection stays open)
  /dir/<path>       200, the file <path> of the --dir directory (404 when
                    it is not a file there)
  /dirchunked/<path>  the same file as a chunked body (pieces of 4000 bytes)
  /hold/<path>      the file of /dir/ with its length, but only its first half
                    at once; then "HELD <path>", and the rest once a file
                    <path>.go exists in the --dir directory
  /holdchunked/<path>  the same as a chunked body without a length
  /trickle/<ms>/<path>  the file of /dir/ with its length, one byte every
                    <ms> milliseconds
  /quiet/<ms>/<path>  nothing for <ms> milliseconds after the request, then
                    the file of /dir/ (a server or proxy that thinks first)
  /flood/<name>     the head from FLOOD, then its unit over and over, as
                    fast as the client takes it, until the client goes;
                    then "FLOODED <bytes>"
  anything else     404
A HEAD request is answered with the head alone.
"""

import argparse
import hashlib
import os
import socket
import ssl
import sys
import threading

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ssl"))
from server_context import tls12_server_context  # noqa: E402

PATTERN = bytes((i * 7 + 3) & 255 for i in range(65536))

LOCK = threading.Lock()


def say(text):
    with LOCK:
        print(text, flush=True)


# name: (bytes to send, what to do after: "keep", "close" or "stall")
RAW = {
    "chunkext": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                 b"5;ext=1\r\nhello\r\n0\r\n\r\n", "keep"),
    "gzipchunked": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                    b"5\r\nhello\r\n0\r\n\r\n", "keep"),
    "nolength": (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nhello", "close"),
    "badlength": (b"HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello", "close"),
    "http10": (b"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\nhello",
               "keep"),
    "closetoken": (b"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello",
                   "keep"),
    "stall": (b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "stall"),
    "stallhead": (b"HTTP/1.1 200 OK\r\nContent-Le", "stall"),
    "midclose": (b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", "close"),
    "midchunk": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                 b"a\r\n01234", "close"),
    "badchunkend": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                    b"5\r\nhelloXY0\r\n\r\n", "keep"),
    "interim": (b"HTTP/1.1 100 Continue\r\n\r\n"
                b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
                b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello",
                "keep"),
    "switching": (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n"
                  b"Connection: Upgrade\r\n\r\n", "close"),
    "hugechunk": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                  b"6000000\r\nabc", "stall"),
    "badstatus": (b"HTTP/1.1 2000 Nope\r\nContent-Length: 0\r\n\r\n", "close"),
    "interim10": (b"HTTP/1.1 102 Processing\r\n\r\n" * 10 +
                  b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "keep"),
    "badutf8": (b"HTTP/1.1 200 OK\r\nX-Name: caf\xe9 \xff\xfe\r\nContent-Length: 5\r\n\r\nhello",
                "keep"),
}

# name: (head, unit repeated without end)
FLOOD = {
    "interim": (b"", b"HTTP/1.1 102 Processing\r\n\r\n"),
    "chunks": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", b"1\r\nx\r\n"),
}


def flood(conn, head, unit):
    block = unit * (65536 // len(unit))
    sent = 0
    try:
        conn.sendall(head)
        while True:
            conn.sendall(block)
            sent += len(block)
    except OSError:
        pass
    say("FLOODED %d" % sent)


def read_head(conn, buf):
    while b"\r\n\r\n" not in buf:
        data = conn.recv(65536)
        if not data:
            return None, buf
        buf += data
    head, rest = buf.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def respond(conn, status, reason, body, ctype=None, head_only=False, extra=""):
    h = "HTTP/1.1 %d %s\r\n" % (status, reason)
    if ctype:
        h += "Content-Type: %s\r\n" % ctype
    h += "Content-Length: %d\r\n%s\r\n" % (len(body), extra)
    conn.sendall(h.encode() + (b"" if head_only else body))


DIGEST = True


def send_file(conn, n, head_only):
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                 b"Content-Length: %d\r\n\r\n" % n)
    if head_only:
        return
    sha = hashlib.sha256()
    left = n
    chunk = PATTERN * 16  # 1 MiB, a whole number of patterns
    while left > 0:
        piece = chunk[:min(left, len(chunk))]
        if DIGEST:
            sha.update(piece)
        conn.sendall(piece)
        left -= len(piece)
    if DIGEST:
        say("SHA256 %s" % sha.hexdigest())


SERVE_DIR = None


def send_dir_file(conn, target, head_only):
    rel = target.split("/", 2)[2].split("?")[0]
    path = os.path.realpath(os.path.join(SERVE_DIR or "/nonexistent", rel))
    root = os.path.realpath(SERVE_DIR or "/nonexistent")
    if not path.startswith(root + os.sep) or not os.path.isfile(path):
        respond(conn, 404, "Not Found", b"", head_only=head_only)
        return
    with open(path, "rb") as f:
        data = f.read()
    if target.startswith("/dir/"):
        respond(conn, 200, "OK", data, ctype="application/octet-stream", head_only=head_only)
        return
    out = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
    if not head_only:
        for i in range(0, len(data), 4000):
            piece = data[i:i + 4000]
            out += b"%x\r\n" % len(piece) + piece + b"\r\n"
        out += b"0\r\n\r\n"
    conn.sendall(out)


def send_held_file(conn, target):
    """The first half of a --dir file, then the rest once <path>.go exists."""
    chunked = target.startswith("/holdchunked/")
    rel = target.split("/", 2)[2].split("?")[0]
    root = os.path.realpath(SERVE_DIR or "/nonexistent")
    path = os.path.realpath(os.path.join(root, rel))
    if not path.startswith(root + os.sep) or not os.path.isfile(path):
        respond(conn, 404, "Not Found", b"")
        return
    with open(path, "rb") as f:
        data = f.read()
    half = len(data) // 2

    def piece(b):
        return b"%x\r\n" % len(b) + b + b"\r\n" if chunked else b

    if chunked:
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + piece(data[:half]))
    else:
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                     b"Content-Length: %d\r\n\r\n" % len(data) + data[:half])
    say("HELD %s" % rel)
    while not os.path.exists(path + ".go"):
        threading.Event().wait(0.05)
    conn.sendall(piece(data[half:]) + (b"0\r\n\r\n" if chunked else b""))


def send_trickled_file(conn, target):
    """A --dir file with its length, one byte every <ms> milliseconds."""
    _, _, ms, rel = target.split("/", 3)
    root = os.path.realpath(SERVE_DIR or "/nonexistent")
    path = os.path.realpath(os.path.join(root, rel.split("?")[0]))
    if not path.startswith(root + os.sep) or not os.path.isfile(path):
        respond(conn, 404, "Not Found", b"")
        return
    with open(path, "rb") as f:
        data = f.read()
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                 b"Content-Length: %d\r\n\r\n" % len(data))
    for i in range(len(data)):
        threading.Event().wait(int(ms) / 1000.0)
        conn.sendall(data[i:i + 1])


def serve(conn):
    buf = bytearray()  # grows in place: a large body arrives in many small reads
    try:
        while True:
            head, buf = read_head(conn, buf)
            if head is None:
                return
            lines = head.split("\r\n")
            method, target, _ = (lines[0].split(" ") + ["", ""])[:3]
            fields = {}
            for line in lines[1:]:
                name, _, value = line.partition(":")
                fields[name.strip().lower()] = value.strip()
            length = int(fields.get("content-length", "0"))
            if target == "/early":
                # Answers before reading the request body, then reads
                # nothing more: the body never fits.
                say("REQUEST %s %s" % (method, target))
                respond(conn, 200, "OK", b"early")
                threading.Event().wait()
            while len(buf) < length:
                data = conn.recv(65536)
                if not data:
                    return
                buf += data
            body, buf = bytes(buf[:length]), buf[length:]
            say("REQUEST %s %s" % (method, target))
            head_only = method == "HEAD"
            parts = target.split("/")
            if target.startswith("/file/"):
                send_file(conn, int(parts[2]), head_only)
            elif target == "/chunked":
                conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"5\r\nhello\r\n2\r\n, \r\n0x5\r\nworld\r\n0\r\n"
                             b"X-Trailer: yes\r\n\r\n")
            elif target.startswith("/status/"):
                st = int(parts[2])
                respond(conn, st, "Whatever", b"hello", head_only=head_only or st in (204, 304))
            elif target.startswith("/length/"):
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %s\r\n\r\n" % parts[2].encode())
                return
            elif target == "/echo":
                respond(conn, 200, "OK", body, ctype=fields.get("content-type"))
            elif target.startswith("/dir/") or target.startswith("/dirchunked/"):
                send_dir_file(conn, target, head_only)
            elif target.startswith("/hold/") or target.startswith("/holdchunked/"):
                send_held_file(conn, target)
            elif target.startswith("/trickle/") and len(parts) > 3 and parts[2].isdigit():
                send_trickled_file(conn, target)
            elif target.startswith("/quiet/") and len(parts) > 3 and parts[2].isdigit():
                threading.Event().wait(int(parts[2]) / 1000.0)
                send_dir_file(conn, "/dir/" + target.split("/", 3)[3], head_only)
            elif target.startswith("/flood/") and parts[2] in FLOOD:
                flood(conn, *FLOOD[parts[2]])
                return
            elif target.startswith("/raw/") and parts[2] in RAW:
                data, after = RAW[parts[2]]
                conn.sendall(data)
                if after == "close":
                    return
                if after == "stall":
                    while conn.recv(65536):
                        pass
                    return
            else:
                respond(conn, 404, "Not Found", b"", head_only=head_only)
    except (OSError, ssl.SSLError) as e:
        say("ERROR %s" % e)
    finally:
        try:
            conn.close()
        except OSError:
            pass
        say("CLOSED")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--chain")
    ap.add_argument("--ciphers", default=None)
    ap.add_argument("--no-digest", action="store_true",
                    help="no SHA256 line for /file bodies (the benchmark)")
    ap.add_argument("--dir", help="the directory /dir/ and /dirchunked/ serve")
    args = ap.parse_args()
    global DIGEST, SERVE_DIR
    DIGEST = not args.no_digest
    SERVE_DIR = args.dir

    ctx = None
    if args.cert:
        ctx = tls12_server_context(args.cert, args.key, args.chain, args.ciphers)

    lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    lsock.bind(("127.0.0.1", 0))
    lsock.listen(16)
    say("PORT %d" % lsock.getsockname()[1])
    while True:
        raw, _ = lsock.accept()
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        say("ACCEPT")
        if ctx:
            try:
                raw.settimeout(30)
                conn = ctx.wrap_socket(raw, server_side=True)
                conn.settimeout(None)
            except (OSError, ssl.SSLError) as e:
                say("ERROR %s" % e)
                raw.close()
                continue
        else:
            conn = raw
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)

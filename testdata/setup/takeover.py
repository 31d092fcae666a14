#!/usr/bin/env python3
"""A process of the wizard's own user that tries to take the root helper
over through the launch pipe (road tests).

    takeover.py ROAD_DIR COMMAND [ARG...]

Waits for the pipe name in the fake elevation program's record
(ROAD_DIR/pkexec.args, the argument after "-fork"), connects to the wizard's
socket and takes the 32-byte secret, removes the socket file and listens at
the same name itself. A helper that connects gets the secret; one that then
sends its 32-byte proof is sent a "RunCmd" of COMMAND.

ROAD_DIR/takeover.state tells how far it got: "bound" once its own socket is
in place, then the outcome: "refused" (the helper closed without its proof),
"sent" (the proof came and the command was sent), "no-helper" (nobody came),
or "failed: <reason>".
"""
import os
import socket
import struct
import sys
import time


def state(road, text):
    tmp = os.path.join(road, "takeover.state.tmp")
    with open(tmp, "w") as f:
        f.write(text)
    os.rename(tmp, os.path.join(road, "takeover.state"))


def pipe_name(road, limit):
    path = os.path.join(road, "pkexec.args")
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            lines = open(path).read().split("\n")
        except OSError:
            lines = []
        if "-fork" in lines:
            i = lines.index("-fork")
            if i + 1 < len(lines) and lines[i + 1]:
                return lines[i + 1]
        time.sleep(0.02)
    return None


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def message(name, body):
    """One framed message: the name as a short string, then the body."""
    payload = bytes([len(name)]) + name.encode() + body
    out = b""
    while True:
        part, payload = payload[:0x7FFF], payload[0x7FFF:]
        last = 0x8000 if not payload else 0
        out += struct.pack(">H", last | len(part)) + part
        if not payload:
            return out


def main():
    road, command = sys.argv[1], sys.argv[2:]
    name = pipe_name(road, 20)
    if not name:
        state(road, "failed: no pipe name")
        return 1
    wizard = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    wizard.settimeout(10)
    wizard.connect(name)
    secret = read_exactly(wizard, 32)
    if len(secret) != 32:
        state(road, "failed: no secret (%d bytes)" % len(secret))
        return 1
    os.unlink(name)
    own = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    own.bind(name)
    own.listen(4)
    own.settimeout(20)
    state(road, "bound")
    try:
        helper, _ = own.accept()
    except socket.timeout:
        state(road, "no-helper")
        return 1
    helper.settimeout(10)
    try:
        helper.sendall(secret)
        proof = read_exactly(helper, 32)
    except OSError:
        proof = b""
    if len(proof) != 32:
        state(road, "refused")
        return 0
    body = bytes([len(command)])
    for arg in command:
        b = arg.encode()
        body += struct.pack(">I", len(b)) + b
    helper.sendall(message("RunCmd", body))
    time.sleep(1)
    state(road, "sent")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Client of the automation server of a running program.

The server listens on "/tmp/.ziz-<euid>/<app>.MuiComms.<pid>" while the
program's test features are on (<euid>: the program's effective uid, so a
client run as root finds the socket of a program run as another user). Each command is one line; each reply is its
body lines followed by one empty line ("\\n\\n" alone is an empty result).

    c = MuiClient(pid)
    c.dialogs()                   # {number: name}
    c.ok("click main.buttons.layout.ok")
    c.state("main.name")          # {"shown": "1", ...}
    c.focused("main")             # "buttons.layout.ok", or None
    c.wait(lambda: "2" in c.dialogs(), timeout=10)

From the shell, each reply is printed as its body and an empty line:

    python3 muiclient.py --pid P 'dialogs' 'state 0'
"""

import argparse
import os
import socket
import sys
import time


class MuiError(Exception):
    pass


def server_euid(pid):
    """The effective uid of process pid (its socket lies in that user's
    directory, also when the client runs as root), else our own."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("Uid:"):
                    return int(line.split()[2])
    except (OSError, ValueError, IndexError):
        pass
    return os.geteuid()


class MuiClient:
    def __init__(self, pid, app="ravazidedoraror", path=None, timeout=10):
        self.timeout = timeout
        self.path = path or "/tmp/.ziz-%d/%s.MuiComms.%d" % (server_euid(pid), app, pid)
        self.buf = b""
        deadline = time.monotonic() + timeout
        while True:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.connect(self.path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                sock.close()
                if time.monotonic() > deadline:
                    raise MuiError("no automation server at %s after %gs" % (self.path, timeout))
                time.sleep(0.05)
        self.sock = sock

    def close(self):
        self.sock.close()

    def _line(self, command, deadline):
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise MuiError("timed out waiting for the reply to %r" % command)
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                raise MuiError("timed out waiting for the reply to %r" % command) from None
            if not data:
                raise MuiError("connection closed during %r" % command)
            self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("utf-8", "replace")

    def cmd(self, line, timeout=None):
        """Sends one command line; returns the reply's body lines."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        self.sock.sendall(line.encode("utf-8") + b"\n")
        first = self._line(line, deadline)
        if first == "":
            self._line(line, deadline)  # the closing empty line
            return []
        body = [first]
        while True:
            nxt = self._line(line, deadline)
            if nxt == "":
                return body
            body.append(nxt)

    def ok(self, line, timeout=None):
        """True when the command answered success ("1")."""
        return self.cmd(line, timeout) == ["1"]

    def state(self, ref):
        """The element's state dump as a dict (first word -> rest)."""
        result = {}
        for line in self.cmd("state " + ref):
            key, _, value = line.partition(" ")
            result[key] = value
        return result

    def focused(self, ref):
        """The path of the element holding the keyboard focus at or below
        ref, or None when none does."""
        body = self.cmd("focused " + ref)
        if body == ["0"]:
            raise MuiError("no element %s" % ref)
        return body[0].rsplit(" (", 1)[0] if body else None

    def dialogs(self):
        """{number (text): name} of the registered dialogs."""
        result = {}
        for line in self.cmd("dialogs"):
            number, _, name = line.partition(" ")
            result[number] = name
        return result

    def wait(self, predicate, timeout=None):
        """Asks predicate() until it is true; MuiError after the time-out."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while not predicate():
            if time.monotonic() > deadline:
                raise MuiError("timed out waiting for %s" % getattr(predicate, "__name__", predicate))
            time.sleep(0.05)


def main(argv):
    parser = argparse.ArgumentParser(description="Send commands to a program's automation server.")
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--app", default="ravazidedoraror")
    parser.add_argument("--path")
    parser.add_argument("--timeout", type=float, default=10)
    parser.add_argument("commands", nargs="*")
    args = parser.parse_args(argv)
    try:
        client = MuiClient(args.pid, app=args.app, path=args.path, timeout=args.timeout)
        for command in args.commands:
            for line in client.cmd(command):
                print(line)
            print()
    except MuiError as e:
        print("muiclient: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

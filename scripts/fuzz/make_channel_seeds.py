#!/usr/bin/env python3
"""Writes the seed corpus of one channel fuzz target into a directory:
    make_channel_seeds.py <target> <directory>
Targets: helper_requests (what the wizard sends the elevated helper),
helper_replies (what the helper sends back, with forwarded log lines),
setup_comms (what a second start sends the running wizard) and ctrl_comms
(what the installed server's control channel answers). Every message is
a framed named message: frames of a big-endian u16 header (0x8000 on the
last frame, then the payload length, at most 0x7fff) whose payloads join
into the message's name as a short string followed by its fields.
Deterministic: the same files every run."""

import os
import struct
import sys

MAX_FRAME = 0x7FFF


def short(text):
    data = text.encode() if isinstance(text, str) else text
    return struct.pack(">B", len(data)) + data


def string(text):
    data = text.encode() if isinstance(text, str) else text
    return struct.pack(">I", len(data)) + data


def u8(v):
    return struct.pack(">B", v)


def u16(v):
    return struct.pack(">H", v)


def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def msg(name, body=b""):
    payload = short(name) + body
    out = b""
    while len(payload) > MAX_FRAME:
        out += u16(MAX_FRAME) + payload[:MAX_FRAME]
        payload = payload[MAX_FRAME:]
    return out + u16(0x8000 | len(payload)) + payload


def error(message="", tag=""):
    return short(message) + short(tag)


# ---- what the wizard sends the helper


def run_cmd(args):
    return msg("RunCmd", u8(len(args)) + b"".join(string(a) for a in args))


def settings(pairs):
    return msg("SvrSettings", u16(len(pairs)) + b"".join(string(n) + string(v) for n, v in pairs))


def helper_requests():
    level = msg("setLogLevel", u32(200))
    road = (level + run_cmd(["/usr/bin/dpkg", "-i", "/tmp/.ziz-1000/installer/server.deb"]) +
            msg("GetCapsFeatures") +
            settings([("Authentication", "ZizAuth"), ("Password", "salted"),
                      ("password", "later"), ("EnableAnalytics", "0")]) +
            msg("RunCmdCancel"))
    return {
        "road-whole": u8(0) + road,
        "road-pieces": u8(3) + road,
        "runcmd-relative": u8(0) + run_cmd(["dpkg", "-i", "x"]) + run_cmd([]),
        "runcmd-twice": u8(0) + run_cmd(["/bin/true"]) + run_cmd(["/bin/false"]) +
        msg("RunCmdCancel") + msg("RunCmdCancel"),
        "runcmd-64": u8(0) + run_cmd(["/usr/bin/printf"] + ["a" * 1024] * 63),
        "runcmd-66": u8(0) + run_cmd(["/usr/bin/printf"] + ["a" * 1024] * 65),
        "runcmd-arg-1025": u8(0) + run_cmd(["/bin/echo", "b" * 1025]),
        "settings-odd-names": u8(1) + settings([("Injected=1\nAuthentication", "x"),
                                                (" lead", "v\\n\r\n"), ("", ""),
                                                ("Name\x00", "nul")]),
        "settings-none": u8(0) + settings([]),
        "settings-8193": u8(0) + settings([("Password", "p" * 8193)]),
        "unknown-and-cut": u8(0) + msg("Bogus", b"\x01\x02") + msg("badMsg", short("RunCmd")) +
        msg("RunCmd", u8(3) + string("/bin/true"))[:-2],
        "level-only": u8(0) + level,
    }


# ---- what the helper sends the wizard


def log_line(level, source, text):
    return msg("logMsg", u32(level) + short(source) + string(text))


def helper_replies():
    road = (msg("HaveCloudCredsSvr", u8(1)) +
            log_line(100, "AdminHelper", "Starting helper") +
            msg("RunCmdOutput", u16(5) + b"hello") +
            msg("RunCmdResult", u8(1) + u32(0)) +
            msg("RunCmdResult", u8(0) + error("execve(/usr/bin/dpkg)", "SystemException")) +
            msg("GetCapsFeaturesResult", error() + u16(2) + short("feature.a") + short("feature.b")) +
            msg("SvrSettingsResult", error("Bad setting name", "")))
    return {
        "road-whole": u8(0) + road,
        "road-pieces": u8(5) + road,
        "road-cancel": u8(0x81) + road + road,
        "output-4096": u8(0) + msg("RunCmdOutput", u16(4096) + b"x" * 4096) +
        msg("RunCmdOutput", u16(0)) + msg("RunCmdOutput", u16(65535) + b"y" * 100),
        "caps-error": u8(0) + msg("GetCapsFeaturesResult",
                                  error("Server is not cloud joined", "") + u16(0)) +
        msg("GetCapsFeaturesResult", error("x" * 255, "t" * 255) + u16(3) + short("") + short("\xff")),
        "log-lines": u8(0) + log_line(0xFFFFFFFF, "A" * 255, "line\nbreak") +
        log_line(0x80000000, "", "") + log_line(200, "x", "z" * 2000),
        "unknown": u8(0) + msg("setLogLevel", u32(5)) + msg("Bogus") +
        msg("RunCmdResult", u8(7) + u32(3)),
    }


# ---- what a second start sends the running wizard


def setup_comms():
    uri = "com.zezuvuz.ravazidedoraror://install?state=abc&server=t1&viewer=t2"
    road = msg("fg") + msg("uri", string(uri)) + msg("other") + msg("fg")
    return {
        "road-whole": u8(0) + u8(0) + road,
        "road-pieces": u8(2) + u8(0) + road,
        "two-clients": u8(0) + u8(128) + road + road,
        "uri-8192": u8(0) + u8(0) + msg("uri", string("u" * 8192)) + msg("fg"),
        "uri-8193": u8(0) + u8(0) + msg("uri", string("u" * 8193)) + msg("fg"),
        "uri-short-length": u8(0) + u8(0) + msg("uri", u32(100) + b"abc") + msg("fg"),
    }


# ---- what the server's control channel answers


def ctrl_comms():
    config = b"Authentication=ZizAuth\nPassword=\\n\\r\\\\\nEncryption\n=empty\r\n"
    return {
        "creds-config": msg("channelCreds") + msg("getConfigReply", config),
        "creds-only": msg("channelCreds"),
        "bad-msg": msg("badMsg", short("verifyChannel")),
        "config-first": msg("getConfigReply", config) + msg("channelCreds"),
        "creds-unknown": msg("channelCreds", b"\x00\x01") + msg("zz") +
        msg("getConfigReply", b"k=" + b"v" * 40000),
    }


TARGETS = {
    "helper_requests": helper_requests,
    "helper_replies": helper_replies,
    "setup_comms": setup_comms,
    "ctrl_comms": ctrl_comms,
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in TARGETS:
        sys.exit("usage: make_channel_seeds.py {%s} <directory>" % "|".join(sorted(TARGETS)))
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name, data in TARGETS[sys.argv[1]]().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes seed scripts for the TLS record fuzz target (fuzz/tls_records.cpp)
into the directory given as the only argument: for every cipher suite the
target offers, application data delivered whole and byte by byte, records
longer than one, a close_notify, a changed byte, a cut, a warning alert and
a renegotiation request. Each file is the suite byte, then operations."""

import os
import struct
import sys

SUITES = 6  # the length of the target's suite table


def data(n):
    return b"\x00" + struct.pack(">H", n - 1) + bytes((i * 7 + 1) & 255 for i in range(n))


def deliver(piece):
    return b"\x03" + bytes([(piece - 1) // 4])


SCRIPTS = {
    "data": data(100) + deliver(1021),
    "bytewise": data(300) + deliver(1),
    "records": data(20000) + data(17000) + deliver(997),
    "close": data(50) + b"\x04" + deliver(1021) + data(10) + deliver(1021),
    "flip": data(64) + b"\x02" + struct.pack(">H", 30) + b"\x01" + deliver(1021),
    "cut": data(64) + b"\x06" + struct.pack(">H", 40) + deliver(1021),
    "alert": b"\x07\x01\x00" + data(30) + deliver(1021),
    "renegotiate": b"\x05" + deliver(1021) + data(30) + deliver(1021),
    "raw": b"\x01\x05\x17\x03\x03\x00\x00" + deliver(1021),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for suite in range(SUITES):
        for name, script in SCRIPTS.items():
            with open(os.path.join(out, "s%d-%s" % (suite, name)), "wb") as f:
                f.write(bytes([suite]) + script)


if __name__ == "__main__":
    main()

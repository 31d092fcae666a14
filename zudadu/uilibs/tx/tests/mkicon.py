#!/usr/bin/env python3
"""Writes two 32x32 RGBA test icons into the directory given: txicon.png
(opaque red left half, half-transparent blue right half) and txicon2.png
(opaque green)."""
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)


def write(path, left, right):
    w = h = 32
    rows = b''
    for y in range(h):
        row = b'\x00'
        for x in range(w):
            row += bytes(left if x < w // 2 else right)
        rows += row
    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(rows))
    png += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


write(sys.argv[1] + '/txicon.png', (255, 0, 0, 255), (0, 0, 255, 128))
write(sys.argv[1] + '/txicon2.png', (0, 255, 0, 255), (0, 255, 0, 255))
